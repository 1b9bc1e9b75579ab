#include "socks5/udp_conn.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <vector>

#include "socks5/udp_packet.hpp"

namespace quorlix::socks5 {

UDPConn::UDPConn(Socket socket, IPEndpoint proxyAddr, Socket controlConn)
    : socket_(std::move(socket)), proxyAddr_(proxyAddr), control_(std::move(controlConn)) {
  auto local = socket_.local_address();
  relay_ = proxyAddr_.toSocketAddress(local ? local->family() : AF_INET);
}

UDPConn::~UDPConn() { Close(); }

Result<std::size_t> UDPConn::WriteTo(std::span<const std::uint8_t> payload, const Addr& to) {
  auto encoded = encodeSOCKS5Addr(addrString(to));
  if (!encoded) return fail(wrap("encode address", encoded.error()));
  std::vector<std::uint8_t> datagram = {0x00, 0x00, 0x00};
  datagram.reserve(3 + encoded->size() + payload.size());
  datagram.insert(datagram.end(), encoded->begin(), encoded->end());
  datagram.insert(datagram.end(), payload.begin(), payload.end());

  std::shared_lock lock(mutex_);
  if (closed_) return fail(wrap("write to proxy", ErrSocketClosed));
  auto sent = socket_.send_to(datagram, relay_, &closing_);
  if (!sent) return fail(wrap("write to proxy", closed_ ? ErrSocketClosed : sent.error()));
  return payload.size();
}

Result<UDPConn::Received> UDPConn::ReadFrom(std::span<std::uint8_t> buffer, const Context* ctx) {
  // A datagram can be up to 65,535 bytes; each thread reads into its own.
  thread_local std::array<std::uint8_t, 65535> datagram;
  std::size_t length = 0;
  {
    std::shared_lock lock(mutex_);
    if (closed_) return fail(wrap("read from proxy", ErrSocketClosed));
    SocketAddress sender;
    // The wait ends on Close and, when given, on the caller's context.
    Context wait = closing_;
    Context::Registration link;
    if (ctx) {
      wait = closing_.with_cancel();
      link = ctx->on_cancel([wait] { wait.cancel(); });
    }
    auto received = socket_.receive_from(datagram, sender, &wait);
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

Result<std::size_t> UDPConn::Read(std::span<std::uint8_t>) {
  return fail(Error::plain("socks5: use ReadFrom for UDP"));
}

Result<std::size_t> UDPConn::Write(std::span<const std::uint8_t>) {
  return fail(Error::plain("socks5: use WriteTo for UDP"));
}

Error UDPConn::Close() {
  if (closed_.exchange(true)) return {};
  // Wakes any thread waiting in ReadFrom or WriteTo, so the exclusive lock
  // below is soon free.
  closing_.cancel();
  std::unique_lock lock(mutex_);
  Error controlErr = control_.close();
  Error socketErr = socket_.close();
  return controlErr ? controlErr : socketErr;
}

std::optional<SocketAddress> UDPConn::LocalAddr() const {
  std::shared_lock lock(mutex_);
  if (closed_) return std::nullopt;
  auto address = socket_.local_address();
  return address ? std::optional(*address) : std::nullopt;
}

Error UDPConn::SetReadBuffer(int bytes) {
  std::shared_lock lock(mutex_);
  if (closed_) return ErrSocketClosed;
  if (setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
    return wrap("setsockopt", Error::errno_text(errno));
  }
  return {};
}

Error UDPConn::SetWriteBuffer(int bytes) {
  std::shared_lock lock(mutex_);
  if (closed_) return ErrSocketClosed;
  if (setsockopt(socket_.fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0) {
    return wrap("setsockopt", Error::errno_text(errno));
  }
  return {};
}

}  // namespace quorlix::socks5
