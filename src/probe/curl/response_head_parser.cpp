#include "probe/curl/response_head_parser.hpp"

#include <charconv>

namespace quorlix::probe {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::string normaliseProto(std::string_view proto) {
  if (proto.find('.') == std::string_view::npos && proto.starts_with("HTTP/")) return std::string(proto) + ".0";
  return std::string(proto);
}

bool ResponseHeadParser::feed(std::string_view line) {
  std::string_view text = trim(line);
  if (!inHead_) {
    if (!text.starts_with("HTTP/")) return false;
    head_ = ResponseHead{};
    const auto space = text.find(' ');
    head_.proto = normaliseProto(text.substr(0, space));
    if (space != std::string_view::npos) {
      std::string_view code = trim(text.substr(space + 1)).substr(0, 3);
      std::from_chars(code.data(), code.data() + code.size(), head_.statusCode);
    }
    inHead_ = true;
    return false;
  }
  if (text.empty()) {
    inHead_ = false;
    // 1xx heads precede the final one and are not passed on.
    return head_.statusCode >= 200 || head_.statusCode < 100;
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  head_.headers[canonicalHeaderKey(trim(text.substr(0, colon)))].emplace_back(trim(text.substr(colon + 1)));
  return false;
}

}  // namespace quorlix::probe
