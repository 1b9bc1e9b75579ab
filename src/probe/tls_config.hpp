#pragma once
// The TLS client settings of one probe client, independent of the TLS
// library: each transport applies them to its own stack.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "probe/http_client_config.hpp"

namespace quorlix::probe {

inline constexpr std::uint16_t kTLS12 = 0x0303;
inline constexpr std::uint16_t kTLS13 = 0x0304;

struct TLSConfig {
  bool InsecureSkipVerify = false;
  std::uint16_t MinVersion = 0;  // 0: the library's default
  std::uint16_t MaxVersion = 0;
  bool SkipHostnameCheck = false;     // accept a certificate that does not name the host
  bool SkipSelfSigned = false;        // accept a self-signed leaf or unknown self-signed root
  bool SkipExpired = false;           // accept a certificate outside its dates
  std::string CAFile;                 // empty: the system's store
  std::string CADirectory;            // empty: the system's store
};

// Verification as asked, every other setting the library default. The CA
// store is the system's unless OpenSSL's own SSL_CERT_FILE or SSL_CERT_DIR
// name another.
TLSConfig initBaseTLSConfig(const HTTPClientConfig& config);
// "1.2", "1.3" or "auto" in any letter case; else "invalid TLS version".
Error setTLSVersionRange(TLSConfig& tls, std::string_view version);
Result<TLSConfig> createTLSConfig(const HTTPClientConfig& config);

}  // namespace quorlix::probe
