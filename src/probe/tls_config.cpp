/*
 * Maps the requested TLS version to a lowest and highest protocol number and copies the
 * certificate policy beside them.
 */
#include "probe/tls_config.hpp"

#include "core/run_options.hpp"

namespace quorlix::probe {

TLSConfig tlsConfigFor(TLSVersion version, const CertificatePolicy& certificates) {
  TLSConfig tls;
  tls.certificates = certificates;
  switch (version) {
    case TLSVersion::TLS12:
      // Equal bounds leave the handshake no other version to settle on.
      tls.minVersion = tls.maxVersion = kTLS12;
      break;
    case TLSVersion::TLS13:
      tls.minVersion = tls.maxVersion = kTLS13;
      break;
    case TLSVersion::Auto:
      tls.minVersion = kTLS12;
      tls.maxVersion = kTLS13;
      break;
  }
  return tls;
}

}  // namespace quorlix::probe
