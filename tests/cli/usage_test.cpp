/*
 * Holds the command line's help text to an exact copy and checks how one entry of it is laid out.
 * The functions write into a string passed by the caller, so the tests compare plain strings and
 * need not capture a stream. The first test covers the whole text, and the other two call printArg
 * directly to show the column rules on small inputs.
 */
#include "cli/usage.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace quorlix::cli {
namespace {

// The whole text, line by line; the blank group separators are 39 spaces.
constexpr const char* kExpectedUsage =
    "\n"
    "Quorlix v0.1\n"
    "--------------------------------------------------------------------------------\n"
    "> MODE 1: Generate strategies\n"
    "  --generate-strategies <filename>     Generate strategies and save to the specified file in 'strategies' folder\n"
    "                                       Cannot be used with other flags\n"
    "                                       \n"
    "> MODE 2: Main mode\n"
    "  --target <string or filename>        (Required) Target URL or file containing URLs from 'targets' folder\n"
    "  --http-method <string>               (Required) HTTP methods (combine with +): GET, POST, HEAD, OPTIONS\n"
    "  --http-version <string>              (Required) HTTP versions (combine with +): 1.1, 2, 3\n"
    "  --tls-version <string>               (Required) TLS versions (combine with +): 1.2, 1.3, AUTO\n"
    "                                       \n"
    "  --connection-timeout <integer>       (Required) Connection timeout in seconds (must be > 0)\n"
    "  --timeout <integer>                  (Required) Overall request timeout in seconds (must be > 0)\n"
    "  --threads <integer>                  (Required) Number of concurrent ByeDPI instances (1-36)\n"
    "                                       \n"
    "  --skip-certificate-domain-check      (Optional) Skip domain validation in certificate\n"
    "  --skip-self-signed-certificate       (Optional) Allow self-signed certificates\n"
    "  --skip-expired-certificate           (Optional) Allow expired certificates\n"
    "  --skip-certificate-check             (Optional) Skip all certificate verification\n"
    "                                       Cannot be used with other --skip-* flags\n"
    "                                       \n"
    "  --strategies-file <filename>         (Required) File with ByeDPI strategies from 'strategies' folder\n"
    "                                       \n"
    "> MODE 3: Search strategies\n"
    "  --search <filename>                  Search strategies and save the confirmed winners to the specified file in "
    "'strategies' folder\n"
    "                                       Takes the flags of MODE 2; --strategies-file is optional here (seed "
    "strategies)\n"
    "                                       \n"
    "  --budget <integer>                   (Optional) Most distinct strategies to run (1-100000, default 500)\n"
    "  --winners <integer>                  (Optional) Stop after this many confirmed winners (1-100000, default 5)\n"
    "  --seed <integer>                     (Optional) Seed for reproducible random draws\n"
    "                                       \n"
    "--------------------------------------------------------------------------------\n";

// The count is of newlines, not of source literals: two long lines of the expected text are each
// split over two literals, and only the second half ends in a newline. A changed flag description
// has to be changed in the copy as well.
TEST(Usage, IsTheThirtyFourLineTextByteForByte) {
  std::string out;
  customUsage(out);
  const std::string text = out;
  EXPECT_EQ(text, kExpectedUsage);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
}

TEST(Usage, EntryPadsTheLeftColumnAndIndentsContinuations) {
  std::string out;
  // The left column is padded to 36 characters: 3 for "--x" and 33 spaces. With the indent of 2
  // and one space between the columns, descriptions start after 39 characters, which is also the
  // indent of "two". The newline that ends the description opens one more line of 39 spaces, the
  // same as the blank separators in the full text.
  printArg(out, "--x", "one\ntwo\n");
  EXPECT_EQ(out,
            "  --x" + std::string(33, ' ') + " one\n" + std::string(39, ' ') + "two\n" + std::string(39, ' ') + "\n");
}

TEST(Usage, EntryWithAWideLeftColumnIsNotCut) {
  // At 40 characters the name is wider than the column of 36, so no padding is added, but the
  // single space before the description stays.
  const std::string wide(40, 'w');
  std::string out;
  printArg(out, wide, "d");
  EXPECT_EQ(out, "  " + wide + " d\n");
}

}  // namespace
}  // namespace quorlix::cli
