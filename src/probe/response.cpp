#include "probe/response.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <fmt/core.h>

#include "core/run_options.hpp"
#include "core/text.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/probe_kind.hpp"
#include "probe/request_result.hpp"
#include "probe/url_reference.hpp"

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
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || (negative && value != 0)) {
    return {true, std::nullopt};
  }
  return {true, value};
}

BodyAction BodyCounter::onHead(const ResponseHead& head) {
  head_ = head;
  if (method_ == HTTPMethod::Head) return BodyAction::Stop;
  AnnouncedLength length = announcedLength(head.headers);
  if (!length.present) return BodyAction::Continue;
  if (!length.value || *length.value == 0) return BodyAction::Stop;
  if (head.proto.starts_with("HTTP/1.") && !isChunked(head.headers)) stopAt_ = *length.value;
  return BodyAction::Continue;
}

BodyAction BodyCounter::onBody(std::span<const std::uint8_t> data) {
  received_ += static_cast<std::int64_t>(data.size());
  return stopAt_ && received_ == *stopAt_ ? BodyAction::Stop : BodyAction::Continue;
}

std::string resolveRedirect(const std::string& requestURL, const std::string& location) {
  if (location.empty()) return {};
  return resolveReference(requestURL, location).value_or(std::string());
}

void processResponseBody(const Response& resp, RequestResult& result) {
  const AnnouncedLength length = announcedLength(resp.headers);
  const BodyRecord& body = resp.body;
  if (!length.present) {
    if (body.readError) result.error = fmt::format("body read error: {}", body.readError.message());
    return;
  }
  if (!length.value) {
    result.error = "invalid Content-Length";
    return;
  }
  const std::int64_t expected = *length.value;
  if (expected == 0) return;
  if (body.received < expected) {
    result.error = body.readError ? fmt::format("body read error: {}", body.readError.message())
                                  : fmt::format("incomplete body: expected {}, got {}", expected, body.received);
  } else if (body.received > expected) {
    result.error = fmt::format("body too long: expected {}, got {}", expected, body.received);
    if (body.readError) result.error += fmt::format("; read error: {}", body.readError.message());
  } else if (body.readError) {
    result.error = fmt::format("post-length read error: {}", body.readError.message());
  }
}

RequestResult processResponse(const Response& resp, const ProbeKind& kind, const std::string& url) {
  RequestResult result;
  result.kind = kind;
  result.url = url;
  result.responseVersion = resp.proto;
  result.statusCode = resp.statusCode;
  if (resp.statusCode >= 300 && resp.statusCode <= 399) {
    result.redirect = resolveRedirect(url, headerGet(resp.headers, "Location"));
  }
  // The body was only counted as it streamed past: there is nothing to close.
  if (kind.method != HTTPMethod::Head) processResponseBody(resp, result);
  return result;
}

}  // namespace quorlix::probe
