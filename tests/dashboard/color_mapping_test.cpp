// Colours on terminals with direct colour, 256, 16 and 8 colours, and none.
#include "dashboard/color_mapping.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "dashboard/style.hpp"

namespace quorlix::dashboard {
namespace {

// Runs colours given as RGB, as palette index and as the terminal's default through terminals of
// falling ability, down to one without colours, where only the default is left.
TEST(ColorMapping, EachTerminalGetsTheNearestColourItHas) {
  const Color darkBlue = Color::rgb(0, 0, 139), darkGreen = Color::rgb(0, 100, 0);
  const ColorCapabilities direct{0x1000000, true}, palette256{256, false}, basic8{8, false}, none{0, false};
  struct Case {
    Color color;
    ColorCapabilities caps;
    int expected;
  };
  // With 256 colours the cube's levels are 0, 95, 135, 175, 215 and 255: blue 139 is nearest to
  // 135, giving 16 + 2 = 18, and green 100 to 95, giving 16 + 6 = 22. With 8 colours a bright
  // index drops by 8, so 11 becomes 3, except that 8 becomes 7 and not 0.
  const std::vector<Case> cases = {
      {darkBlue, direct, 0x00008b},
      {darkGreen, direct, 0x006400},
      {Color::palette(2), direct, 2},
      {Color::palette(11), direct, 0xffff00},
      {darkBlue, palette256, 18},
      {darkGreen, palette256, 22},
      {Color::palette(11), palette256, 11},
      {Color::palette(8), palette256, 8},
      {Color::palette(11), {16, false}, 11},
      {Color::palette(11), basic8, 3},
      {Color::palette(9), basic8, 1},
      {Color::palette(15), basic8, 7},
      {Color::palette(8), basic8, 7},
      {darkBlue, basic8, 4},
      {darkGreen, basic8, 2},
      {darkBlue, none, kTerminalDefaultColor},
      {Color::terminalDefault(), palette256, kTerminalDefaultColor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalColor(c.color, c.caps), c.expected)
        << "colour " << c.color.value << " on " << c.caps.colors << (c.caps.direct ? " direct" : "");
  }
}

// A cube entry is 16 + 36r + 6g + b with levels 0 to 5, so 196 is full red. A grey entry is 8 + 10
// × (index − 232) in each channel, so 255 gives 238, or 0xee.
TEST(ColorMapping, PaletteMatchesTheUsualCubeAndGreyRamp) {
  EXPECT_EQ(paletteRgb(16), 0x000000u);
  EXPECT_EQ(paletteRgb(21), 0x0000ffu);
  EXPECT_EQ(paletteRgb(196), 0xff0000u);
  EXPECT_EQ(paletteRgb(232), 0x080808u);
  EXPECT_EQ(paletteRgb(255), 0xeeeeeeu);
  // Every palette entry finds an entry of the same colour (0 and 16 are both black).
  for (int index = 0; index < 256; ++index) {
    EXPECT_EQ(paletteRgb(nearestPaletteIndex(paletteRgb(index), 256)), paletteRgb(index)) << index;
  }
}

}  // namespace
}  // namespace quorlix::dashboard
