// Building a probe client: settings checks, the client's own Dialer for the
// proxy endpoint, TLS settings and the transport for the HTTP version.
#include <memory>
#include <utility>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/curl/transport_curl.hpp"
#include "probe/http_client.hpp"
#include "probe/http_client_config.hpp"
#include "probe/probe.hpp"
#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {

Error validateHTTPConfig(const HTTPClientConfig& config) {
  if (config.timeout.count() <= 0) return Error::plain("invalid timeout value");
  if (config.connectionTimeout.count() <= 0) return Error::plain("invalid connection timeout value");
  return {};
}

std::unique_ptr<socks5::Dialer> createDialer(const HTTPClientConfig& config) {
  if (!config.proxy) return nullptr;
  auto dialer = std::make_unique<socks5::Dialer>(*config.proxy);
  dialer->connectionTimeout = config.connectionTimeout;
  return dialer;
}

Result<std::unique_ptr<Transport>> createHTTP1Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer) {
  CurlTransportOptions options;
  options.tls = tls;
  options.attemptHTTP2 = config.httpVersion == HTTPVersion::HTTP2;
  options.dialer = dialer;
  options.connectTimeout = config.connectionTimeout;
  return std::make_unique<CurlTransport>(options);
}

Result<std::unique_ptr<Transport>> createHTTPClient(const HTTPClientConfig& config, const TLSConfig& tls,
                                                    socks5::Dialer* dialer) {
  if (config.httpVersion == HTTPVersion::HTTP3) return createHTTP3Client(config, tls, dialer);
  return createHTTP1Client(config, tls, dialer);
}

Result<std::unique_ptr<HTTPClient>> newHTTPClient(const HTTPClientConfig* config) {
  if (!config) return fail(Error::plain("nil configuration"));
  if (!isValidVersionPair(config->httpVersion, config->tlsVersion))
    return fail(Error::plain("HTTP/3 requires TLS 1.3"));
  if (Error err = validateHTTPConfig(*config)) return fail(wrap("invalid config", err));
  std::unique_ptr<socks5::Dialer> dialer = createDialer(*config);
  const TLSConfig tls = createTLSConfig(*config);
  // On a failure below, the Dialer goes with its unique_ptr: its destructor
  // closes it, and the construction error is the one worth reporting.
  auto transport = createHTTPClient(*config, tls, dialer.get());
  if (!transport) return fail(wrap("HTTP client init failed", transport.error()));
  return std::make_unique<HTTPClient>(*config, std::move(dialer), std::move(*transport));
}

Result<std::unique_ptr<HTTPClient>> createCustomHTTPClient(const Probe& probe, const ProbeSettings& settings) {
  HTTPClientConfig config;
  config.proxy = probe.proxy;
  config.httpVersion = probe.kind.httpVersion;
  config.tlsVersion = probe.kind.tlsVersion;
  config.timeout = settings.timeout;
  config.connectionTimeout = settings.connectionTimeout;
  config.certificates = settings.certificates;
  // Redirects are never followed: the curl transport leaves them to the caller.
  return newHTTPClient(&config);
}

#ifndef QUORLIX_HTTP3
// A build without HTTP/3 (QUORLIX_HTTP3 off) refuses version "3" with a clear error.
Result<std::unique_ptr<Transport>> createHTTP3Client(const HTTPClientConfig&, const TLSConfig&, socks5::Dialer*) {
  return fail(Error::plain("HTTP/3 is not available in this build"));
}
#endif

}  // namespace quorlix::probe
