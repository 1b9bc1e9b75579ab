#pragma once
// SOCKS5 messages on an open stream: greeting and method selection, request,
// reply and the addresses inside them. None sets a time-out of its own; the
// stream's deadlines bound every read and write. None closes the stream.
#include <cstdint>

#include "core/error.hpp"
#include "socks5/address.hpp"
#include "socks5/stream.hpp"

namespace quorlix::socks5 {

inline constexpr std::uint8_t kVersion = 0x05;
inline constexpr std::uint8_t kMethodNoAuth = 0x00;
inline constexpr std::uint8_t kCmdConnect = 0x01;
inline constexpr std::uint8_t kCmdUDPAssociate = 0x03;

// Reads the address and port that follow an ATYP byte the caller has read.
Result<Addr> readSOCKS5Addr(Stream& stream, std::uint8_t atyp);
// Offers "no authentication" and checks that the proxy chose it.
Error handshake(Stream& stream);
// Writes one request for the command and address and reads the reply.
Result<Addr> sendCommand(Stream& stream, std::uint8_t command, const Addr& address);
// Reads one reply; gives its bound address, or a Socks5ReplyError for REP != 0.
Result<Addr> readReply(Stream& stream);

}  // namespace quorlix::socks5
