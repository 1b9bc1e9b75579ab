#pragma once
// The byte stream that the SOCKS5 messages are read from and written to: a
// socket in the program, a buffer in tests and fuzzing.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"

namespace quorlix::socks5 {

class Stream {
 public:
  virtual ~Stream() = default;
  // Exactly buffer.size() bytes: ErrEOF when the stream ended before the first,
  // "unexpected EOF" when it ended inside.
  virtual Error readFull(std::span<std::uint8_t> buffer) = 0;
  // The whole message, as one write.
  virtual Error write(std::span<const std::uint8_t> data) = 0;
};

// A socket, bounded by its deadlines and stopped by a context when one is given.
class SocketStream final : public Stream {
 public:
  SocketStream(Socket& socket, const Context* ctx) : socket_(socket), ctx_(ctx) {}
  Error readFull(std::span<std::uint8_t> buffer) override { return socket_.readExact(buffer, ctx_); }
  Error write(std::span<const std::uint8_t> data) override { return socket_.writeAll(data, ctx_); }

 private:
  Socket& socket_;
  const Context* ctx_;
};

// Reads from fixed bytes and records every write separately.
class BufferStream final : public Stream {
 public:
  explicit BufferStream(std::vector<std::uint8_t> input = {}) : input_(std::move(input)) {}
  BufferStream(const std::uint8_t* data, std::size_t size) : input_(data, data + size) {}

  Error readFull(std::span<std::uint8_t> buffer) override {
    std::size_t available = input_.size() - position_;
    std::size_t n = std::min(available, buffer.size());
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
    position_ += n;
    if (n == buffer.size()) return {};
    return n == 0 ? ErrEOF : Error::plain("unexpected EOF");
  }
  Error write(std::span<const std::uint8_t> data) override {
    if (writeError) return writeError;
    writes.emplace_back(data.begin(), data.end());
    return {};
  }

  std::size_t consumed() const { return position_; }

  std::vector<std::vector<std::uint8_t>> writes;
  Error writeError;  // when set, every write fails with it

 private:
  std::vector<std::uint8_t> input_;
  std::size_t position_ = 0;
};

}  // namespace quorlix::socks5
