#pragma once
#include <cstddef>
#include <string_view>

namespace quorlix::workspace {

// The text without white space at either end, white space being every
// character Unicode classes as such: the ASCII blank, tab, line feed,
// vertical tab, form feed and carriage return, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (in UTF-8).
// Bytes that are not valid UTF-8 are never white space.
std::string_view trimUnicodeSpace(std::string_view text);

// Length in bytes of the white-space character at the start of text, 0 when
// it does not begin with one.
std::size_t unicodeSpaceLengthAt(std::string_view text);

}  // namespace quorlix::workspace
