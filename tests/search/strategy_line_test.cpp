// Lines read as the proxy reads them: positions, canonical forms.
#include "search/strategy_line.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search/position.hpp"

namespace quorlix::search {
namespace {

TEST(Position, ReadsAsTheProxyDoesAndWritesTheShortestEqualText) {
  struct Case {
    std::string text;
    std::optional<std::string> canonical;  // nullopt: the proxy refuses it
  };
  const std::vector<Case> cases = {
      {"5", "5"},
      {"5+n", "5"},  // n is no anchor
      {"5+s", "5+s"},
      {"5+se", "5+se"},
      {"5+hm", "5+hm"},
      {"5+ne", "5+ne"},
      {"5+sx", "5+s"},  // the proxy reads no further than the place letter
      {"0x10+h", "16+h"},
      {"010", "8"},  // strtol's base 0: octal
      {"-3", "-3"},
      {"+s", "0+s"},  // no digits: offset 0
      {"2:4:3+s", "2:4:3+s"},
      {"2:4", "2:4"},
      {"2:4:0", "2:4"},
      {"2:1:5", "2"},  // a single cut moves by no skip
      {"2:0x3:1", "2:3:1"},
      {"5+e", std::nullopt},  // a place needs an anchor letter first
      {"5+", std::nullopt},
      {"2:0", std::nullopt},  // no ladder of zero cuts
      {"2:-1", std::nullopt},
      {"abc", std::nullopt},
      {"5x", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Position> position = Position::parse(c.text);
    ASSERT_EQ(position.has_value(), c.canonical.has_value()) << c.text;
    if (position) {
      EXPECT_EQ(position->text(), *c.canonical) << c.text;
      EXPECT_EQ(Position::parse(position->text()), position) << c.text;
    }
  }
}

TEST(StrategyLine, LinesThatTheProxyReadsAlikeHaveOneCanonicalForm) {
  struct Case {
    std::string line;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"--split 1+s", "--split 1+s"},
      {"-s1+s", "--split 1+s"},
      {"-s 1+s", "--split 1+s"},
      {"--split=1+s", "--split 1+s"},
      {"--spl 0x1+s", "--split 1+s"},  // getopt_long takes an unambiguous prefix
      {"-s5+n\t-d 3", "--split 5 --disorder 3"},
      {"-NUs2", "--no-domain --no-udp --split 2"},
      {"--fake -1 --ttl 010 --md5sig", "--fake -1 --ttl 8 --md5sig"},
      {"--fake-sni=", "--fake-sni="},                                    // an empty value stays attached
      {"--oob-data 010 --udp-fake 0x2", "--oob-data 010 --udp-fake 2"},  // data is text, a count a number
      {"--oob-data a --auto none --proto tls,http", "--oob-data a --auto none --proto tls,http"},
      {"--tlsrec 3+s --fake-offset 0x2", "--tlsrec 3+s --fake-offset 2"},
      {"--split 5+e", "--split 5+e"},  // a value the proxy refuses stays as written
      {"split 1", "split 1"},          // words the proxy passes over stay as written
      {"--nosuch 1", "--nosuch 1"},
      {"--split 1 -- --split 2", "--split 1 -- --split 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalLine(c.line), c.canonical) << c.line;
  // Order is kept: the proxy applies its options in order.
  EXPECT_NE(canonicalLine("--split 1 --disorder 2"), canonicalLine("--disorder 2 --split 1"));
  // The canonical form is its own canonical form.
  for (const Case& c : cases) EXPECT_EQ(canonicalLine(c.canonical), c.canonical) << c.line;
}

}  // namespace
}  // namespace quorlix::search
