#pragma once
// The lines a generation run has already written, remembered by a 64-bit hash
// each instead of by their text: eight bytes a line where the text takes
// about 140, so a million lines fit in about 10 MB.
//
// Two different lines with the same hash count as one, and the later one is
// left out as a repeat. The file then still holds no line twice and the count
// still matches the file; it only lacks that one line. For n different lines
// the chance of any such pair is about n^2 / 2^65: 1.4e-8 for the 710,000
// different lines of a million drawn from the default configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorlix::generator {

// A 64-bit hash of the bytes (MurmurHash64A's mixing, eight bytes a step).
// Only 64-bit arithmetic, so 32-bit targets compute it as well.
uint64_t lineHash(std::string_view line);

// An open-addressing table of line hashes with linear probing.
class LineHashSet {
 public:
  // Room for this many lines before the table has to grow.
  void reserve(std::size_t lines);
  // Records the line; true when its hash was not there before.
  bool insert(std::string_view line);
  std::size_t size() const { return count_; }

 private:
  // Marks a free slot; a line hashing to it is stored as kZeroStandIn.
  static constexpr uint64_t kEmpty = 0;
  static constexpr uint64_t kZeroStandIn = 1;

  bool place(uint64_t hash);
  void rehash(uint64_t capacity);
  bool needsRoomFor(std::size_t lines) const;

  std::vector<uint64_t> slots_;
  std::size_t count_ = 0;
};

}  // namespace quorlix::generator
