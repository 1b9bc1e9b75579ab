#include "probe/response.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "probe/url_reference.hpp"

namespace quorlix::probe {

namespace {

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool isChunked(const Header& headers) {
  auto it = headers.find("Transfer-Encoding");
  if (it == headers.end()) return false;
  return std::ranges::any_of(it->second, [](const std::string& v) {
    std::string lowered(v);
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("chunked") != std::string::npos;
  });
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

BodyCounter::BodyCounter(std::string method) : method_(upper(std::move(method))) {}

BodyAction BodyCounter::OnHead(const ResponseHead& head) {
  head_ = head;
  if (method_ == "HEAD") return BodyAction::Stop;
  AnnouncedLength length = announcedLength(head.Headers);
  if (!length.present) return BodyAction::Continue;
  if (!length.value || *length.value == 0) return BodyAction::Stop;
  if (head.Proto.starts_with("HTTP/1.") && !isChunked(head.Headers)) stopAt_ = *length.value;
  return BodyAction::Continue;
}

BodyAction BodyCounter::OnBody(std::span<const std::uint8_t> data) {
  received_ += static_cast<std::int64_t>(data.size());
  return stopAt_ && received_ == *stopAt_ ? BodyAction::Stop : BodyAction::Continue;
}

std::string resolveRedirect(const std::string& requestURL, const std::string& location) {
  if (location.empty()) return {};
  return resolveReference(requestURL, location).value_or(std::string());
}

void processResponseBody(const Response& resp, RequestResult& result) {
  const AnnouncedLength length = announcedLength(resp.Headers);
  const BodyRecord& body = resp.Body;
  if (!length.present) {
    if (body.ReadError) result.Error = fmt::format("body read error: {}", body.ReadError.message());
    return;
  }
  if (!length.value) {
    result.Error = "invalid Content-Length";
    return;
  }
  const std::int64_t expected = *length.value;
  if (expected == 0) return;
  if (body.Received < expected) {
    result.Error = body.ReadError ? fmt::format("body read error: {}", body.ReadError.message())
                                  : fmt::format("incomplete body: expected {}, got {}", expected, body.Received);
  } else if (body.Received > expected) {
    result.Error = fmt::format("body too long: expected {}, got {}", expected, body.Received);
    if (body.ReadError) result.Error += fmt::format("; read error: {}", body.ReadError.message());
  } else if (body.ReadError) {
    result.Error = fmt::format("post-length read error: {}", body.ReadError.message());
  }
}

RequestResult processResponse(const Response& resp, const std::string& method, const std::string& httpVersion,
                              const std::string& tlsVersion, const std::string& url) {
  RequestResult result;
  result.Method = method;
  result.HTTPVersion = httpVersion;
  result.TLSVersion = tlsVersion;
  result.URL = url;
  result.ResponseVersion = resp.Proto;
  result.StatusCode = fmt::format("{:03d}", resp.StatusCode);
  if (resp.StatusCode >= 300 && resp.StatusCode <= 399) {
    result.Redirect = resolveRedirect(resp.RequestURL, headerGet(resp.Headers, "Location"));
  }
  if (upper(method) != "HEAD") processResponseBody(resp, result);
  if (resp.Body.CloseError) {
    if (!result.Error.empty()) {
      result.Error += fmt::format(" | body close error: {}", resp.Body.CloseError.message());
    } else {
      result.Error = fmt::format("body close error: {}", resp.Body.CloseError.message());
    }
  }
  return result;
}

}  // namespace quorlix::probe
