/*
 * Moves QUIC datagrams either through a SOCKS5 UDP association or through a local UDP socket,
 * behind one interface. openPacketConn picks the path from whether it is given a Dialer, and the
 * caller then uses both alike. Addresses are translated on the way: targets into the form the
 * carrier takes, sources back into a plain IP endpoint. The two differ in ownership: the socket is
 * closed here, while the association is only let go.
 */
#include "probe/quic/quic_packet_conn.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "core/error.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/dialer.hpp"
#include "socks5/udp_conn.hpp"

namespace quorlix::probe {
namespace {

// A SOCKS5 datagram header for an IPv4 target takes 10 bytes: with 1442 bytes
// of QUIC payload the datagram to the relay stays within 1452 and what the
// relay sends on fits a 1500-byte path.
constexpr std::size_t kMaxQUICPayload = 1442;

class SOCKS5PacketConn final : public QUICPacketConn {
 public:
  explicit SOCKS5PacketConn(std::shared_ptr<socks5::UDPConn> association) : association_(std::move(association)) {}

  Error writeTo(std::span<const std::uint8_t> payload, const socks5::IPEndpoint& to) override {
    auto sent = association_->writeTo(payload, socks5::Addr(to));
    return sent ? Error{} : sent.error();
  }

  Result<Datagram> readFrom(std::span<std::uint8_t> buffer) override {
    auto received = association_->readFrom(buffer);
    if (!received) return fail(received.error());
    Datagram datagram{received->n, {}};
    if (const auto* ip = std::get_if<socks5::IPEndpoint>(&received->from)) datagram.from = *ip;
    return datagram;
  }

  int fd() const override { return association_->fd(); }
  int controlFd() const override { return association_->controlFd(); }
  // The 10-byte SOCKS5 header brings a full payload to 1452 bytes; 8 bytes of UDP and 40 of IPv6
  // header then make exactly 1500.
  std::size_t maxPayload() const override { return kMaxQUICPayload; }
  Result<SocketAddress> localAddress() const override {
    auto local = association_->localAddr();
    if (!local) return fail(ErrSocketClosed);
    return *local;
  }
  Error close() override {
    // Drops this object's share only. The pointer is null afterwards, so no other method may be
    // called after close().
    association_.reset();
    return {};
  }

 private:
  std::shared_ptr<socks5::UDPConn> association_;
};

class DirectPacketConn final : public QUICPacketConn {
 public:
  DirectPacketConn(Socket socket, int family) : socket_(std::move(socket)), family_(family) {}

  Error writeTo(std::span<const std::uint8_t> payload, const socks5::IPEndpoint& to) override {
    auto sent = socket_.sendTo(payload, to.toSocketAddress(family_));
    return sent ? Error{} : sent.error();
  }

  Result<Datagram> readFrom(std::span<std::uint8_t> buffer) override {
    SocketAddress sender;
    auto received = socket_.receiveFrom(buffer, sender);
    if (!received) return fail(received.error());
    Datagram datagram{*received, {}};
    // A sender that does not convert leaves `from` as the zero endpoint, and the datagram is still
    // returned.
    if (auto ip = socks5::IPEndpoint::fromSocketAddress(sender)) datagram.from = unmapped(*ip);
    return datagram;
  }

  int fd() const override { return socket_.fd(); }
  int controlFd() const override { return -1; }
  std::size_t maxPayload() const override { return kMaxQUICPayload; }
  Result<SocketAddress> localAddress() const override { return socket_.localAddress(); }
  Error close() override { return socket_.close(); }

 private:
  // A dual-stack socket reports IPv4 peers as mapped IPv6 addresses; the
  // connection compares sources with the IPv4 form it dialled.
  static socks5::IPEndpoint unmapped(const socks5::IPEndpoint& ip) {
    static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // All twelve prefix bytes must match: ten zeros, 0xff, 0xff and then 10, 0, 0, 7 become an
    // IPv4 endpoint with those last four bytes and the same port.
    if (ip.isIPv4 || !std::equal(std::begin(kPrefix), std::end(kPrefix), ip.ip.begin())) return ip;
    return socks5::IPEndpoint::v4({ip.ip[12], ip.ip[13], ip.ip[14], ip.ip[15]}, ip.port);
  }

  Socket socket_;
  int family_;
};

}  // namespace

Result<std::unique_ptr<QUICPacketConn>> openPacketConn(socks5::Dialer* dialer) {
  if (dialer) {
    auto association = dialer->dialPacketContext(Context());
    if (!association) return fail(wrap("dial packet context", association.error()));
    return std::unique_ptr<QUICPacketConn>(std::make_unique<SOCKS5PacketConn>(std::move(*association)));
  }
  // A dual-stack socket reaches IPv4 targets as mapped addresses too.
  int family = AF_INET6;
  auto socket = Socket::openUDP(family);
  // Where no IPv6 socket can be opened, IPv4 alone is tried. The assignment inside the call
  // matters: DirectPacketConn must get the family the socket really has, since writeTo builds its
  // target addresses for it. If both attempts fail, the error reported is the IPv4 one.
  if (!socket) socket = Socket::openUDP(family = AF_INET);
  if (!socket) return fail(wrap("listen UDP", socket.error()));
  return std::unique_ptr<QUICPacketConn>(std::make_unique<DirectPacketConn>(std::move(*socket), family));
}

}  // namespace quorlix::probe
