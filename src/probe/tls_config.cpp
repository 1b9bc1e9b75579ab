#include "probe/tls_config.hpp"

#include "core/text.hpp"

namespace quorlix::probe {

TLSConfig initBaseTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls;
  tls.insecureSkipVerify = config.insecureSkipVerify;
  tls.relaxations.skipDomain = config.skipCertificateDomainCheck;
  tls.relaxations.skipSelfSigned = config.skipSelfSignedCertificate;
  tls.relaxations.skipExpired = config.skipExpiredCertificate;
  return tls;
}

Error setTLSVersionRange(TLSConfig& tls, std::string_view version) {
  const std::string v = toLowerAscii(version);
  if (v == "1.2") {
    tls.minVersion = tls.maxVersion = kTLS12;
  } else if (v == "1.3") {
    tls.minVersion = tls.maxVersion = kTLS13;
  } else if (v == "auto") {
    tls.minVersion = kTLS12;
    tls.maxVersion = kTLS13;
  } else {
    return Error::plain("invalid TLS version");
  }
  return {};
}

Result<TLSConfig> createTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls = initBaseTLSConfig(config);
  if (Error err = setTLSVersionRange(tls, config.tlsVersion)) return fail(err);
  return tls;
}

}  // namespace quorlix::probe
