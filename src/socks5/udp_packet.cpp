/*
 * Splits a relayed datagram by its ATYP byte into source address and payload. Length checks come
 * before the reads they cover, so a short datagram ends in an error and not in a read past its
 * end. The address is copied out, but the payload is a view, so the datagram's buffer must stay
 * unchanged while it is in use.
 */
#include "socks5/udp_packet.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "core/error.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {
namespace {

// The caller must have checked that offset + 1 lies inside the span.
std::uint16_t portAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

}  // namespace

Result<UDPPacket> parseUDPPacket(std::span<const std::uint8_t> datagram) {
  const std::size_t length = datagram.size();
  if (length < 4) return fail(Error::plain(fmt::format("packet too short: {} < 4", length)));
  if (datagram[0] != 0 || datagram[1] != 0) return fail(Error::plain("UDP header corrupt"));
  if (datagram[2] != 0) return fail(Error::plain("fragmentation not supported"));
  switch (datagram[3]) {
    case kAtypIPv4: {
      // 4 fixed bytes, 4 of address and 2 of port; exactly 10 gives an empty payload.
      if (length < 10) return fail(Error::plain("IPv4 packet too short (min 10 bytes)"));
      std::array<std::uint8_t, 4> ip{};
      std::copy_n(datagram.begin() + 4, 4, ip.begin());
      return UDPPacket{datagram.subspan(10), IPEndpoint::v4(ip, portAt(datagram, 8))};
    }
    case kAtypDomain: {
      // Makes sure that the length byte at index 4 exists before it is read.
      if (length < 7) return fail(Error::plain("domain packet too short (min 7 bytes)"));
      const std::size_t nameLength = datagram[4];
      if (nameLength == 0) return fail(Error::plain("domain name is empty"));
      // For an 11-byte name the minimum is 18: the name fills 5 to 15, the port 16 and 17, and the
      // payload starts at 18.
      if (length < nameLength + 7) return fail(Error::plain("domain packet incomplete"));
      std::string host(datagram.begin() + 5, datagram.begin() + 5 + static_cast<std::ptrdiff_t>(nameLength));
      return UDPPacket{datagram.subspan(7 + nameLength), DomainAddr{std::move(host), portAt(datagram, 5 + nameLength)}};
    }
    case kAtypIPv6: {
      if (length < 22) return fail(Error::plain("IPv6 packet too short (min 22 bytes)"));
      std::array<std::uint8_t, 16> ip{};
      std::copy_n(datagram.begin() + 4, 16, ip.begin());
      return UDPPacket{datagram.subspan(22), IPEndpoint::v6(ip, portAt(datagram, 20))};
    }
    default:
      return fail(Error::plain(fmt::format("invalid address type: 0x{:02X}", datagram[3])));
  }
}

}  // namespace quorlix::socks5
