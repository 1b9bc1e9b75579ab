#pragma once
// The datagram path under a QUIC connection. Through a proxy it is the
// Dialer's SOCKS5 UDP association: every datagram goes out with writeTo and
// comes in with readFrom, so nothing reaches the network outside the relay.
// Without a proxy it is a plain local UDP socket.
#include <cstdint>
#include <memory>
#include <span>

#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/udp_conn.hpp"

namespace quorlix::socks5 {
class Dialer;
}

namespace quorlix::probe {

class QUICPacketConn {
 public:
  virtual ~QUICPacketConn() = default;

  // Sends one QUIC datagram to `to`.
  virtual Error writeTo(std::span<const std::uint8_t> payload, const socks5::IPEndpoint& to) = 0;

  struct Datagram {
    std::size_t size = 0;
    socks5::IPEndpoint from;  // a source that is not an IP endpoint is reported as the zero endpoint
  };
  // Takes one waiting datagram; call it only after poll() said fd() is
  // readable, so it does not block. A malformed datagram fails this call only.
  virtual Result<Datagram> readFrom(std::span<std::uint8_t> buffer) = 0;

  // The descriptor to poll for incoming datagrams (never read it directly).
  virtual int fd() const = 0;
  // A descriptor whose end of file means the path is gone; -1 when there is none.
  virtual int controlFd() const = 0;
  // The largest QUIC datagram the path carries.
  virtual std::size_t maxPayload() const = 0;
  // The local socket's address, for the connection's path.
  virtual Result<SocketAddress> localAddress() const = 0;
  // Releases the path; only a path this object owns is closed.
  virtual Error close() = 0;
};

// The path of one HTTP/3 client. With a Dialer: its shared association, made
// now, before any request, with a context that never ends, so the run's
// cancellation does not abort it ("dial packet context: <cause>"); it stays the
// Dialer's, and close() only lets go of it. Without a Dialer: a UDP socket
// of its own, bound to any local address and port ("listen UDP: <cause>").
Result<std::unique_ptr<QUICPacketConn>> openPacketConn(socks5::Dialer* dialer);

}  // namespace quorlix::probe
