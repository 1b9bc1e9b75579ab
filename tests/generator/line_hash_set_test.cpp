// The table of line hashes that recognises repeated lines.
#include "generator/line_hash_set.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix::generator {
namespace {

// Lines a careless hash or a lossy table would confuse: every length from 0
// to 40 (tails of every size, a trailing NUL against none), each also with
// only its last byte changed, and many lines that share a long prefix.
std::vector<std::string> nearlyEqualLines() {
  std::vector<std::string> lines;
  for (std::size_t length = 0; length <= 40; ++length) {
    lines.emplace_back(length, 'a');
    if (length > 0) lines.push_back(std::string(length - 1, 'a') + 'b');
  }
  lines.emplace_back(1, '\0');
  lines.emplace_back(2, '\0');
  const std::string prefix = "--proto tls,http --split ";
  for (int i = 0; i < 30000; ++i) lines.push_back(prefix + std::to_string(i) + " --auto none");
  return lines;
}

TEST(LineHashSet, KeepsEveryDifferentLineAndRefusesEveryRepeat) {
  const auto lines = nearlyEqualLines();
  for (std::size_t reserved : {std::size_t{0}, std::size_t{4}, lines.size()}) {
    // Reserving less than the lines makes the table grow many times.
    LineHashSet set;
    set.reserve(reserved);
    for (const auto& line : lines) ASSERT_TRUE(set.insert(line)) << "reserved " << reserved << ": " << line;
    for (const auto& line : lines) ASSERT_FALSE(set.insert(line)) << "reserved " << reserved << ": " << line;
    EXPECT_EQ(set.size(), lines.size());
  }
}

}  // namespace
}  // namespace quorlix::generator
