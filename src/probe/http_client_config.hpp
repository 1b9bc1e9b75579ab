#pragma once
// The settings one probe client is built from.
#include <chrono>
#include <optional>
#include <string>

#include "core/run_options.hpp"
#include "probe/header.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

struct HTTPClientConfig {
  std::optional<socks5::IPEndpoint> proxy;  // the SOCKS5 proxy; none: direct connections
  HTTPVersion httpVersion = HTTPVersion::HTTP11;
  TLSVersion tlsVersion = TLSVersion::Auto;
  std::chrono::nanoseconds timeout{0};            // the whole exchange
  std::chrono::nanoseconds connectionTimeout{0};  // stream to the proxy; QUIC handshake idle time-out
  CertificatePolicy certificates;                 // what certificate verification may skip
  std::string userAgent;                          // added when a request has none
  Header defaultHeaders;                          // added when a request lacks them
  bool keepAlive = true;
  std::chrono::nanoseconds idleConnTimeout{0};  // 0: no limit (QUIC: its default)
};

}  // namespace quorlix::probe
