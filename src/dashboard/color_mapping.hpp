#pragma once
// Turns the layout's colours into colour numbers of the terminal at hand:
// RGB values directly where the terminal takes direct colour, otherwise the
// nearest entry of the palette it has (256, 16 or 8 colours).
#include <cstdint>

#include "dashboard/style.hpp"

namespace quorlix::dashboard {

struct ColorCapabilities {
  int colors = 0;       // palette size the terminal reports; 0 or less: no colour
  bool direct = false;  // colour numbers are 0xRRGGBB values
};

inline constexpr int kTerminalDefaultColor = -1;

// The RGB value of a palette entry of the usual 256-colour terminal palette.
std::uint32_t paletteRgb(int index);

// The palette index below `paletteSize` (at most 256) nearest to an RGB value.
int nearestPaletteIndex(std::uint32_t rgb, int paletteSize);

// The terminal colour number for a colour; kTerminalDefaultColor for the
// terminal's default or when the terminal has no colour.
int terminalColor(const Color& color, const ColorCapabilities& caps);

}  // namespace quorlix::dashboard
