/*
 * Turns text and socket addresses into address values, and those values back into text, socket
 * addresses or SOCKS5 bytes. An IPEndpoint holds its bytes in network order, so an IPv4 address
 * sits at offset 0 of ip, while an IPv4-mapped IPv6 address has the same four bytes at offset 12.
 * Printing and encoding pick the offset from isIPv4 and treat both forms as IPv4. Parsing tries
 * IPv4, then IPv6, and leaves other text as a name.
 */
#include "socks5/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "core/error.hpp"
#include "core/socket.hpp"

namespace quorlix::socks5 {
namespace {

constexpr std::array<std::uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool isV4Mapped(const std::array<std::uint8_t, 16>& ip) {
  return std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), ip.begin());
}

// Dotted quad with four parts of 0 to 255 and no leading zeros.
std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // The count stops at four, enough to tell that a run is too long: "1234" gives 4 and is
    // refused, "0" passes, and "01" fails on its leading zero.
    std::size_t digits = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3 || (digits > 1 && text[0] == '0')) return std::nullopt;
    // One to three digits reach at most 999, so the conversion cannot overflow and only the range
    // needs a check.
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    if (value > 255) return std::nullopt;
    bytes[part] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  // Text left after the fourth part, such as ".5" in "1.2.3.4.5", makes the whole no address.
  if (!text.empty()) return std::nullopt;
  return bytes;
}

// IPv6 literal without a zone suffix.
std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view text) {
  if (text.find('%') != std::string_view::npos || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton needs a null-terminated string, which a string_view does not promise.
  std::string copy(text);
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

void appendPort(std::vector<std::uint8_t>& out, std::uint16_t port) {
  out.push_back(static_cast<std::uint8_t>(port >> 8));
  out.push_back(static_cast<std::uint8_t>(port & 0xFF));
}

}  // namespace

IPEndpoint IPEndpoint::v4(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port) {
  IPEndpoint e;
  // The other twelve bytes stay zero, so the defaulted comparison finds two endpoints with the
  // same address and port equal.
  std::copy(bytes.begin(), bytes.end(), e.ip.begin());
  e.isIPv4 = true;
  e.port = port;
  return e;
}

IPEndpoint IPEndpoint::v6(const std::array<std::uint8_t, 16>& bytes, std::uint16_t port) {
  IPEndpoint e;
  e.ip = bytes;
  e.isIPv4 = false;
  e.port = port;
  return e;
}

Result<IPEndpoint> IPEndpoint::fromSocketAddress(const SocketAddress& address) {
  if (address.family() == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address.storage);
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &in->sin_addr, 4);
    return v4(bytes, ntohs(in->sin_port));
  }
  if (address.family() == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &in6->sin6_addr, 16);
    return v6(bytes, ntohs(in6->sin6_port));
  }
  return fail(Error::plain(fmt::format("unsupported address family {}", address.family())));
}

std::string IPEndpoint::toString() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (isIPv4 || isV4Mapped(ip)) {
    inet_ntop(AF_INET, ip.data() + (isIPv4 ? 0 : 12), text, sizeof text);
    return fmt::format("{}:{}", text, port);
  }
  inet_ntop(AF_INET6, ip.data(), text, sizeof text);
  return fmt::format("[{}]:{}", text, port);
}

SocketAddress IPEndpoint::toSocketAddress(int family) const {
  SocketAddress address;
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::array<std::uint8_t, 16> bytes = ip;
    if (isIPv4) {
      std::copy(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), bytes.begin());
      std::copy(ip.begin(), ip.begin() + 4, bytes.begin() + 12);
    }
    std::memcpy(&in6->sin6_addr, bytes.data(), 16);
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  std::memcpy(&in->sin_addr, ip.data() + (isIPv4 ? 0 : 12), 4);
  address.length = sizeof(sockaddr_in);
  return address;
}

std::string DomainAddr::toString() const {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::string addrString(const Addr& addr) {
  return std::visit([](const auto& a) { return a.toString(); }, addr);
}

Addr addrOf(std::string_view host, std::uint16_t port) {
  if (auto v4 = parseIPv4(host)) return IPEndpoint::v4(*v4, port);
  if (auto v6 = parseIPv6(host)) return IPEndpoint::v6(*v6, port);
  return DomainAddr{std::string(host), port};
}

Result<std::vector<std::uint8_t>> encodeAddr(const Addr& addr) {
  std::vector<std::uint8_t> out;
  if (const auto* ip = std::get_if<IPEndpoint>(&addr)) {
    if (ip->isIPv4 || isV4Mapped(ip->ip)) {
      out.push_back(kAtypIPv4);
      const auto* first = ip->ip.begin() + (ip->isIPv4 ? 0 : 12);
      out.insert(out.end(), first, first + 4);
    } else {
      out.push_back(kAtypIPv6);
      out.insert(out.end(), ip->ip.begin(), ip->ip.end());
    }
    appendPort(out, ip->port);
    return out;
  }
  const auto& domain = std::get<DomainAddr>(addr);
  // The port is a 64-bit value here and must be checked before the cast below, which would turn
  // 65979 into 443.
  if (domain.port < 0 || domain.port > 65535) return fail(Error::plain(fmt::format("invalid port: {}", domain.port)));
  if (domain.host.empty()) return fail(Error::plain("domain name is empty"));
  // The length travels in one byte, so 255 is the limit.
  if (domain.host.size() > 255) return fail(Error::plain("hostname exceeds 255 bytes"));
  out.push_back(kAtypDomain);
  out.push_back(static_cast<std::uint8_t>(domain.host.size()));
  out.insert(out.end(), domain.host.begin(), domain.host.end());
  appendPort(out, static_cast<std::uint16_t>(domain.port));
  return out;
}

}  // namespace quorlix::socks5
