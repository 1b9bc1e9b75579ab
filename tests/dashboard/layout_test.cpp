// The dashboard's content built into the cell buffer: rows, columns, styles,
// bars and clipping, checked cell by cell.
#include "dashboard/layout.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "dashboard/content_buffer.hpp"
#include "dashboard/elapsed_time.hpp"
#include "dashboard/style.hpp"

namespace quorlix::dashboard {
namespace {

using namespace std::chrono_literals;

// Holds one fixed state of a run that each test may alter before it calls build(). The layout
// depends on the members and the arguments alone, since the current time is passed in as well.
class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() : stats_(start_, 1, 3, 1, 1, 1) {
    config_.target = "targets.txt";
    config_.httpMethods = {HTTPMethod::Get, HTTPMethod::Post};
    config_.httpVersions = {HTTPVersion::HTTP11, HTTPVersion::HTTP2};
    config_.tlsVersions = {TLSVersion::TLS13};
    config_.probe.connectionTimeout = 5s;
    config_.probe.timeout = 10s;
    config_.threads = 4;
    // Just one of the four certificate switches is set, so the other three rows must still read
    // "false".
    config_.probe.certificates.skipCertificateCheck = true;
    config_.strategiesFile = "list.txt";
    stats_.strategiesChecked = 2;
    stats_.totalRequests = 7;
    stats_.totalRequestsTotal = 12;
  }

  // The clock is pinned to 75 seconds after the start, which is why the elapsed time row reads
  // 1m15s however long the test takes.
  ContentBuffer build(int width, bool showCtrlC = true) {
    return buildContent(LayoutInput{stats_, config_, start_ + 75s}, width, showCtrlC);
  }
  // Returns `count` cells of a row from column `from`, or the rest of the row when `count` is
  // negative. Non-ASCII characters become '?', so one char still stands for one cell and positions
  // stay comparable.
  static std::string text(const ContentBuffer& buffer, int row, int from = 0, int count = -1) {
    const std::u32string& line = buffer.lines.at(static_cast<std::size_t>(row));
    std::string out;
    for (std::size_t i = static_cast<std::size_t>(from); i < line.size() && (count < 0 || int(i) < from + count); ++i)
      out += static_cast<char>(line[i] < 0x80 ? line[i] : '?');
    return out;
  }
  // Returns a reference into the buffer, so a temporary buffer may be used only within the same
  // full expression. A row or column that does not exist throws instead of reading out of bounds.
  static const Style& style(const ContentBuffer& buffer, int row, int column) {
    return buffer.styles.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  }
  // Columns of a histogram row whose background is a bar colour.
  static std::vector<int> barCells(const ContentBuffer& buffer, int row) {
    std::vector<int> cells;
    // Goes by the background colour and not by the characters, so the blanks of a bar count and
    // the number printed after it does not. A gap in a bar would show up as a missing column.
    for (int x = 0; x < static_cast<int>(buffer.lines[static_cast<std::size_t>(row)].size()); ++x)
      if (style(buffer, row, x).background.kind == Color::Kind::Rgb) cells.push_back(x);
    return cells;
  }
  // The columns a gapless bar should cover: range(15, 60) is 15 to 74.
  static std::vector<int> range(int from, int count) {
    std::vector<int> cells;
    for (int i = 0; i < count; ++i) cells.push_back(from + i);
    return cells;
  }

