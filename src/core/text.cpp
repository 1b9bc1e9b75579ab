/*
 * Decodes, encodes, recases, trims and splits text, keeping no state but one cached locale handle.
 * decodeRune is the base of the UTF-8 half: codePointCount, upperCase and holdsSpaceOrControl take
 * one rune from the front, drop its width and go on until the view is empty, so a width of at
 * least one byte is what ends their loops. White space is matched as byte strings from one table
 * instead. The trim functions return views into the caller's buffer, which must outlive them.
 */
#include "core/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstddef>
#include <cwctype>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix {

namespace {

// UTF-8 encodings of the Unicode white-space characters. Each multi-byte form
// is a lead byte and continuation bytes, so matching it at either end of a
// text is the same as decoding the first or last character there.
constexpr std::array<std::string_view, 25> kUnicodeSpaces = {
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t trailingUnicodeSpaceLength(std::string_view text) {
  for (std::string_view space : kUnicodeSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// The default range is that of a plain continuation byte; decodeRune narrows it for the second
// byte after certain lead bytes.
bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// A UTF-8 character-class locale for towupper_l, made once; null where the C
// library has none, and then only ASCII letters change case.
locale_t unicodeLocale() {
  // A failed newlocale leaves null in the static, so it is not tried again. The handle is never
  // freed, and passing it to towupper_l keeps the result independent of the locale the program has
  // set.
  static const locale_t kLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return kLocale;
}

char32_t upperRune(char32_t rune) {
  if (rune < 0x80) return static_cast<unsigned char>(toUpperAscii(static_cast<char>(rune)));
  const locale_t locale = unicodeLocale();
  if (locale == static_cast<locale_t>(nullptr)) return rune;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(rune), locale));
}

}  // namespace

// Reads the first byte without a check, so callers test for empty first. The lead byte fixes the
// length, and each branch tests the size before it reads further. The payload bits are then
// joined: E2 82 AC gives 0x2 << 12 | 0x02 << 6 | 0x2C, which is U+20AC with width 3.
DecodedRune decodeRune(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  // Only one byte is given up, so what follows a broken lead byte is decoded afresh: E2 41 gives
  // U+FFFD and then "A".
  const DecodedRune invalid{kReplacementRune, 1};
  if (b0 < 0x80) return {b0, 1};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (text.size() < 2 || !isContinuation(byte(1))) return invalid;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range excludes overlong forms (E0) and surrogates (ED).
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (text.size() < 3 || !isContinuation(byte(1), low, high) || !isContinuation(byte(2))) return invalid;
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Likewise F0 would be overlong below 0x90 and F4 beyond U+10FFFF above 0x8F.
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (text.size() < 4 || !isContinuation(byte(1), low, high) || !isContinuation(byte(2)) ||
        !isContinuation(byte(3))) {
      return invalid;
    }
    return {
        static_cast<char32_t>((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
        4};
  }
  // Reached by a stray continuation byte (80 to BF), by C0 and C1, and by F5 to FF.
  return invalid;
}

void appendRune(std::string& out, char32_t rune) {
  // The replacement comes first, so the branches below see only encodable values and the last one
  // needs no upper bound.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementRune;
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    // Shifts bind tighter than & and |, so the top bits land in the lead byte: U+00E9 gives 0xC0 |
    // 3 and 0x80 | 0x29, the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | rune >> 6));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | rune >> 12));
    out.push_back(static_cast<char>(0x80 | (rune >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | rune >> 18));
    out.push_back(static_cast<char>(0x80 | (rune >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_prefix(decodeRune(text).width);
  return count;
}

std::string upperCase(std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return toUpperAscii(text);
  }
  std::string out;
  // A first guess only: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    appendRune(out, upperRune(decoded.rune));
    text.remove_prefix(decoded.width);
  }
  return out;
}

std::string toLowerAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The lambda picks the char overload; the bare overloaded name could not be deduced as an
  // argument.
  std::ranges::transform(text, std::back_inserter(out), [](char c) { return toLowerAscii(c); });
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::ranges::transform(text, std::back_inserter(out), [](char c) { return toUpperAscii(c); });
  return out;
}

bool iequalsAscii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return toLowerAscii(x) == toLowerAscii(y); });
}

std::string_view trimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t unicodeSpaceLengthAt(std::string_view text) {
  for (std::string_view space : kUnicodeSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::string_view trimUnicodeSpace(std::string_view text) {
  while (std::size_t n = unicodeSpaceLengthAt(text)) text.remove_prefix(n);
  while (std::size_t n = trailingUnicodeSpaceLength(text)) text.remove_suffix(n);
  return text;
}

bool holdsSpaceOrControl(std::string_view text) {
  while (!text.empty()) {
    if (unicodeSpaceLengthAt(text) > 0) return true;
    // The rune is tested and not the byte: C2 80 is found as U+0080, while a lone 80 decodes to
    // U+FFFD and passes.
    const DecodedRune decoded = decodeRune(text);
    if (isControlRune(decoded.rune)) return true;
    text.remove_prefix(decoded.width);
  }
  return false;
}

std::vector<std::string> splitPlus(std::string_view value) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t plus = value.find('+');
    // With no plus left, substr gets npos and takes the whole rest, so the last piece is added
    // before the return.
    pieces.emplace_back(value.substr(0, plus));
    if (plus == std::string_view::npos) return pieces;
    value.remove_prefix(plus + 1);
  }
}

}  // namespace quorlix
