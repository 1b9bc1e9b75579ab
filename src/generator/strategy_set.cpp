#include "generator/strategy_set.hpp"

#include <algorithm>
#include <cstring>

namespace quorlix::generator {

char* StrategySet::reserve(std::size_t bytes) {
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
  if (index_.contains(line)) return false;
  char* at = reserve(line.size() + 1);
  std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\n';
  index_.insert(std::string_view(at, line.size()));
  return true;
}

std::vector<std::span<const char>> StrategySet::blocks() const {
  std::vector<std::span<const char>> out;
  out.reserve(blocks_.size());
  for (const auto& block : blocks_) out.emplace_back(block.data.get(), block.used);
  return out;
}

}  // namespace quorlix::generator
