#pragma once
// The text helpers every layer shares: UTF-8 decoding and encoding, ASCII
// letter case, white space (ASCII and Unicode) and the "+"-separated lists of
// the command line. Invalid UTF-8 follows the usual rules: an invalid or
// truncated sequence decodes as U+FFFD with a width of one byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix {

// ---- UTF-8 ----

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

// Number of code points, each byte of an invalid sequence counting as one.
std::size_t codePointCount(std::string_view text);

// Upper case, character by character by the simple Unicode mapping; invalid
// bytes become U+FFFD.
std::string upperCase(std::string_view text);

// ---- ASCII letter case (other bytes unchanged, whatever the locale) ----

constexpr bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);
// Equal apart from the case of ASCII letters.
bool iequalsAscii(std::string_view a, std::string_view b);

// ---- White space ----

// The six ASCII white-space characters: blank, tab, line feed, vertical tab,
// form feed, carriage return.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// The text without ASCII white space at either end.
std::string_view trimAsciiSpace(std::string_view text);

// Length in bytes of the white-space character at the start of text, 0 when
// it does not begin with one. White space is every character Unicode classes
// as such: the six ASCII ones, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000 (in UTF-8). Bytes that are not valid UTF-8
// are never white space.
std::size_t unicodeSpaceLengthAt(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trimUnicodeSpace(std::string_view text);

// The control characters: U+0000..U+001F and U+007F..U+009F.
constexpr bool isControlRune(char32_t rune) { return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F); }
// True when the text holds a white-space character (unicodeSpaceLengthAt) or
// a control character anywhere.
bool holdsSpaceOrControl(std::string_view text);

// ---- Lists ----

// The pieces between "+" signs, in order; empty pieces kept ("" gives one
// empty piece, "a+" gives "a" and "").
std::vector<std::string> splitPlus(std::string_view value);

}  // namespace quorlix
