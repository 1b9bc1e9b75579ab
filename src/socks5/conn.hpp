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
  virtual Result<std::size_t> Read(std::span<std::uint8_t> buffer) = 0;
  virtual Result<std::size_t> Write(std::span<const std::uint8_t> data) = 0;
  virtual Error Close() = 0;
  virtual void SetDeadline(Deadline deadline) = 0;
  virtual void SetReadDeadline(Deadline deadline) = 0;
  virtual void SetWriteDeadline(Deadline deadline) = 0;
  virtual std::optional<SocketAddress> LocalAddr() const = 0;
  // Absent for an unconnected datagram socket.
  virtual std::optional<SocketAddress> RemoteAddr() const = 0;
};

// A stream to the proxy after a successful CONNECT: bytes read and written
// are those of the target. Local and remote addresses are the proxy link's.
class StreamConn final : public Conn {
 public:
  explicit StreamConn(Socket socket) : socket_(std::move(socket)) {}

  Result<std::size_t> Read(std::span<std::uint8_t> buffer) override { return socket_.read_some(buffer); }
  Result<std::size_t> Write(std::span<const std::uint8_t> data) override {
    if (Error err = socket_.write_all(data)) return fail(err);
    return data.size();
  }
  Error Close() override { return socket_.close(); }
  void SetDeadline(Deadline deadline) override { socket_.set_deadline(deadline); }
  void SetReadDeadline(Deadline deadline) override { socket_.set_read_deadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { socket_.set_write_deadline(deadline); }
  std::optional<SocketAddress> LocalAddr() const override {
    auto a = socket_.local_address();
    return a ? std::optional(*a) : std::nullopt;
  }
  std::optional<SocketAddress> RemoteAddr() const override {
    auto a = socket_.remote_address();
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
