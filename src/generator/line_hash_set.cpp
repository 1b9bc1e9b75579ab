#include "generator/line_hash_set.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace quorlix::generator {

namespace {

constexpr uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr int kShift = 47;
constexpr uint64_t kSeed = 0x9e3779b97f4a7c15ULL;  // any fixed value: the hashes never leave the process
constexpr std::size_t kMinCapacity = 64;

// Slots for this many lines at the highest load the table runs at (4/5).
uint64_t capacityFor(uint64_t lines) { return lines + lines / 4 + kMinCapacity; }

// The hash's slot: its high 32 bits scaled onto the capacity (below 2^32), a
// multiply where a modulo would be a division, which 32-bit CPUs do in a
// library call.
std::size_t slotOf(uint64_t hash, std::size_t capacity) {
  return static_cast<std::size_t>(((hash >> 32) * uint64_t{capacity}) >> 32);
}

}  // namespace

uint64_t lineHash(std::string_view line) {
  uint64_t h = kSeed ^ (uint64_t{line.size()} * kMultiplier);
  const char* at = line.data();
  std::size_t left = line.size();
  // A word and the tail are read through memcpy: any alignment, either byte
  // order (the hash differs between byte orders, which nothing depends on).
  auto mixIn = [&h](uint64_t k) {
    h ^= k;
    h *= kMultiplier;
  };
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t k = 0;
    std::memcpy(&k, at, 8);
    k *= kMultiplier;
    k ^= k >> kShift;
    k *= kMultiplier;
    mixIn(k);
  }
  if (left > 0) {
    uint64_t k = 0;
    std::memcpy(&k, at, left);
    mixIn(k);
  }
  h ^= h >> kShift;
  h *= kMultiplier;
  h ^= h >> kShift;
  return h;
}

void LineHashSet::reserve(std::size_t lines) {
  if (needsRoomFor(lines)) rehash(capacityFor(lines));
}

bool LineHashSet::insert(std::string_view line) {
  if (needsRoomFor(count_ + 1)) rehash(capacityFor(2 * (uint64_t{count_} + 1)));
  uint64_t hash = lineHash(line);
  if (!place(hash == kEmpty ? kZeroStandIn : hash)) return false;
  ++count_;
  return true;
}

// Load above 4/5 slows linear probing sharply; the width is 64-bit so that a
// 32-bit size_t cannot overflow on the way.
bool LineHashSet::needsRoomFor(std::size_t lines) const { return uint64_t{lines} * 5 > uint64_t{slots_.size()} * 4; }

bool LineHashSet::place(uint64_t hash) {
  const std::size_t capacity = slots_.size();
  std::size_t slot = slotOf(hash, capacity);
  for (;;) {
    uint64_t& held = slots_[slot];
    if (held == hash) return false;
    if (held == kEmpty) {
      held = hash;
      return true;
    }
    if (++slot == capacity) slot = 0;
  }
}

void LineHashSet::rehash(uint64_t capacity) {
  // A table larger than size_t can count (on a 32-bit target) cannot exist,
  // and slotOf reaches 2^32 slots at most.
  if (capacity > std::vector<uint64_t>().max_size() || capacity > UINT32_MAX) throw std::bad_alloc();
  std::vector<uint64_t> old(static_cast<std::size_t>(capacity), kEmpty);
  old.swap(slots_);
  for (uint64_t hash : old)
    if (hash != kEmpty) place(hash);
}

}  // namespace quorlix::generator
