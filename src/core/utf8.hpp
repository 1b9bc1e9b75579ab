#pragma once
// Minimal UTF-8 decoding and encoding with the usual rules for bad input: an
// invalid or truncated sequence decodes as U+FFFD with a width of one byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorlix {

inline constexpr char32_t kReplacementRune = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t width;  // bytes consumed; 1 for an invalid byte
};

// Decodes the first rune of a non-empty text. Overlong forms, surrogates and
// values above U+10FFFF are invalid.
DecodedRune decodeRune(std::string_view text);

// Appends the UTF-8 form of a rune; an invalid rune is written as U+FFFD.
void appendRune(std::string& out, char32_t rune);

// Upper case, character by character by the simple Unicode mapping; invalid
// bytes become U+FFFD.
std::string upperCase(std::string_view text);

}  // namespace quorlix
