#pragma once
// What the terminal shows after one redraw: the visible window of the content
// plus the scrollbar, as a grid of cells that the terminal copies verbatim.
#include <cstddef>
#include <vector>

#include "dashboard/content_buffer.hpp"
#include "dashboard/style.hpp"

namespace quorlix::dashboard {

struct Cell {
  char32_t ch = U' ';
  Style style{};
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Frame {
  int width = 0;
  int rows = 0;
  std::vector<Cell> cells;  // row by row

  Frame(int width, int rows);
  Cell& at(int x, int y) { return cells[static_cast<std::size_t>(y * width + x)]; }
  const Cell& at(int x, int y) const { return cells[static_cast<std::size_t>(y * width + x)]; }
};

// Screen row i shows content line offset + i; rows past the content are blank.
Frame composeFrame(const ContentBuffer& content, int width, int rows, int offset);

// The track (U+2502) in the last column and the thumb (U+2588) over it, sized
// and placed by the share of the content that is visible. Only meaningful when
// rows < contentHeight.
void drawScrollbar(Frame& frame, int width, int rows, int contentHeight, int offset);

inline constexpr char32_t kScrollTrack = U'\u2502';
inline constexpr char32_t kScrollThumb = U'\u2588';

}  // namespace quorlix::dashboard
