#pragma once
// The byte stream that the SOCKS5 messages are read from and written to: a
// socket in the program, a buffer in tests and fuzzing (tests/fixtures/support/buffer_stream.hpp).
#include <cstdint>
#include <span>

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

}  // namespace quorlix::socks5
