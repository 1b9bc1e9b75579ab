/*
 * Keeps one copy of each distinct line and indexes it by a view into that copy. The views stay
 * valid when blocks_ grows, because moving a Block moves only its pointer and not the characters.
 */
#include "generator/strategy_set.hpp"

#include <algorithm>
#include <cstring>

namespace quorlix::generator {

char* StrategySet::allocate(std::size_t bytes) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
    std::size_t capacity = std::max(kBlockSize, bytes);
    blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
  }
  Block& block = blocks_.back();
  char* at = block.data.get() + block.used;
  block.used += bytes;
  return at;
}

bool StrategySet::insert(std::string_view line) {
  // Copy first and take the copy back for a duplicate: one hash lookup a line.
  char* at = allocate(line.size() + 1);
  std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\n';
  if (index_.insert(std::string_view(at, line.size())).second) return true;
  // The rejected copy is the newest piece of the last block and no index entry views it, so
  // lowering used drops it; a block opened just for it stays.
  blocks_.back().used -= line.size() + 1;
  return false;
}

void StrategySet::reserveLines(std::size_t count) { index_.reserve(count); }

std::vector<std::span<const char>> StrategySet::blocks() const {
  std::vector<std::span<const char>> out;
  out.reserve(blocks_.size());
  for (const auto& block : blocks_) out.emplace_back(block.data.get(), block.used);
  return out;
}

}  // namespace quorlix::generator
