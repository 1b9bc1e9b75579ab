#pragma once
// Resolving a URL reference (a redirect's Location) against the URL it came
// from, as RFC 3986 section 5 describes, keeping every part as the reference
// wrote it: nothing is added that it did not send (no "/" for an empty path,
// no case change except in the scheme, which is case-insensitive).
#include <optional>
#include <string>
#include <string_view>

#include "core/url.hpp"

namespace quorlix {

// A path without its "." and ".." segments (RFC 3986 5.2.4): "/a/../b" is "/b".
std::string removeDotSegments(std::string_view path);

// The absolute URL; nullopt when the reference does not parse (parseURL) or
// the base has no scheme.
std::optional<std::string> resolveReference(const URL& base, std::string_view reference);

}  // namespace quorlix
