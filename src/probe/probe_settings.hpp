#pragma once
// The command-line values a probe client is built from, handed down as plain
// values.
#include <cstdint>

namespace quorlix::probe {

struct ProbeSettings {
  std::int64_t timeoutSeconds = 0;            // the whole exchange
  std::int64_t connectionTimeoutSeconds = 0;  // stream to the proxy
  bool skipCertificateCheck = false;
  bool skipCertificateDomainCheck = false;
  bool skipSelfSignedCertificate = false;
  bool skipExpiredCertificate = false;
};

}  // namespace quorlix::probe
