#pragma once
// Address values of the SOCKS5 client: an IP endpoint or a host name with a
// port, and their SOCKS5 wire form (ATYP, address, port).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/socket.hpp"

namespace quorlix::socks5 {

inline constexpr std::uint8_t kAtypIPv4 = 0x01;
inline constexpr std::uint8_t kAtypDomain = 0x03;
inline constexpr std::uint8_t kAtypIPv6 = 0x04;

// An IPv4 (4 bytes used) or IPv6 (16 bytes) address with a port, as datagram
// sockets take it.
struct IPEndpoint {
  std::array<std::uint8_t, 16> ip{};
  bool isIPv4 = true;
  std::uint16_t port = 0;

  static IPEndpoint v4(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port);
  static IPEndpoint v6(const std::array<std::uint8_t, 16>& bytes, std::uint16_t port);
  // IPv4 and IPv6 socket addresses; anything else gives an error.
  static Result<IPEndpoint> fromSocketAddress(const SocketAddress& address);

  // "1.2.3.4:443", "[::1]:443"; an IPv4-mapped IPv6 address prints as IPv4.
  std::string toString() const;
  // The socket address of this endpoint for a socket of the given family
  // (an IPv4 endpoint becomes a mapped address for an IPv6 socket).
  SocketAddress toSocketAddress(int family) const;

  friend bool operator==(const IPEndpoint&, const IPEndpoint&) = default;
};

// A host name with a port, as a proxy may report it; never resolved here.
struct DomainAddr {
  std::string host;
  std::int64_t port = 0;

  // "host:port", or "[host]:port" when the host contains a colon.
  std::string toString() const;

  friend bool operator==(const DomainAddr&, const DomainAddr&) = default;
};

using Addr = std::variant<IPEndpoint, DomainAddr>;

std::string addrString(const Addr& addr);

// The address of host (an IP literal without brackets, or a name) and port:
// an IPEndpoint for a literal, a DomainAddr for a name the proxy resolves.
Addr addrOf(std::string_view host, std::uint16_t port);

// The SOCKS5 form of an address: 0x01 + 4 bytes (an IPv4-mapped IPv6 address
// too), 0x04 + 16 bytes or 0x03 + length + name, then the port high byte first.
Result<std::vector<std::uint8_t>> encodeAddr(const Addr& addr);

}  // namespace quorlix::socks5
