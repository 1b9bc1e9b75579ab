#pragma once
// The settings one probe client is built from.
#include <chrono>
#include <optional>

#include "core/run_options.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

struct HTTPClientConfig {
  std::optional<socks5::IPEndpoint> proxy;  // the SOCKS5 proxy; none: direct connections
  HTTPVersion httpVersion = HTTPVersion::HTTP11;
  TLSVersion tlsVersion = TLSVersion::Auto;
  std::chrono::nanoseconds timeout{0};            // the whole exchange
  std::chrono::nanoseconds connectionTimeout{0};  // stream to the proxy; QUIC handshake idle time-out
  CertificatePolicy certificates;                 // what certificate verification may skip
};

}  // namespace quorlix::probe
