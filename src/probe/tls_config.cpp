#include "probe/tls_config.hpp"

#include "core/run_options.hpp"
#include "probe/http_client_config.hpp"

namespace quorlix::probe {

TLSConfig initBaseTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls;
  tls.certificates = config.certificates;
  return tls;
}

void setTLSVersionRange(TLSConfig& tls, TLSVersion version) {
  switch (version) {
    case TLSVersion::TLS12:
      tls.minVersion = tls.maxVersion = kTLS12;
      return;
    case TLSVersion::TLS13:
      tls.minVersion = tls.maxVersion = kTLS13;
      return;
    case TLSVersion::Auto:
      tls.minVersion = kTLS12;
      tls.maxVersion = kTLS13;
      return;
  }
}

TLSConfig createTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls = initBaseTLSConfig(config);
  setTLSVersionRange(tls, config.tlsVersion);
  return tls;
}

}  // namespace quorlix::probe
