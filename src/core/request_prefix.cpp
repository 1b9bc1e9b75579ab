// GCC 12 with sanitizers reports a false maybe-uninitialized inside the
// regex compiler's std::function members; the code there is the library's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/request_prefix.hpp"

namespace quorlix {

namespace {

constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;

// The method and the opening quote: the fixed-length head of the pattern.
const std::regex& methodHead() {
  static const std::regex kHead(R"(^(get|post|head|options) ")", kFlags);
  return kHead;
}

}  // namespace

const std::regex& requestPrefixPattern() {
  static const std::regex kPattern(R"(^(get|post|head|options) "[^\n]*?": )", kFlags);
  return kPattern;
}

std::string stripRequestPrefix(std::string_view text) {
  // The shortest quoted text ends at the first `": ` of the line, so the tail
  // is found by a plain search: the regex engine's backtracking recurses once
  // per character and would exhaust the stack on long texts.
  std::match_results<std::string_view::const_iterator> head;
  if (!std::regex_search(text.begin(), text.end(), head, methodHead(), std::regex_constants::match_continuous)) {
    return std::string(text);
  }
  const std::size_t quoted = static_cast<std::size_t>(head.length(0));
  const std::size_t close = text.find("\": ", quoted);
  if (close == std::string_view::npos || text.find('\n', quoted) < close) return std::string(text);
  return std::string(text.substr(close + 3));
}

}  // namespace quorlix
