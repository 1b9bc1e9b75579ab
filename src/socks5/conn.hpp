#pragma once
// Connections handed out by the Dialer: a tunnelled TCP stream, or a UDP
// association (udp_conn.hpp). Both offer the same stream-like surface.
#include <cstdint>
#include <optional>
#include <span>

#include "core/error.hpp"
#include "core/socket.hpp"

namespace quorlix::socks5 {

class Conn {
 public:
  virtual ~Conn() = default;
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  virtual Result<std::size_t> write(std::span<const std::uint8_t> data) = 0;
  virtual Error close() = 0;
  virtual void setDeadline(Deadline deadline) = 0;
  virtual void setReadDeadline(Deadline deadline) = 0;
  virtual void setWriteDeadline(Deadline deadline) = 0;
  virtual std::optional<SocketAddress> localAddr() const = 0;
  // Absent for an unconnected datagram socket.
  virtual std::optional<SocketAddress> remoteAddr() const = 0;
};

// A stream to the proxy after a successful CONNECT: bytes read and written
// are those of the target. Local and remote addresses are the proxy link's.
class StreamConn final : public Conn {
 public:
  explicit StreamConn(Socket socket) : socket_(std::move(socket)) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override { return socket_.readSome(buffer); }
  Result<std::size_t> write(std::span<const std::uint8_t> data) override {
    if (Error err = socket_.writeAll(data)) return fail(err);
    return data.size();
  }
  Error close() override { return socket_.close(); }
  void setDeadline(Deadline deadline) override { socket_.setDeadline(deadline); }
  void setReadDeadline(Deadline deadline) override { socket_.setReadDeadline(deadline); }
  void setWriteDeadline(Deadline deadline) override { socket_.setWriteDeadline(deadline); }
  std::optional<SocketAddress> localAddr() const override {
    auto a = socket_.localAddress();
    return a ? std::optional(*a) : std::nullopt;
  }
  std::optional<SocketAddress> remoteAddr() const override {
    auto a = socket_.remoteAddress();
    return a ? std::optional(*a) : std::nullopt;
  }

  int fd() const { return socket_.fd(); }
  // Hands the descriptor over (for a transport that drives it itself); the
  // StreamConn is closed afterwards. The descriptor is non-blocking.
  int release() { return socket_.release(); }
  Socket& socket() { return socket_; }

 private:
  Socket socket_;
};

}  // namespace quorlix::socks5
