#pragma once
// The TLS client settings of one probe client, independent of the TLS
// library: each transport applies them to its own stack.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/http_client_config.hpp"
#include "probe/trust_store.hpp"

namespace quorlix::probe {

inline constexpr std::uint16_t kTLS12 = 0x0303;
inline constexpr std::uint16_t kTLS13 = 0x0304;

struct TLSConfig {
  bool insecureSkipVerify = false;
  std::uint16_t minVersion = 0;  // 0: the library's default
  std::uint16_t maxVersion = 0;
  CertificatePolicy relaxations;      // classes of fault accepted while verification is on
  const TrustStore* trust = nullptr;  // nullptr: the process's store

  const TrustStore& trustStore() const { return trust ? *trust : TrustStore::process(); }
};

// Verification as asked, every other setting the library default.
TLSConfig initBaseTLSConfig(const HTTPClientConfig& config);
// "1.2", "1.3" or "auto" in any letter case; else "invalid TLS version".
Error setTLSVersionRange(TLSConfig& tls, std::string_view version);
Result<TLSConfig> createTLSConfig(const HTTPClientConfig& config);

}  // namespace quorlix::probe
