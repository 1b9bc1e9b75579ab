/*
 * Walks a text one decoded rune at a time and picks an output form for each: the bytes as they
 * are, a backslash pair, or a named or hexadecimal escape. Printability is a fixed rule for ASCII
 * and a binary search in a range table beyond it.
 */
#include "core/quote.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace quorlix {

namespace {

struct RuneRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Must stay sorted by first and free of overlaps, since isPrintableRune searches it by halves.
constexpr RuneRange kPrintableRanges[] = {
#include "core/printable_ranges.inc"
};

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly `digits` digits, highest first and zero-padded: 0x1B in 2 digits takes shifts 4
// and 0 and gives 1b.
void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexDigits[value >> shift & 0xF]);
}

void appendEscaped(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

}  // namespace

bool isPrintableRune(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  const auto* end = std::end(kPrintableRanges);
  const auto* it = std::upper_bound(std::begin(kPrintableRanges), end, rune,
                                    [](char32_t r, const RuneRange& range) { return r < range.first; });
  // Only the last range that starts at or before the rune can hold it; at the table's beginning
  // there is none.
  return it != std::begin(kPrintableRanges) && rune <= std::prev(it)->last;
}

std::string quoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const DecodedRune decoded = decodeRune(text);
    // Width 1 tells an invalid byte from a genuine U+FFFD, which takes three bytes in UTF-8 and
    // goes on as a character.
    if (decoded.width == 1 && decoded.rune == kReplacementRune) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else if (decoded.rune == '"' || decoded.rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(decoded.rune));
    } else if (isPrintableRune(decoded.rune)) {
      out.append(text.substr(0, decoded.width));
    } else {
      appendEscaped(out, decoded.rune);
    }
    // The loop relies on a width of at least 1 for a non-empty text.
    text.remove_prefix(decoded.width);
  }
  out.push_back('"');
  return out;
}

}  // namespace quorlix
