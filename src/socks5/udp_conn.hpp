#pragma once
// A UDP association through a SOCKS5 proxy as a packet connection: writeTo
// puts the SOCKS5 header in front of each payload and sends it to the relay,
// readFrom takes it off again. The control stream is held open (the proxy ends
// the relay when it closes) and never read or written.
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <span>

#include "core/context.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/conn.hpp"

namespace quorlix::socks5 {

class UDPConn final : public Conn {
 public:
  // The local datagram socket, the relay address and the control stream.
  UDPConn(Socket socket, IPEndpoint proxyAddr, Socket controlConn);
  ~UDPConn() override;

  // Sends one payload to `to` through the relay; gives the payload's length.
  Result<std::size_t> writeTo(std::span<const std::uint8_t> payload, const Addr& to);

  struct Received {
    std::size_t n = 0;  // payload bytes copied into the buffer (a longer payload is cut)
    Addr from;          // source reported in the header
  };
  // Receives one datagram; a malformed one fails this call only. A context,
  // when given, stops the wait at once when it ends.
  Result<Received> readFrom(std::span<std::uint8_t> buffer, const Context* ctx = nullptr);

  // Refused: a datagram needs an address.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
  Result<std::size_t> write(std::span<const std::uint8_t> data) override;

  // Closes the control stream, then the socket. Safe while another thread is
  // blocked in readFrom or writeTo: they are woken and fail first.
  Error close() override;

  void setDeadline(Deadline deadline) override { socket_.setDeadline(deadline); }
  void setReadDeadline(Deadline deadline) override { socket_.setReadDeadline(deadline); }
  void setWriteDeadline(Deadline deadline) override { socket_.setWriteDeadline(deadline); }
  std::optional<SocketAddress> localAddr() const override;
  std::optional<SocketAddress> remoteAddr() const override { return std::nullopt; }

  // For a caller's own poll loop: the datagram socket and the control stream.
  // Use WriteTo/ReadFrom for the data itself, never the socket directly.
  int fd() const { return socket_.fd(); }
  int controlFd() const { return control_.fd(); }
  const IPEndpoint& proxyAddr() const { return proxyAddr_; }

 private:
  Socket socket_;
  IPEndpoint proxyAddr_;
  SocketAddress relay_;  // proxyAddr_ in the socket's family
  Socket control_;
  std::atomic<bool> closed_{false};
  Context closing_;  // cancelled by Close to wake waiting operations
  // Shared by operations, exclusive for Close: descriptors are never closed
  // under an operation that still uses them.
  mutable std::shared_mutex mutex_;
};

}  // namespace quorlix::socks5
