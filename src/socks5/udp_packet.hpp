#pragma once
// The SOCKS5 datagram header (RSV RSV FRAG ATYP address port) in front of
// every payload sent through a UDP association.
#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {

struct UDPPacket {
  std::span<const std::uint8_t> payload;  // points into the datagram
  Addr source;
};

// Splits one received datagram into its payload and the source address the
// proxy reports. Fragments are refused.
Result<UDPPacket> parseUDPPacket(std::span<const std::uint8_t> datagram);

}  // namespace quorlix::socks5
