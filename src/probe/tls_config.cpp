#include "probe/tls_config.hpp"

#include <algorithm>
#include <cctype>

namespace quorlix::probe {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

TLSConfig initBaseTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls;
  tls.InsecureSkipVerify = config.InsecureSkipVerify;
  tls.Relaxations.SkipDomain = config.SkipCertificateDomainCheck;
  tls.Relaxations.SkipSelfSigned = config.SkipSelfSignedCertificate;
  tls.Relaxations.SkipExpired = config.SkipExpiredCertificate;
  return tls;
}

Error setTLSVersionRange(TLSConfig& tls, std::string_view version) {
  const std::string v = lowered(version);
  if (v == "1.2") {
    tls.MinVersion = tls.MaxVersion = kTLS12;
  } else if (v == "1.3") {
    tls.MinVersion = tls.MaxVersion = kTLS13;
  } else if (v == "auto") {
    tls.MinVersion = kTLS12;
    tls.MaxVersion = kTLS13;
  } else {
    return Error::plain("invalid TLS version");
  }
  return {};
}

Result<TLSConfig> createTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls = initBaseTLSConfig(config);
  if (Error err = setTLSVersionRange(tls, config.TLSVersion)) return fail(err);
  return tls;
}

}  // namespace quorlix::probe
