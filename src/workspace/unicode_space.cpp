#include "workspace/unicode_space.hpp"

#include <array>

namespace quorlix::workspace {

namespace {

// UTF-8 encodings of the white-space characters. Each multi-byte form is a
// lead byte and continuation bytes, so matching it at either end of a text
// is the same as decoding the first or last character there.
constexpr std::array<std::string_view, 25> kSpaces = {
    " ",           "\t",          "\n",          "\v",          "\f",
    "\r",          "\xC2\x85",    "\xC2\xA0",    "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t trailingSpaceLength(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::size_t unicodeSpaceLengthAt(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::string_view trimUnicodeSpace(std::string_view text) {
  while (std::size_t n = unicodeSpaceLengthAt(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

}  // namespace quorlix::workspace
