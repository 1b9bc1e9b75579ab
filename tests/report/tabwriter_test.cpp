/*
 * Runs alignColumns on small texts and compares the whole output, one named test per case. The
 * cases fix how wide a column gets, which lines share it, and which characters end a cell or a
 * block.
 */
#include "report/tabwriter.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quorlix::report {
namespace {

struct AlignCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string input;
  std::string expected;
};

class AlignColumns : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignColumns, MatchesElasticTabStops) { EXPECT_EQ(alignColumns(GetParam().input), GetParam().expected); }

// In the first case the widest first cell, aaaa, has four characters, so that column is 4 + 2 = 6
// wide. In inner_column_block the second column spans only the two middle lines, where bbbb makes
// it 6 wide. Text after a line's last tab widens nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignColumns,
    ::testing::Values(AlignCase{"widest_cell_plus_two", "a\tbbb\tc\naaaa\tb\tccc\n", "a     bbb  c\naaaa  b    ccc\n"},
                      AlignCase{"last_cell_unaligned", "a\tb\tc\naa\tbb\n", "a   b  c\naa  bb\n"},
                      AlignCase{"line_without_tab_splits_blocks", "aa\tx\nno tabs here\nb\ty\n",
                                "aa  x\nno tabs here\nb  y\n"},
                      AlignCase{"inner_column_block", "a\tb\naa\tbbbb\tc\naaa\tb\tc\na\tb\n",
                                "a    b\naa   bbbb  c\naaa  b     c\na    b\n"},
                      AlignCase{"width_in_code_points", "\xc3\xa9\tx\nab\ty\n", "\xc3\xa9   x\nab  y\n"},
                      AlignCase{"invalid_byte_counts_one", "\xc3\tx\nab\ty\n", "\xc3   x\nab  y\n"},
                      AlignCase{"empty_cells_are_padding", "\t\tz\n", "    z\n"},
                      AlignCase{"vertical_tab_ends_cell", "a\vb\nccc\vd\n", "a    b\nccc  d\n"},
                      AlignCase{"form_feed_ends_blocks", "a\tx\fbbbb\ty\n", "a  x\nbbbb  y\n"},
                      AlignCase{"escaped_text_is_literal",
                                "\xff"
                                "a\tb\xff\tc\nx\ty\n",
                                "\xff"
                                "a\tb\xff  c\nx    y\n"},
                      AlignCase{"open_last_line", "a\tb", "a  b"}, AlignCase{"empty_text", "", ""},
                      AlignCase{"blank_lines_kept", "a\tb\n\n", "a  b\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlix::report