  // Must stay declared before stats_: members are initialized in declaration order, and the
  // constructor passes start_ to stats_.
  Clock::time_point start_ = Clock::now();
  engine::GlobalStats stats_;
  RunOptions config_;
  const Styles styles_ = createStyles();
};

// Walks the fixed row plan: title in row 0, settings and progress in rows 2 to 21, histogram in
// rows 23 to 34, footer in row 36, with blank rows between the groups.
TEST_F(LayoutTest, ContentIs37LinesOfScreenWidthWithSettingsInTheirRows) {
  const ContentBuffer buffer = build(80);
  ASSERT_EQ(buffer.height(), 37);
  for (int row = 0; row < 37; ++row) {
    EXPECT_EQ(buffer.lines[static_cast<std::size_t>(row)].size(), 80u) << row;
    EXPECT_EQ(buffer.styles[static_cast<std::size_t>(row)].size(), 80u) << row;
  }
  EXPECT_EQ(text(buffer, 0), "  QUORLIX V0.1" + std::string(66, ' '));
  EXPECT_EQ(style(buffer, 0, 2), styles_.title);

  struct Row {
    int row;
    std::string label, value;
    bool highlight;
  };
  const std::vector<Row> rows = {
      {2, "TARGETS:", "1", false},
      {3, "TARGET FILE:", "targets.txt", false},
      {5, "HTTP METHOD:", "GET+POST", false},
      {6, "HTTP VERSION:", "1.1+2", false},
      {7, "TLS VERSION:", "1.3", false},
      {9, "CONNECTION TIMEOUT:", "5 s", false},
      {10, "TIMEOUT:", "10 s", false},
      {11, "THREADS:", "4", false},
      {13, "SKIP CERTIFICATE DOMAIN CHECK:", "false", false},
      {14, "SKIP SELF SIGNED CERTIFICATE:", "false", false},
      {15, "SKIP EXPIRED CERTIFICATE:", "false", false},
      {16, "SKIP CERTIFICATE CHECK:", "true", false},
      {18, "STRATEGIES FILE:", "list.txt", false},
      {19, "STRATEGIES:", "2 / 3", true},
      {20, "REQUESTS:", "7 / 12", true},
      {21, "ELAPSED TIME:", "1m15s", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::string expected = "  " + r.label;
    // Labels start in column 2 and values in column 35, so the label is padded to 35 characters
    // before the value is added.
    expected.resize(35, ' ');
    expected += r.value;
    expected.resize(80, ' ');
    EXPECT_EQ(text(buffer, r.row), expected);
    EXPECT_EQ(style(buffer, r.row, 2), styles_.key);
    EXPECT_EQ(style(buffer, r.row, 35), r.highlight ? styles_.highlight : styles_.value);
    // Column 34 is the last cell before the value; its default style proves that neither the
    // label's style nor the value's spreads into the gap.
    EXPECT_EQ(style(buffer, r.row, 34), kDefaultStyle);
  }
  for (int blank : {1, 4, 8, 12, 17, 22, 35}) EXPECT_EQ(text(buffer, blank), std::string(80, ' ')) << blank;
}

// With a URL as target there is no target file to name, so that row reads "false". The space at
// the end of each expected text proves that the value stops there.
TEST_F(LayoutTest, ATargetURLShowsAsFalseAndTheListsKeepTheirOrderAndRepeats) {
  config_.target = "https://example.com";
  config_.httpMethods = {HTTPMethod::Options, HTTPMethod::Get, HTTPMethod::Options};
  config_.httpVersions = {HTTPVersion::HTTP3, HTTPVersion::HTTP11, HTTPVersion::HTTP2};
  config_.tlsVersions = {TLSVersion::Auto, TLSVersion::TLS12};
  const ContentBuffer buffer = build(80);
  EXPECT_EQ(text(buffer, 3, 35, 6), "false ");
  EXPECT_EQ(text(buffer, 5, 35, 20), "OPTIONS+GET+OPTIONS ");
  EXPECT_EQ(text(buffer, 6, 35, 8), "3+1.1+2 ");
  EXPECT_EQ(text(buffer, 7, 35, 9), "AUTO+1.2 ");
}

// A finished run decides the footer whatever showCtrlC says; before that, showCtrlC chooses
// between the stop hint and the shutting-down notice.
TEST_F(LayoutTest, FooterFollowsTheRun) {
  EXPECT_EQ(text(build(80, true), 36, 0, 70), "  PRESS CTRL-C TO STOP AND EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER  ");
  EXPECT_EQ(text(build(80, false), 36, 0, 19), "  SHUTTING DOWN... ");
  EXPECT_EQ(style(build(80, false), 36, 2), styles_.warning);
  stats_.done = true;
  for (bool showCtrlC : {true, false}) {
    EXPECT_EQ(text(build(80, showCtrlC), 36, 0, 62), "  PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER   ");
  }
}

// On 80 columns a histogram row is 15 cells of label and count, up to 60 cells of bar and 5 cells
// for the count after it. A count of 1 against 100 would be 0.6 cells and is lifted to 1.
TEST_F(LayoutTest, LargestBarSpans60CellsOn80ColumnsAndSmallCountsAreLiftedToOneCell) {
  stats_.histogram[0] = 100;
  stats_.histogram[3] = 1;
  const ContentBuffer buffer = build(80);
  EXPECT_EQ(text(buffer, 23, 0, 15), "      0%:  100 ");
  EXPECT_EQ(barCells(buffer, 23), range(15, 60));
  EXPECT_EQ(style(buffer, 23, 15), barStyle(styles_));
  EXPECT_EQ(text(buffer, 23, 75), " 100 ");
  EXPECT_EQ(style(buffer, 23, 76), styles_.value);

  // Bucket 3 is drawn in row 23 + 3 = 26.
  EXPECT_EQ(text(buffer, 26, 0, 15), "  21-30%:    1 ");
  EXPECT_EQ(barCells(buffer, 26), range(15, 1));
  EXPECT_EQ(text(buffer, 26, 16), std::string(64, ' ')) << "no count after a bar of 1 cell";
}

TEST_F(LayoutTest, EmptyBucketsShowNoBarAndACountOfZero) {
  const ContentBuffer buffer = build(80);
  for (std::size_t bucket = 0; bucket < 12; ++bucket) {
    const int row = 23 + static_cast<int>(bucket);
    std::string label = kHistogramLabels[bucket];
    // The label is right-aligned in six columns. The subtraction is unsigned, so a label longer
    // than six characters would wrap around to a huge padding length.
    EXPECT_EQ(text(buffer, row, 0, 15), "  " + std::string(6 - label.size(), ' ') + label + ":    0 ");
    EXPECT_TRUE(barCells(buffer, row).empty()) << label;
  }
  // With all buckets empty the maximum is still 1, so scaling a bar by it never means dividing by
  // zero.
  EXPECT_EQ(calculateMaxHistogramValue(stats_), 1);
}

// With 60 cells for the largest bucket, 1 of 10 gives 6 cells and 1 of 12 gives 5, the two sides
// of the limit for showing the count after the bar.
TEST_F(LayoutTest, CountFollowsABarOfSixCellsButNotOfFive) {
  struct Case {
    int count, max;
    int bar;
    bool countShown;
  };
  for (const Case& c : {Case{1, 10, 6, true}, Case{1, 12, 5, false}}) {
    // Bucket 0 holds the maximum that bucket 5 is scaled against; bucket 5 is drawn in row 28.
    stats_.histogram[0] = c.max;
    stats_.histogram[5] = c.count;
    const ContentBuffer buffer = build(80);
    EXPECT_EQ(barCells(buffer, 28), range(15, c.bar));
    EXPECT_EQ(text(buffer, 28, 15 + c.bar, 3), c.countShown ? " 1 " : "   ") << c.bar;
  }
}

// The last bucket is the largest here, so its bar has the usual 60 cells; what sets it apart is
// fullBarStyle.
TEST_F(LayoutTest, LastRowIsDrawnAsAFullBar) {
  stats_.histogram[11] = 4;
  const ContentBuffer buffer = build(80);
  EXPECT_EQ(barCells(buffer, 34), range(15, 60));
  EXPECT_EQ(style(buffer, 34, 20), fullBarStyle(styles_));
  EXPECT_EQ(text(buffer, 34, 75, 3), " 4 ");
}

// Each width removes one more part of the layout. At 35 the value column lies just past the edge,
// at 20 no room is left for scaled bars, at 15 the bar column is gone too, and at 0 the 37 rows
// remain but are empty.
TEST_F(LayoutTest, NarrowScreensHideValuesAndShortenBars) {
  stats_.histogram[0] = 9;
  stats_.histogram[1] = 1;
  const ContentBuffer at35 = build(35);
  EXPECT_EQ(text(at35, 2), "  TARGETS:" + std::string(25, ' '));
  EXPECT_EQ(text(at35, 19), "  STRATEGIES:" + std::string(22, ' '));

  const ContentBuffer at20 = build(20);
  // 20 columns less the 20 reserved ones leave 0 cells to scale into, yet counts of 9 and 1 both
  // get the one-cell minimum. The empty bucket in row 25 still gets none.
  EXPECT_EQ(barCells(at20, 23), range(15, 1));
  EXPECT_EQ(barCells(at20, 24), range(15, 1));
  EXPECT_TRUE(barCells(at20, 25).empty());
  EXPECT_EQ(text(at20, 23), "      0%:    9 " + std::string(5, ' '));

  const ContentBuffer at15 = build(15);
  EXPECT_EQ(text(at15, 23), "      0%:    9 ");
  EXPECT_TRUE(barCells(at15, 23).empty());
  EXPECT_EQ(text(at15, 36), "  PRESS CTRL-C ");

  const ContentBuffer none = build(0);
  EXPECT_EQ(none.height(), 37);
  EXPECT_TRUE(none.lines[0].empty());
}

// 80 - 35 = 45 cells are left for a value, so 45 of the 60 characters survive.
TEST_F(LayoutTest, LongValuesAreCutAtTheRightEdgeAndNonAsciiTakesOneCellEach) {
  config_.strategiesFile = std::string(60, 'x');
  config_.target = "цели-日本.txt";
  const ContentBuffer buffer = build(80);
  EXPECT_EQ(text(buffer, 18, 35), std::string(45, 'x'));
  // Compared as UTF-32, because text() would turn these letters into '?'. The name has 11
  // characters and fills columns 35 to 45, so column 46 is blank.
  EXPECT_EQ(buffer.lines[3].substr(35, 11), U"цели-日本.txt");
  EXPECT_EQ(buffer.lines[3][46], U' ');
  EXPECT_EQ(buffer.lines[3].size(), 80u);
}

// Starting at column -2, "a" and "b" fall off the left edge, "c" to "g" fill the five cells and
// "h" falls off the right. Drawing in row 2 also creates rows 0 and 1 as blanks.
TEST(DrawText, SkipsCellsLeftOfTheScreenAndCreatesMissingRows) {
  ContentBuffer buffer;
  drawText(buffer, -2, 2, 5, "abcdefgh", kDefaultStyle);
  ASSERT_EQ(buffer.height(), 3);
  EXPECT_EQ(buffer.lines[0], U"     ");
  EXPECT_EQ(buffer.lines[2], U"cdefg");
  // The byte 0xff is not valid UTF-8. It becomes one replacement character in one cell, and
  // decoding goes on with the next byte.
  drawText(buffer, 0, 0, 5, "\xff!", kDefaultStyle);
  EXPECT_EQ(buffer.lines[0], U"\uFFFD!   ");
}

// The length is count * (width - 20) / max cut down, so 99 of 100 on 80 columns gives 59.4 and
// then 59. Any count above zero gets at least one cell, even where the width leaves no room; zero
// stays zero.
TEST(BarLength, TruncatesAndLiftsNonEmptyBuckets) {
  EXPECT_EQ(calculateBarLength(100, 100, 80), 60);
  EXPECT_EQ(calculateBarLength(99, 100, 80), 59);
  EXPECT_EQ(calculateBarLength(1, 100, 80), 1);
  EXPECT_EQ(calculateBarLength(0, 100, 80), 0);
  EXPECT_EQ(calculateBarLength(5, 5, 10), 1);
  EXPECT_EQ(calculateBarLength(0, 1, 10), 0);
}

// Rounds to the nearest second, halves away from zero: 59499 ms stays 59s, 59500 ms becomes 1m0s
// and -1500 ms becomes -2s. Hours are not turned into days, and zero units after the first one are
// printed.
TEST(ElapsedTime, WholeSecondsInHoursMinutesAndSeconds) {
  using std::chrono::milliseconds;
  const std::vector<std::pair<Clock::duration, std::string>> cases = {
      {0s, "0s"},
      {milliseconds(499), "0s"},
      {45s, "45s"},
      {milliseconds(59499), "59s"},
      {milliseconds(59500), "1m0s"},
      {725s, "12m5s"},
      {3600s, "1h0m0s"},
      {93784s, "26h3m4s"},
      {milliseconds(-1500), "-2s"},
  };
  for (const auto& [elapsed, expected] : cases) EXPECT_EQ(formatWholeSeconds(elapsed), expected);
}

// Once done is set and an end is recorded, the time passed in no longer matters: 90 and 900
// seconds after the start both give 5s.
TEST(ElapsedTime, StopsAtTheRecordedEndOnceTheRunIsDone) {
  const Clock::time_point start = Clock::now();
  engine::GlobalStats stats(start, 1, 1, 1, 1, 1);
  EXPECT_EQ(getElapsedTime(stats, start + 90s), "1m30s");
  stats.setEndTime(start + 5s);
  stats.done = true;
  EXPECT_EQ(getElapsedTime(stats, start + 90s), "5s");
  EXPECT_EQ(getElapsedTime(stats, start + 900s), "5s");
}

// The done flag alone does not freeze the time; without a recorded end the result still follows
// the time passed in.
TEST(ElapsedTime, DoneWithoutARecordedEndKeepsCountingFromTheStart) {
  const Clock::time_point start = Clock::now();
  engine::GlobalStats stats(start, 1, 1, 1, 1, 1);
  stats.done = true;
  EXPECT_EQ(getElapsedTime(stats, start + 7s), "7s");
}

}  // namespace
}  // namespace quorlix::dashboard
