#pragma once
// The settings one probe client is built from.
#include <chrono>
#include <string>

#include "probe/header.hpp"

namespace quorlix::probe {

struct HTTPClientConfig {
  std::string proxyURL;  // "socks5://host:port"; empty: direct connections
  std::string httpVersion;  // "1.1", "2" or "3"
  std::string tlsVersion;   // "1.2", "1.3" or "auto", any letter case
  std::chrono::nanoseconds timeout{0};            // the whole exchange
  std::chrono::nanoseconds connectionTimeout{0};  // stream to the proxy; QUIC handshake idle time-out
  bool insecureSkipVerify = false;                // no certificate verification at all
  std::string userAgent;                          // added when a request has none
  Header defaultHeaders;                          // added when a request lacks them
  bool keepAlive = true;
  std::chrono::nanoseconds idleConnTimeout{0};  // 0: no limit (QUIC: its default)
  // Each relaxes one class of certificate error while verification stays on.
  bool skipCertificateDomainCheck = false;  // certificate does not name the host
  bool skipSelfSignedCertificate = false;   // self-signed leaf or unknown self-signed root
  bool skipExpiredCertificate = false;      // outside its validity dates
};

}  // namespace quorlix::probe
