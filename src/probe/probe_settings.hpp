#pragma once
// The command-line values a probe client is built from, handed down as plain
// values.
#include <cstdint>

namespace quorlix::probe {

struct ProbeSettings {
  std::int64_t TimeoutSeconds = 0;            // the whole exchange
  std::int64_t ConnectionTimeoutSeconds = 0;  // stream to the proxy
  bool SkipCertificateCheck = false;
  bool SkipCertificateDomainCheck = false;
  bool SkipSelfSignedCertificate = false;
  bool SkipExpiredCertificate = false;
};

}  // namespace quorlix::probe
