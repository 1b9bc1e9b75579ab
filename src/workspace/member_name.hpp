#pragma once
#include <string_view>

namespace quorlix::workspace {

// True when a member name written in the file names the field `fieldName`
// (lower-case ASCII) without regard to letter case. Case is folded the
// Unicode way, so the long s (U+017F) also stands for "s" and the Kelvin
// sign (U+212A) for "k"; no other non-ASCII character folds to ASCII.
bool memberNameMatches(std::string_view written, std::string_view fieldName);

}  // namespace quorlix::workspace
