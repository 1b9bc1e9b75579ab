#pragma once
// Error texts of the HTTP client may start with the request that failed, as in
//   Get "https://example.com/": dial tcp: ...
// The pattern below recognises that lead-in (any letter case) so it can be cut off.
#include <regex>
#include <string>
#include <string_view>

namespace quorlix {

// One of get, post, head, options; a blank; a quoted text (shortest, on one
// line); a colon and a blank; only at the start. Compiled once, on first use.
const std::regex& requestPrefixPattern();

// The text without the lead-in matched by requestPrefixPattern(); unchanged
// when it has none.
std::string stripRequestPrefix(std::string_view text);

}  // namespace quorlix
