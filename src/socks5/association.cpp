/*
 * Opens a UDP association and carries datagrams over it. The relay's address comes from the reply
 * on the control stream, so open finishes that exchange before it makes the local socket, and the
 * finished object takes over both sockets. After that sendTo and receive use only the datagram
 * socket, one datagram per call, while the control stream is just held open.
 */
#include "socks5/association.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/host_lookup.hpp"
#include "core/socket.hpp"
#include "socks5/address.hpp"
#include "socks5/messages.hpp"
#include "socks5/stream.hpp"
#include "socks5/tunnel.hpp"
#include "socks5/udp_packet.hpp"

namespace quorlix::socks5 {
namespace {

// A datagram socket on all local addresses: dual-stack where IPv6 exists.
Result<Socket> openLocalUDP() {
  auto socket = Socket::openUDP(AF_INET6);
  if (socket) return socket;
  int errnum = socket.error().sysErrno();
  // Only a missing IPv6 leads to the IPv4 socket; another failure, such as running out of
  // descriptors, is returned as it is.
  if (errnum == EAFNOSUPPORT || errnum == EADDRNOTAVAIL) return Socket::openUDP(AF_INET);
  return socket;
}

// The relay as the proxy named it; a name is looked up once, here.
Result<IPEndpoint> relayEndpoint(const Context& ctx, const Addr& bound) {
  if (const auto* ip = std::get_if<IPEndpoint>(&bound)) return *ip;
  const auto& domain = std::get<DomainAddr>(bound);
  auto addresses = lookupHost(ctx, domain.host, std::to_string(domain.port), SOCK_DGRAM);
  if (!addresses) return fail(addresses.error());
  return IPEndpoint::fromSocketAddress(addresses->front());
}

}  // namespace

Association::Association(Socket socket, const IPEndpoint& relay, Socket control)
    : socket_(std::move(socket)), relay_(relay), control_(std::move(control)) {
  // Asks socket_, as the parameter has been moved from. The family decides the form of
  // relayAddress_: an IPv6 socket needs an IPv4 relay as a mapped address.
  auto local = socket_.localAddress();
  relayAddress_ = relay_.toSocketAddress(local ? local->family() : AF_INET);
}

Result<Association> Association::open(const Context& ctx, const IPEndpoint& proxy,
                                      std::chrono::nanoseconds connectTimeout) {
  auto control = openControlStream(ctx, proxy, connectTimeout);
  if (!control) return fail(wrap("control connection", control.error()));
  SocketStream stream(*control, &ctx);
  // The association serves any target, so it names none.
  auto bound = sendCommand(stream, kCmdUDPAssociate, IPEndpoint::v4({0, 0, 0, 0}, 0));
  if (!bound) return fail(wrap("UDP associate", bound.error()));
  control->setDeadline(ctx.deadline());
  auto socket = openLocalUDP();
  if (!socket) return fail(wrap("SOCKS5 UDP listen error", socket.error()));
  // The look-up gets its own connectTimeout, counted from here and not from the start of open.
  auto relay = relayEndpoint(ctx.withTimeout(connectTimeout), *bound);
  if (!relay) return fail(wrap("resolve proxy address", relay.error()));
  return Association(std::move(*socket), *relay, std::move(*control));
}

Error Association::sendTo(std::span<const std::uint8_t> payload, const IPEndpoint& to) {
  auto encoded = encodeAddr(to);
  if (!encoded) return wrap("encode address", encoded.error());
  std::vector<std::uint8_t> datagram = {0x00, 0x00, 0x00};
  datagram.reserve(3 + encoded->size() + payload.size());
  datagram.insert(datagram.end(), encoded->begin(), encoded->end());
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  auto sent = socket_.sendTo(datagram, relayAddress_);
  if (!sent) return wrap("write to proxy", sent.error());
  return {};
}

Result<Association::Received> Association::receive(std::span<std::uint8_t> buffer) {
  // A datagram can be up to 65,535 bytes; each thread reads into its own.
  thread_local std::array<std::uint8_t, 65535> datagram;
  SocketAddress sender;
  auto received = socket_.receiveFrom(datagram, sender);
  if (!received) return fail(wrap("read from proxy", received.error()));
  // The span ends at the received length, so bytes left by a longer earlier datagram are not
  // parsed.
  auto packet = parseUDPPacket(std::span<const std::uint8_t>(datagram.data(), *received));
  if (!packet) return fail(wrap("parse packet", packet.error()));
  // With a 512-byte buffer and a 1200-byte payload, 512 bytes are copied and the rest is lost, as
  // the datagram has already left the socket.
  const std::size_t n = std::min(buffer.size(), packet->payload.size());
  std::copy_n(packet->payload.begin(), n, buffer.begin());
  return Received{n, std::move(packet->source)};
}

}  // namespace quorlix::socks5
