/*
 * Decides how much of a response body to read, then judges what arrived. BodyCounter takes the
 * head first, since the head sets the byte count at which onBody stops, and only counts the pieces
 * after that. Once the exchange is over, processResponse compares the count with the announced
 * length through bodyFault and, if the body passes, resolves a redirect. Both stages read
 * Content-Length through announcedLength, so they agree on what is absent, unusable or zero.
 */
#include "probe/response.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "core/url_reference.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {

namespace {

bool isChunked(const Header& headers) {
  auto it = headers.find("Transfer-Encoding");
  if (it == headers.end()) return false;
  return std::ranges::any_of(it->second,
                             [](const std::string& v) { return toLowerAscii(v).find("chunked") != std::string::npos; });
}

}  // namespace

AnnouncedLength announcedLength(const Header& headers) {
  const std::string text = headerGet(headers, "Content-Length");
  if (text.empty()) return {};
  // A signed decimal: an optional sign, then digits only.
  std::string_view digits = text;
  bool negative = false;
  // from_chars does not accept a leading '+', so the sign is taken off first and remembered.
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses "12abc" and ec refuses a number too large for 64 bits. "-0" passes as 0,
  // while "-5" is refused.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || (negative && value != 0)) {
    return {true, std::nullopt};
  }
  return {true, value};
}

BodyAction BodyCounter::onHead(const ResponseHead& head) {
  head_ = head;
  // Comes before the length is looked at: a HEAD response may announce a length, but no body
  // follows it.
  if (method_ == HTTPMethod::Head) return BodyAction::Stop;
  AnnouncedLength length = announcedLength(head.headers);
  if (!length.present) return BodyAction::Continue;
  if (!length.value || *length.value == 0) return BodyAction::Stop;
  // With chunked framing the chunks mark the end of the body, so the announced length must not cut
  // the reading short.
  if (head.proto.starts_with("HTTP/1.") && !isChunked(head.headers)) stopAt_ = *length.value;
  return BodyAction::Continue;
}

BodyAction BodyCounter::onBody(std::span<const std::uint8_t> data) {
  received_ += static_cast<std::int64_t>(data.size());
  // Stops on the exact count only. With 100 announced, pieces of 60 and 40 stop the reading; 60
  // and 50 make 110 and it goes on, and bodyFault later reports the excess.
  return stopAt_ && received_ == *stopAt_ ? BodyAction::Stop : BodyAction::Continue;
}

std::string resolveRedirect(const std::string& requestURL, const std::string& location) {
  const Result<URL> base = parseURL(requestURL);
  if (location.empty() || !base) return {};
  return resolveReference(*base, location).value_or(std::string());
}

std::optional<std::string> bodyFault(const Response& resp) {
  const AnnouncedLength length = announcedLength(resp.headers);
  const BodyRecord& body = resp.body;
  if (!length.present) {
    if (body.readError) return fmt::format("body read error: {}", body.readError.message());
    return std::nullopt;
  }
  if (!length.value) return "invalid Content-Length";
  const std::int64_t expected = *length.value;
  // onHead already stopped at such a head, so neither the count nor a read error is looked at.
  if (expected == 0) return std::nullopt;
  if (body.received < expected) {
    // A read error explains the missing bytes better than the two counts, so it takes their place.
    return body.readError ? fmt::format("body read error: {}", body.readError.message())
                          : fmt::format("incomplete body: expected {}, got {}", expected, body.received);
  }
  if (body.received > expected) {
    std::string fault = fmt::format("body too long: expected {}, got {}", expected, body.received);
    if (body.readError) fault += fmt::format("; read error: {}", body.readError.message());
    return fault;
  }
  // Every announced byte arrived, yet an error while reading on still fails the probe.
  if (body.readError) return fmt::format("post-length read error: {}", body.readError.message());
  return std::nullopt;
}

ProbeOutcome processResponse(const Response& resp, const ProbeKind& kind, const std::string& url) {
  ProbeOutcome outcome{.kind = kind, .url = url};
  // The body was only counted as it streamed past: there is nothing to close.
  if (kind.method != HTTPMethod::Head) {
    if (std::optional<std::string> fault = bodyFault(resp)) {
      outcome.result = Failure{.cls = FailureClass::Body, .detail = std::move(*fault), .status = resp.statusCode};
      return outcome;
    }
  }
  Ok ok{.status = resp.statusCode, .version = resp.proto};
  if (resp.statusCode >= 300 && resp.statusCode <= 399) {
    std::string redirect = resolveRedirect(url, headerGet(resp.headers, "Location"));
    // A 3xx without a usable Location stays Ok, with no redirect set.
    if (!redirect.empty()) ok.redirect = std::move(redirect);
  }
  outcome.result = std::move(ok);
  return outcome;
}

}  // namespace quorlix::probe
