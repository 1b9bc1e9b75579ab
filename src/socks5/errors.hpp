#pragma once
// The errors of the SOCKS5 client that callers tell apart: the proxy out of
// reach, and a failed reply with its code.
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quorlix::socks5 {

// The proxy itself could not be reached, as opposed to a reply that refuses.
inline const Error ErrProxyConnection = Error::fixed("SOCKS5 proxy connection error");
// The class of every reply error; the REP code is the data it carries.
inline const Error ErrSocks5Reply = Error::fixed("SOCKS5 reply error");

// A reply whose REP byte is not zero. Its error is of the class ErrSocks5Reply
// and carries the code, so a caller finds the code again behind any wrapping
// with from().
struct Socks5ReplyError {
  std::uint8_t code = 0;

  // "connection refused" for 0x05, "unknown SOCKS5 error (0x%02X)" outside the table.
  std::string message() const;
  // The error of this code: message() as its text, the code as its data.
  Error error() const;
  // The reply error that err is or wraps, if any.
  static std::optional<Socks5ReplyError> from(const Error& err);
};

}  // namespace quorlix::socks5
