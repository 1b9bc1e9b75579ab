/*
 * Joins byte lists and turns characters into bytes, so that expected SOCKS5 messages can mix hex
 * values with readable host names.
 */
#pragma once
// Byte-vector helpers for the SOCKS5 tests.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorlix::socks5::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace quorlix::socks5::testing
