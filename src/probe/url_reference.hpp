#pragma once
// Resolving a URL reference (a Location field) against a base URL as RFC 3986
// section 5 describes, keeping every part as the reference wrote it: nothing
// is added that it did not send (no "/" for an empty path, no case change
// except in the scheme, which is case-insensitive).
#include <optional>
#include <string>

namespace quorlix::probe {

// The absolute URL; nullopt when the reference or the base cannot be used
// (a control character, a bad percent escape, a base without a scheme).
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference);

}  // namespace quorlix::probe
