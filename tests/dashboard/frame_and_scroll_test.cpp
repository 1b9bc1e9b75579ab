// The visible window, the scrollbar and the scroll position's arithmetic.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "dashboard/content_buffer.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/scroll.hpp"
#include "dashboard/style.hpp"

namespace quorlix::dashboard {
namespace {

// Each line holds its own index as text, so the digits read back from a frame tell which content
// line landed in which row.
ContentBuffer numberedContent(int lines, int width) {
  ContentBuffer buffer;
  for (int i = 0; i < lines; ++i) drawText(buffer, 0, i, width, std::to_string(i), kDefaultStyle);
  return buffer;
}

// Reads one screen column from top to bottom, one character per row, so a single string comparison
// covers all rows of the frame.
std::u32string column(const Frame& frame, int x) {
  std::u32string out;
  for (int y = 0; y < frame.rows; ++y) out += frame.at(x, y).ch;
  return out;
}

TEST(Frame, ShowsTheLinesFromTheOffsetAndBlanksBelowTheContent) {
  const ContentBuffer content = numberedContent(37, 10);
  const Frame frame = composeFrame(content, 12, 5, 34);
  EXPECT_EQ(column(frame, 0), U"333  ");
  EXPECT_EQ(column(frame, 1), U"456  ");
  EXPECT_EQ(frame.at(11, 0), Cell{});  // past the end of the line
}

// The thumb covers 15 rows, in line with 24 * 24 / 37 = 15.57 cut down. At the last offset, 37 -
// 24 = 13, it starts at row 8, so one track row remains below it.
TEST(Scrollbar, ThumbSizeAndPlaceOn24RowsFor37Lines) {
  struct Case {
    int offset;
    int thumbStart;
  };
  for (const Case& c : {Case{0, 0}, Case{13, 8}}) {
    SCOPED_TRACE(c.offset);
    Frame frame = composeFrame(numberedContent(37, 80), 80, 24, c.offset);
    drawScrollbar(frame, 80, 24, 37, c.offset);
    std::u32string expected(24, kScrollTrack);
    expected.replace(static_cast<std::size_t>(c.thumbStart), 15, 15, kScrollThumb);
    EXPECT_EQ(column(frame, 79), expected);
    EXPECT_EQ(frame.at(79, 5).style, scrollbarStyle());
    EXPECT_EQ(frame.at(78, 5).ch, U' ');
  }
}

// Two rows for 1000 lines would scale the thumb to nothing; one row is kept, and near the end of
// the content it sits in the lower row.
TEST(Scrollbar, ThumbIsAtLeastOneRowAndStaysOnScreen) {
  Frame frame(3, 2);
  drawScrollbar(frame, 3, 2, 1000, 999);
  EXPECT_EQ(column(frame, 2), std::u32string(1, kScrollTrack) + kScrollThumb);
}

// The largest offset is 37 - 20 = 17. A page key moves by half a screen, 10 lines, and a wheel
// step by 3; moves past either end stop at 0 or 17.
TEST(Scroll, KeysOn20RowsFor37Lines) {
  int offset = scrollByKey(ScrollKey::End, 0, 37, 20);
  EXPECT_EQ(offset, 17);
  EXPECT_EQ(scrollByKey(ScrollKey::Down, offset, 37, 20), 17);
  offset = scrollByKey(ScrollKey::PageUp, offset, 37, 20);
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(scrollByKey(ScrollKey::Up, offset, 37, 20), 6);
  EXPECT_EQ(scrollByKey(ScrollKey::PageDown, offset, 37, 20), 17);
  EXPECT_EQ(scrollByKey(ScrollKey::PageUp, 3, 37, 20), 0);
  EXPECT_EQ(scrollByKey(ScrollKey::Home, offset, 37, 20), 0);
  EXPECT_EQ(scrollByWheel(false, 7, 37, 20), 10);
  EXPECT_EQ(scrollByWheel(true, 7, 37, 20), 4);
  EXPECT_EQ(scrollByWheel(true, 2, 37, 20), 0);
  EXPECT_EQ(scrollByWheel(false, 16, 37, 20), 17);
}

// Here 37 - 40 is negative, so the largest offset has to be 0 and not -3.
TEST(Scroll, NothingMovesWhenTheScreenIsTallerThanTheContent) {
  for (ScrollKey key :
       {ScrollKey::Up, ScrollKey::Down, ScrollKey::PageUp, ScrollKey::PageDown, ScrollKey::Home, ScrollKey::End}) {
    EXPECT_EQ(scrollByKey(key, 0, 37, 40), 0);
  }
  EXPECT_EQ(scrollByWheel(false, 0, 37, 40), 0);
  EXPECT_EQ(clampScrollOffset(13, 37, 40), 0) << "an enlarged screen pulls the position back";
}

}  // namespace
}  // namespace quorlix::dashboard
