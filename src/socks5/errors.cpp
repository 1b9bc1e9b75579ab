/*
 * Maps a SOCKS5 reply code to readable text and to an error that carries the code as its data. The
 * way back finds the code again in an error, so a caller need not parse the text.
 */
#include "socks5/errors.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "core/error.hpp"

namespace quorlix::socks5 {

std::string Socks5ReplyError::message() const {
  switch (code) {
    case 0x01:
      return "general SOCKS server failure";
    case 0x02:
      return "connection not allowed";
    case 0x03:
      return "network unreachable";
    case 0x04:
      return "host unreachable";
    case 0x05:
      return "connection refused";
    case 0x06:
      return "TTL expired";
    case 0x07:
      return "command not supported";
    case 0x08:
      return "address type not supported";
    default:
      // Zero has no case of its own, so it ends here as "unknown SOCKS5 error (0x00)".
      return fmt::format("unknown SOCKS5 error (0x{:02X})", code);
  }
}

Error Socks5ReplyError::error() const { return coded(ErrSocks5Reply, code, message()); }

std::optional<Socks5ReplyError> Socks5ReplyError::from(const Error& err) {
  const std::optional<int> found = codeOf(err, ErrSocks5Reply);
  if (!found) return std::nullopt;
  return Socks5ReplyError{static_cast<std::uint8_t>(*found)};
}

}  // namespace quorlix::socks5
