#pragma once
// A SOCKS5 UDP association: the local datagram socket, the relay the proxy
// named, and the control stream that keeps the relay alive (the proxy ends
// it when the stream closes). Every datagram goes out with the SOCKS5 header
// in front, encoded from the destination's value, and comes in with the
// header taken off. Released with the object.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {

class Association {
 public:
  // Greets the proxy, asks for the association and opens the local socket.
  // A failed step reads "control connection: ", "UDP associate: ", "SOCKS5
  // UDP listen error: " or "resolve proxy address: " and its cause.
  static Result<Association> open(const Context& ctx, const IPEndpoint& proxy, std::chrono::nanoseconds connectTimeout);

  // Sends one payload to `to` through the relay ("write to proxy: ...").
  Error sendTo(std::span<const std::uint8_t> payload, const IPEndpoint& to);

  struct Received {
    std::size_t size = 0;  // payload bytes copied into the buffer (a longer payload is cut)
    Addr from;             // the source the header reports
  };
  // Takes one waiting datagram; call it when fd() is readable. A malformed
  // datagram fails this call only ("parse packet: ...").
  Result<Received> receive(std::span<std::uint8_t> buffer);

  // For the caller's poll loop: the datagram socket, and the control stream
  // whose end means the relay is gone.
  int fd() const { return socket_.fd(); }
  int controlFd() const { return control_.fd(); }
  Result<SocketAddress> localAddress() const { return socket_.localAddress(); }
  const IPEndpoint& relay() const { return relay_; }

 private:
  Association(Socket socket, const IPEndpoint& relay, Socket control);

  Socket socket_;
  IPEndpoint relay_;
  SocketAddress relayAddress_;  // relay_ in the socket's family
  Socket control_;
};

}  // namespace quorlix::socks5
