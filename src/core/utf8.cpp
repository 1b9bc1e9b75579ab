/*
 * Converts between UTF-8 bytes and code points, replacing bad input instead of failing. decodeRune
 * reads one sequence from the front of a text and reports how many bytes to drop; appendRune
 * writes one code point back. upperCase runs the two in a loop with upperRune between them, after
 * a shortcut for pure ASCII. Since the reported width is at least 1, such a loop advances even
 * over garbage. The one piece of lasting state is the locale, created on first need.
 */
#include "core/utf8.hpp"

#include <algorithm>
#include <iterator>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace quorlix {

namespace {

bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// A UTF-8 character-class locale for towupper_l, made once; null where the C
// library has none, and then only ASCII letters change case.
locale_t unicodeLocale() {
  // Initialising a local static is thread-safe, so concurrent first callers share one handle.
  static const locale_t kLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return kLocale;
}

// Maps one code point to exactly one, so a letter whose full upper case is longer (U+00DF to "SS")
// cannot expand here.
char32_t upperRune(char32_t rune) {
  if (rune < 0x80) return rune >= 'a' && rune <= 'z' ? rune - 0x20 : rune;
  const locale_t locale = unicodeLocale();
  if (locale == static_cast<locale_t>(nullptr)) return rune;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(rune), locale));
}

}  // namespace

// The first byte is read without a size check, so callers must rule out an empty text.
DecodedRune decodeRune(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  const DecodedRune invalid{kReplacementRune, 1};
  if (b0 < 0x80) return {b0, 1};
  // Leads C0 and C1 could only encode values below 0x80, so the range starts at C2. For C3 A9:
  // 0x03 << 6 | 0x29 is U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (text.size() < 2 || !isContinuation(byte(1))) return invalid;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range excludes overlong forms (E0) and surrogates (ED).
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    // The size test comes first so that a truncated text is never indexed past its end.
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
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                                  (byte(3) & 0x3F)),
            4};
  }
  // Reached by stray continuation bytes, C0, C1 and F5 to FF.
  return invalid;
}

void appendRune(std::string& out, char32_t rune) {
  // Replacing first means the branches below need no checks of their own; U+FFFD then takes the
  // three-byte branch.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementRune;
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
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

std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::transform(text.begin(), text.end(), std::back_inserter(out),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; });
    return out;
  }
  // Output can outgrow the reserved size here: one invalid byte becomes the three bytes of U+FFFD.
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    appendRune(out, upperRune(decoded.rune));
    text.remove_prefix(decoded.width);
  }
  return out;
}

}  // namespace quorlix
