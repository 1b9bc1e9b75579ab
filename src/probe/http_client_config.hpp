#pragma once
// The settings one probe client is built from.
#include <chrono>
#include <string>

#include "probe/header.hpp"

namespace quorlix::probe {

struct HTTPClientConfig {
  std::string ProxyURL;  // "socks5://host:port"; empty: direct connections
  std::string HTTPVersion;  // "1.1", "2" or "3"
  std::string TLSVersion;   // "1.2", "1.3" or "auto", any letter case
  std::chrono::nanoseconds Timeout{0};            // the whole exchange
  std::chrono::nanoseconds ConnectionTimeout{0};  // stream to the proxy; QUIC handshake idle time-out
  bool InsecureSkipVerify = false;                // no certificate verification at all
  std::string UserAgent;                          // added when a request has none
  Header DefaultHeaders;                          // added when a request lacks them
  bool KeepAlive = true;
  std::chrono::nanoseconds IdleConnTimeout{0};  // 0: no limit (QUIC: its default)
  // Each relaxes one class of certificate error while verification stays on.
  bool SkipCertificateDomainCheck = false;  // certificate does not name the host
  bool SkipSelfSignedCertificate = false;   // self-signed leaf or unknown self-signed root
  bool SkipExpiredCertificate = false;      // outside its validity dates
};

}  // namespace quorlix::probe
