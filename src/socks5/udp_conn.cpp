/*
 * Carries datagrams to and from the relay while allowing close() from another thread. writeTo and
 * readFrom hold mutex_ shared during the socket call, so they can run side by side. close() sets
 * closed_, cancels closing_ and only then asks for the exclusive lock. An operation cut short this
 * way sees closed_ and reports ErrSocketClosed instead of the error of the interrupted call.
 */
#include "socks5/udp_conn.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/udp_packet.hpp"

namespace quorlix::socks5 {

UDPConn::UDPConn(Socket socket, IPEndpoint proxyAddr, Socket controlConn)
    : socket_(std::move(socket)), proxyAddr_(proxyAddr), control_(std::move(controlConn)) {
  auto local = socket_.localAddress();
  // The relay address must fit the family of the socket that sends to it; AF_INET is used when the
  // local address cannot be had.
  relay_ = proxyAddr_.toSocketAddress(local ? local->family() : AF_INET);
}

// A destructor has nobody to hand a close error to; close() first to see it.
UDPConn::~UDPConn() { (void)close(); }

Result<std::size_t> UDPConn::writeTo(std::span<const std::uint8_t> payload, const Addr& to) {
  auto encoded = encodeSOCKS5Addr(addrString(to));
  if (!encoded) return fail(wrap("encode address", encoded.error()));
  std::vector<std::uint8_t> datagram = {0x00, 0x00, 0x00};
  datagram.reserve(3 + encoded->size() + payload.size());
  datagram.insert(datagram.end(), encoded->begin(), encoded->end());
  datagram.insert(datagram.end(), payload.begin(), payload.end());

  std::shared_lock lock(mutex_);
  if (closed_) return fail(wrap("write to proxy", ErrSocketClosed));
  auto sent = socket_.sendTo(datagram, relay_, &closing_);
  // closed_ is read again because close() can set it during the send, and its cancel is then the
  // likely cause of the failure.
  if (!sent) return fail(wrap("write to proxy", closed_ ? ErrSocketClosed : sent.error()));
  // The header is not counted: 100 bytes to an IPv4 address go out as 3 + 7 + 100 = 110, and 100
  // is returned.
  return payload.size();
}

Result<UDPConn::Received> UDPConn::readFrom(std::span<std::uint8_t> buffer, const Context* ctx) {
  // A datagram can be up to 65,535 bytes; each thread reads into its own.
  thread_local std::array<std::uint8_t, 65535> datagram;
  // Outlives the locked block, so that parsing, which needs only this thread's buffer, does not
  // hold up close().
  std::size_t length = 0;
  {
    std::shared_lock lock(mutex_);
    if (closed_) return fail(wrap("read from proxy", ErrSocketClosed));
    SocketAddress sender;
    // The wait ends on Close and, when given, on the caller's context.
    Context wait = closing_;
    // Declared outside the if so that the registration lasts through receiveFrom.
    Context::Registration link;
    if (ctx) {
      // A context of its own, so the caller's cancellation ends this wait alone and leaves
      // closing_, shared with other operations, as it is.
      wait = closing_.withCancel();
      link = ctx->onCancel([wait] { wait.cancel(); });
    }
    auto received = socket_.receiveFrom(datagram, sender, &wait);
    // Tested before the result, so a datagram that arrives while close() is under way is dropped.
    if (closed_) return fail(wrap("read from proxy", ErrSocketClosed));
    if (!received) return fail(wrap("read from proxy", received.error()));
    length = *received;
  }
  auto packet = parseUDPPacket(std::span<const std::uint8_t>(datagram.data(), length));
  if (!packet) return fail(wrap("parse packet", packet.error()));
  std::size_t n = std::min(buffer.size(), packet->payload.size());
  std::copy_n(packet->payload.begin(), n, buffer.begin());
  return Received{n, std::move(packet->source)};
}

Result<std::size_t> UDPConn::read(std::span<std::uint8_t>) {
  return fail(Error::plain("socks5: use ReadFrom for UDP"));
}

Result<std::size_t> UDPConn::write(std::span<const std::uint8_t>) {
  return fail(Error::plain("socks5: use WriteTo for UDP"));
}

Error UDPConn::close() {
  // Only the first call gets past this line. A later one, such as the destructor's after an
  // explicit close(), returns no error.
  if (closed_.exchange(true)) return {};
  // Wakes any thread waiting in readFrom or writeTo, so the exclusive lock
  // below is soon free.
  closing_.cancel();
  std::unique_lock lock(mutex_);
  Error controlErr = control_.close();
  Error socketErr = socket_.close();
  // Both closes have run by now; if both failed, the control stream's error is the one reported.
  return controlErr ? controlErr : socketErr;
}

std::optional<SocketAddress> UDPConn::localAddr() const {
  std::shared_lock lock(mutex_);
  if (closed_) return std::nullopt;
  auto address = socket_.localAddress();
  return address ? std::optional(*address) : std::nullopt;
}

}  // namespace quorlix::socks5
