#include "socks5/errors.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "core/error.hpp"

namespace quorlix::socks5 {
namespace {

// One error value per REP byte, made once; identity lets is() find them.
const std::array<Error, 256>& replyErrors() {
  static const std::array<Error, 256> kErrors = [] {
    std::array<Error, 256> all;
    for (int code = 0; code < 256; ++code) {
      all[code] = Error::fixed(Socks5ReplyError{static_cast<std::uint8_t>(code)}.message());
    }
    return all;
  }();
  return kErrors;
}

}  // namespace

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
      return fmt::format("unknown SOCKS5 error (0x{:02X})", code);
  }
}

Error Socks5ReplyError::error() const { return replyErrors()[code]; }

std::optional<Socks5ReplyError> Socks5ReplyError::from(const Error& err) {
  if (!err) return std::nullopt;
  const auto& all = replyErrors();
  for (int code = 0; code < 256; ++code) {
    if (is(err, all[code])) return Socks5ReplyError{static_cast<std::uint8_t>(code)};
  }
  return std::nullopt;
}

}  // namespace quorlix::socks5
