#pragma once
// The TLS client settings of one probe, independent of the TLS library: each
// exchange applies them to its own stack.
#include <cstdint>

#include "core/run_options.hpp"
#include "probe/trust_store.hpp"

namespace quorlix::probe {

inline constexpr std::uint16_t kTLS12 = 0x0303;
inline constexpr std::uint16_t kTLS13 = 0x0304;

struct TLSConfig {
  std::uint16_t minVersion = 0;  // 0: the library's default
  std::uint16_t maxVersion = 0;
  CertificatePolicy certificates;     // handed to the verifier as it is
  const TrustStore* trust = nullptr;  // nullptr: the process's store

  const TrustStore& trustStore() const { return trust ? *trust : TrustStore::process(); }
};

// The version range of version (1.2 and 1.3 alone, AUTO from 1.2 to 1.3) and
// the certificate policy as asked.
TLSConfig tlsConfigFor(TLSVersion version, const CertificatePolicy& certificates);

}  // namespace quorlix::probe
