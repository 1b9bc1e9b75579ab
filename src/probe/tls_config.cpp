#include "probe/tls_config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quorlix::probe {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string environmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

TLSConfig initBaseTLSConfig(const HTTPClientConfig& config) {
  TLSConfig tls;
  tls.InsecureSkipVerify = config.InsecureSkipVerify;
  tls.SkipHostnameCheck = config.SkipCertificateDomainCheck;
  tls.SkipSelfSigned = config.SkipSelfSignedCertificate;
  tls.SkipExpired = config.SkipExpiredCertificate;
  // OpenSSL's own variables, honoured the way its command-line tools do.
  tls.CAFile = environmentPath("SSL_CERT_FILE");
  tls.CADirectory = environmentPath("SSL_CERT_DIR");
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
