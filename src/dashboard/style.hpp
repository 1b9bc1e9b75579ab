#pragma once
// Colours and styles of dashboard cells, independent of the terminal library:
// the layout is built with these and the terminal maps them to what it offers.
#include <cstdint>

namespace quorlix::dashboard {

struct Color {
  enum class Kind : std::uint8_t { Default, Palette, Rgb };
  Kind kind = Kind::Default;
  std::uint32_t value = 0;  // palette index, or 0xRRGGBB

  static constexpr Color terminalDefault() { return {}; }
  static constexpr Color palette(std::uint8_t index) { return {Kind::Palette, index}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::Rgb, (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b};
  }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct Style {
  Color foreground{};
  Color background{};
  bool bold = false;

  constexpr Style withBackground(Color color) const { return {foreground, color, bold}; }
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

inline constexpr Style kDefaultStyle{};

// The five named styles of one redraw.
struct Styles {
  Style title;
  Style key;
  Style value;
  Style highlight;
  Style warning;
};

constexpr Styles createStyles() {
  return Styles{
      .title = {Color::palette(2), Color::terminalDefault(), true},
      .key = {Color::palette(11), Color::terminalDefault(), true},
      .value = {Color::palette(15), Color::terminalDefault(), false},
      .highlight = {Color::palette(2), Color::terminalDefault(), true},
      .warning = {Color::palette(9), Color::terminalDefault(), true},
  };
}

// Histogram bars: dark blue for the first eleven rows, dark green for 100%.
constexpr Style barStyle(const Styles& styles) { return styles.value.withBackground(Color::rgb(0, 0, 139)); }
constexpr Style fullBarStyle(const Styles& styles) { return styles.value.withBackground(Color::rgb(0, 100, 0)); }
constexpr Style scrollbarStyle() { return kDefaultStyle.withBackground(Color::palette(8)); }

}  // namespace quorlix::dashboard
