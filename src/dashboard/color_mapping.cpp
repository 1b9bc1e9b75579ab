/*
 * Translates layout colours into numbers the terminal accepts. terminalColor chooses the route: no
 * colour, direct RGB, an unchanged palette index, or a search by nearestPaletteIndex, which
 * compares the wanted RGB with paletteRgb of each entry. The functions keep no state.
 */
#include "dashboard/color_mapping.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dashboard/style.hpp"

namespace quorlix::dashboard {
namespace {

// The sixteen system colours as most terminals show them by default.
constexpr std::array<std::uint32_t, 16> kSystemColors = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
    0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff,
};
constexpr std::array<std::uint32_t, 6> kCubeLevels = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

int channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xff); }

long distanceSquared(std::uint32_t a, std::uint32_t b) {
  long sum = 0;
  for (int shift : {16, 8, 0}) {
    const long d = channel(a, shift) - channel(b, shift);
    sum += d * d;
  }
  return sum;
}

}  // namespace

std::uint32_t paletteRgb(int index) {
  if (index < 0) return 0;
  if (index < 16) return kSystemColors[static_cast<std::size_t>(index)];
  if (index < 232) {
    // The 6x6x6 cube has red changing slowest. Index 110 gives cube 94, so levels 2, 3 and 4,
    // which is 0x87afd7.
    const int cube = index - 16;
    return (kCubeLevels[static_cast<std::size_t>(cube / 36)] << 16) |
           (kCubeLevels[static_cast<std::size_t>(cube / 6 % 6)] << 8) | kCubeLevels[static_cast<std::size_t>(cube % 6)];
  }
  // Greys run from 8 at index 232 to 238 at 255 in steps of 10; larger indices count as 255.
  const auto grey = static_cast<std::uint32_t>(8 + 10 * (std::min(index, 255) - 232));
  return (grey << 16) | (grey << 8) | grey;
}

int nearestPaletteIndex(std::uint32_t rgb, int paletteSize) {
  const int size = std::clamp(paletteSize, 1, 256);
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (int index = 0; index < size; ++index) {
    const long d = distanceSquared(rgb, paletteRgb(index));
    // The strict comparison keeps the lowest index on a tie: with 256 colours, 0xff0000 gives 9,
    // not the equal cube entry 196.
    if (d < bestDistance) best = index, bestDistance = d;
  }
  return best;
}

int terminalColor(const Color& color, const ColorCapabilities& caps) {
  if (caps.colors <= 0 || color.kind == Color::Kind::Default) return kTerminalDefaultColor;
  if (caps.direct) {
    // Direct-colour terminals keep the eight basic colours as indices and
    // read every other number as RGB.
    if (color.kind == Color::Kind::Palette && color.value < 8) return static_cast<int>(color.value);
    const std::uint32_t rgb = color.kind == Color::Kind::Rgb ? color.value : paletteRgb(static_cast<int>(color.value));
    return static_cast<int>(rgb);
  }
  if (color.kind == Color::Kind::Palette) {
    const int index = static_cast<int>(color.value);
    // An index the terminal lacks goes through its RGB value: with 8 colours, 9 (0xff0000) becomes
    // 1 (0x800000).
    return index < caps.colors ? index : nearestPaletteIndex(paletteRgb(index), caps.colors);
  }
  return nearestPaletteIndex(color.value, caps.colors);
}

}  // namespace quorlix::dashboard
