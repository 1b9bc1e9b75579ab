// libFuzzer target for the SOCKS5 UDP datagram header a relay sends back:
// any input gives a packet or an error with a text, and the payload is the
// datagram's tail. A datagram written again the way an association writes
// one (its header encoded from the source's value) is the same bytes, but for
// an IPv4-mapped IPv6 address, which is written as IPv4.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "socks5/address.hpp"
#include "socks5/udp_packet.hpp"

using namespace quorlix::socks5;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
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

  auto address = encodeAddr(packet->source);
  require(address.has_value());
  std::vector<std::uint8_t> again = {0x00, 0x00, 0x00};
  again.insert(again.end(), address->begin(), address->end());
  again.insert(again.end(), packet->payload.begin(), packet->payload.end());
  auto reparsed = parseUDPPacket(again);
  require(reparsed.has_value());
  require(std::ranges::equal(reparsed->payload, packet->payload));
  if (isMappedIPv4(packet->source)) {
    require(addrString(reparsed->source) == addrString(packet->source));
  } else {
    require(reparsed->source == packet->source);
    require(std::ranges::equal(again, datagram));
  }
  return 0;
}
