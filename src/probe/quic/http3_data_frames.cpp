/*
 * Walks a byte stream as repeated type, length and payload steps, keeping its place in members so
 * that a chunk may end anywhere, even inside an integer. feed drives the steps and readVarint
 * supplies the first two.
 */
#include "probe/quic/http3_data_frames.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorlix::probe {

namespace {
constexpr std::uint64_t kDataFrame = 0x0;
}

bool HTTP3DataFrames::readVarint(std::span<const std::uint8_t>& chunk, std::uint64_t& out) {
  while (!chunk.empty()) {
    // The top two bits of the first byte give the size: 0x41 0x2c has 01, so 2 bytes, and the
    // value is (1 << 8) | 0x2c = 300.
    if (varintHave_ == 0) varintNeed_ = std::size_t{1} << (chunk[0] >> 6);
    varint_[varintHave_++] = chunk[0];
    chunk = chunk.subspan(1);
    if (varintHave_ == varintNeed_) {
      out = varint_[0] & 0x3f;
      for (std::size_t i = 1; i < varintNeed_; ++i) out = (out << 8) | varint_[i];
      varintHave_ = 0;
      return true;
    }
  }
  return false;
}

std::vector<std::span<const std::uint8_t>> HTTP3DataFrames::feed(std::span<const std::uint8_t> chunk) {
  std::vector<std::span<const std::uint8_t>> pieces;
  while (!chunk.empty()) {
    switch (state_) {
      case State::Type:
        if (readVarint(chunk, type_)) state_ = State::Length;
        break;
      case State::Length:
        if (readVarint(chunk, left_)) state_ = left_ == 0 ? State::Type : State::Payload;
        break;
      case State::Payload: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.size()));
        if (type_ == kDataFrame) {
          // The piece points into the caller's chunk and is valid only as long as that is.
          pieces.push_back(chunk.first(n));
          total_ += static_cast<std::int64_t>(n);
        }
        chunk = chunk.subspan(n);
        left_ -= n;
        if (left_ == 0) state_ = State::Type;
        break;
      }
    }
  }
  return pieces;
}

}  // namespace quorlix::probe
