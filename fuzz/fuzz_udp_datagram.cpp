// libFuzzer target for the SOCKS5 UDP datagram header a relay sends back:
// any input gives a packet or an error with a text, and the payload is the
// datagram's tail. A datagram from an IP address or a host name, written
// again the way UDPConn::writeTo writes one (from the address's text), is
// the same bytes; an IPv4-mapped IPv6 address comes back as IPv4, and a host
// name that reads as an address literal as that address.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "socks5/address.hpp"
#include "socks5/udp_packet.hpp"

using namespace quorlix::socks5;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Letters, digits, '-', '.', '_': what a relay reports as a host name. Other
// bytes ('[', ':', ...) have no text form that reads back the same.
bool hostNameLike(const Addr& addr) {
  const auto* domain = std::get_if<DomainAddr>(&addr);
  return domain != nullptr && std::ranges::all_of(domain->host, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
         });
}

bool isMappedIPv4(const Addr& addr) {
  const auto* ip = std::get_if<IPEndpoint>(&addr);
  if (ip == nullptr || ip->isIPv4) return false;
  return std::all_of(ip->ip.begin(), ip->ip.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         ip->ip[10] == 0xff && ip->ip[11] == 0xff;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::uint8_t> datagram(data, size);
  auto packet = parseUDPPacket(datagram);
  if (!packet) {
    require(!packet.error().message().empty());
    return 0;
  }
  // The payload is the datagram's tail.
  require(packet->payload.data() >= datagram.data() &&
          packet->payload.data() + packet->payload.size() == datagram.data() + datagram.size());

  if (!std::holds_alternative<IPEndpoint>(packet->source) && !hostNameLike(packet->source)) return 0;
  auto address = encodeSOCKS5Addr(addrString(packet->source));
  require(address.has_value());
  std::vector<std::uint8_t> again = {0x00, 0x00, 0x00};
  again.insert(again.end(), address->begin(), address->end());
  again.insert(again.end(), packet->payload.begin(), packet->payload.end());
  auto reparsed = parseUDPPacket(again);
  require(reparsed.has_value());
  require(addrString(reparsed->source) == addrString(packet->source));
  require(std::ranges::equal(reparsed->payload, packet->payload));
  if (address->front() == datagram[3] && !isMappedIPv4(packet->source)) require(std::ranges::equal(again, datagram));
  return 0;
}
