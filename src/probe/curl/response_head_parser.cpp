/*
 * Builds one response head from lines fed in order. feed() moves between two states kept in
 * inHead_: outside a head it waits for a status line, inside one it collects fields until an empty
 * line ends it. Each status line starts a fresh ResponseHead, so no field of an interim head
 * reaches the final one.
 */
#include "probe/curl/response_head_parser.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/quote.hpp"
#include "probe/header.hpp"

namespace quorlix::probe {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The line end goes too, so a bare "\r\n" becomes empty, which is how feed() sees the end of a
  // head.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The status code of a status line's rest ("200 OK"): three digits, then
// the end or a blank, as the grammar has it; nullopt for anything else.
std::optional<int> statusCodeOf(std::string_view rest) {
  if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, isDigit)) return std::nullopt;
  if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\t') return std::nullopt;
  return (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
}

}  // namespace

std::string normaliseProto(std::string_view proto) {
  if (proto.find('.') == std::string_view::npos && proto.starts_with("HTTP/")) return std::string(proto) + ".0";
  return std::string(proto);
}

Result<bool> ResponseHeadParser::feed(std::string_view line) {
  std::string_view text = trim(line);
  if (!inHead_) {
    if (!text.starts_with("HTTP/")) return false;
    head_ = ResponseHead{};
    const auto space = text.find(' ');
    head_.proto = normaliseProto(text.substr(0, space));
    // Tested first because npos + 1 wraps to 0, which would read the whole line as the code.
    const std::optional<int> code =
        space == std::string_view::npos ? std::nullopt : statusCodeOf(trim(text.substr(space + 1)));
    if (!code) return fail(Error::plain("malformed HTTP response: status line " + quoteText(text)));
    head_.statusCode = *code;
    inHead_ = true;
    return false;
  }
  if (text.empty()) {
    inHead_ = false;
    // 1xx heads precede the final one and are not passed on.
    return head_.statusCode >= 200 || head_.statusCode < 100;
  }
  const auto colon = text.find(':');
  // A field line without a colon is skipped, not an error.
  if (colon == std::string_view::npos) return false;
  // Only the first colon splits, so a value may hold more; a repeated name appends its value in
  // arrival order.
  head_.headers[canonicalHeaderKey(trim(text.substr(0, colon)))].emplace_back(trim(text.substr(colon + 1)));
  return false;
}

}  // namespace quorlix::probe
