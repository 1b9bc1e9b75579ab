#pragma once
// Reads the HTTP/3 frame headers of a response stream as its bytes arrive
// and picks out the payload of its DATA frames: the body as the server sent
// it, counted even where nghttp3 refuses a frame for breaking the announced
// Content-Length.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorlix::probe {

class HTTP3DataFrames {
 public:
  // The DATA payload pieces within chunk, in order; the total grows by them.
  std::vector<std::span<const std::uint8_t>> feed(std::span<const std::uint8_t> chunk);
  std::int64_t total() const { return total_; }

 private:
  enum class State { Type, Length, Payload };
  // Collects one variable-length integer; true once it is complete.
  bool readVarint(std::span<const std::uint8_t>& chunk, std::uint64_t& out);

  State state_ = State::Type;
  std::uint64_t type_ = 0;
  std::uint64_t left_ = 0;  // payload bytes of the current frame still to come
  std::uint8_t varint_[8]{};
  std::size_t varintHave_ = 0;
  std::size_t varintNeed_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace quorlix::probe
