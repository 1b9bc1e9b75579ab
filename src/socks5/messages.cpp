/*
 * Runs the client's side of a SOCKS5 exchange on one stream: the greeting first, then a request
 * and its reply. Each read takes exactly the bytes its part needs, so the next part starts at the
 * front of the stream. sendCommand writes the request and hands over to readReply, which checks
 * the header and leaves the address to readSOCKS5Addr. The first failure ends the exchange and may
 * leave part of a message unread.
 */
#include "socks5/messages.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/error.hpp"
#include "socks5/address.hpp"
#include "socks5/errors.hpp"
#include "socks5/stream.hpp"

namespace quorlix::socks5 {
namespace {

// The array's size sets the number of bytes read, so a caller picks the length by the type it
// passes; `what` goes in front of a read error.
template <std::size_t N>
Error readInto(Stream& stream, std::array<std::uint8_t, N>& bytes, std::string_view what) {
  if (Error err = stream.readFull(bytes)) return wrap(what, err);
  return {};
}

std::uint16_t bigEndian16(const std::array<std::uint8_t, 2>& bytes) {
  // The bytes 0x01 0xBB give 0x01BB, port 443.
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

Result<Addr> readSOCKS5Addr(Stream& stream, std::uint8_t atyp) {
  std::array<std::uint8_t, 2> port{};
  switch (atyp) {
    case kAtypIPv4: {
      std::array<std::uint8_t, 4> ip{};
      if (Error err = readInto(stream, ip, "read IPv4")) return fail(err);
      if (Error err = readInto(stream, port, "read port")) return fail(err);
      return IPEndpoint::v4(ip, bigEndian16(port));
    }
    case kAtypDomain: {
      std::array<std::uint8_t, 1> length{};
      if (Error err = readInto(stream, length, "read domain length")) return fail(err);
      if (length[0] == 0) return fail(Error::plain("domain name is empty"));
      // The length is a single byte, so the name takes at most 255 bytes. The stream holds no
      // terminator; the port follows the name directly.
      std::vector<std::uint8_t> name(length[0]);
      if (Error err = stream.readFull(name)) return fail(wrap("read domain", err));
      if (Error err = readInto(stream, port, "read port")) return fail(err);
      return DomainAddr{std::string(name.begin(), name.end()), bigEndian16(port)};
    }
    case kAtypIPv6: {
      std::array<std::uint8_t, 16> ip{};
      if (Error err = readInto(stream, ip, "read IPv6")) return fail(err);
      if (Error err = readInto(stream, port, "read port")) return fail(err);
      return IPEndpoint::v6(ip, bigEndian16(port));
    }
    default:
      return fail(Error::plain(fmt::format("invalid address type: 0x{:02X}", atyp)));
  }
}

Error handshake(Stream& stream) {
  // Version, a count of one, and that one method. With nothing else on offer, any other choice in
  // the answer, including 0xFF for "none acceptable", fails the last check below.
  const std::array<std::uint8_t, 3> greeting = {kVersion, 0x01, kMethodNoAuth};
  if (Error err = stream.write(greeting)) return wrap("write handshake", err);
  std::array<std::uint8_t, 2> selection{};
  if (Error err = readInto(stream, selection, "read handshake")) return err;
  if (selection[0] != kVersion) {
    return Error::plain(fmt::format("unsupported SOCKS version: got 0x{:02X}", selection[0]));
  }
  if (selection[1] != kMethodNoAuth) return Error::plain("SOCKS5 authentication not allowed");
  return {};
}

Result<Addr> sendCommand(Stream& stream, std::uint8_t command, const Addr& address) {
  // Encoded before anything is written, so an address that cannot be encoded leaves the stream
  // untouched.
  auto encoded = encodeAddr(address);
  if (!encoded) return fail(wrap("encode address", encoded.error()));
  std::vector<std::uint8_t> request = {kVersion, command, 0x00};
  request.insert(request.end(), encoded->begin(), encoded->end());
  if (Error err = stream.write(request)) return fail(wrap("write command", err));
  return readReply(stream);
}

Result<Addr> readReply(Stream& stream) {
  std::array<std::uint8_t, 3> header{};
  if (Error err = readInto(stream, header, "read header")) return fail(err);
  if (header[0] != kVersion) {
    return fail(Error::plain(fmt::format("unsupported SOCKS version: got 0x{:02X}", header[0])));
  }
  // Returns before ATYP is read, so whatever the proxy sent after these three bytes stays in the
  // stream. A header of 05 05 00 gives "connection refused".
  if (header[1] != 0x00) return fail(Socks5ReplyError{header[1]}.error());
  std::array<std::uint8_t, 1> atyp{};
  if (Error err = readInto(stream, atyp, "read ATYP")) return fail(err);
  return readSOCKS5Addr(stream, atyp[0]);
}

}  // namespace quorlix::socks5
