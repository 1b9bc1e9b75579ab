#pragma once
// The fixed error values of the SOCKS5 client and the error for a failed reply.
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quorlix::socks5 {

inline const Error ErrInvalidHost = Error::fixed("invalid host");
inline const Error ErrInvalidPort = Error::fixed("invalid port");
inline const Error ErrDomainNameEmpty = Error::fixed("domain name is empty");
inline const Error ErrInvalidAddressType = Error::fixed("invalid address type");
inline const Error ErrUnsupportedVersion = Error::fixed("unsupported SOCKS version");
inline const Error ErrAuthNotAllowed = Error::fixed("SOCKS5 authentication not allowed");
inline const Error ErrProxyConnection = Error::fixed("SOCKS5 proxy connection error");
inline const Error ErrHandshake = Error::fixed("SOCKS5 handshake error");
inline const Error ErrCommandFailed = Error::fixed("SOCKS5 command failed");
inline const Error ErrUDPListen = Error::fixed("SOCKS5 UDP listen error");
inline const Error ErrDialerClosed = Error::fixed("dialer closed");
inline const Error ErrPacketTooShort = Error::fixed("packet too short");
inline const Error ErrUDPHeaderCorrupt = Error::fixed("UDP header corrupt");
inline const Error ErrFragmentationNotSupported = Error::fixed("fragmentation not supported");

// A reply whose REP byte is not zero. Each code has one shared Error value, so
// a caller can find the code again behind any wrapping with from().
struct Socks5ReplyError {
  std::uint8_t code = 0;

  // "connection refused" for 0x05, "unknown SOCKS5 error (0x%02X)" outside the table.
  std::string message() const;
  // The shared error value of this code.
  Error error() const;
  // The reply error that err is or wraps, if any.
  static std::optional<Socks5ReplyError> from(const Error& err);
};

}  // namespace quorlix::socks5
