#pragma once
// The unique strategy lines of one generation run. Lines are copied once into
// large blocks, each followed by a line feed, so a block is ready-made file
// content and a million lines cost little more than their own bytes.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorlix::generator {

class StrategySet {
 public:
  // Adds the line unless it is already present; true when it was added.
  // The line must not contain a line feed.
  bool insert(std::string_view line);
  bool contains(std::string_view line) const { return index_.contains(line); }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  // Room for this many lines without rehashing.
  void reserveLines(std::size_t count);

  // The stored lines in the order they were first added, each with its line
  // feed, in consecutive blocks; every block holds whole lines only.
  std::vector<std::span<const char>> blocks() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  char* allocate(std::size_t bytes);

  std::vector<Block> blocks_;
  std::unordered_set<std::string_view> index_;
};

}  // namespace quorlix::generator
