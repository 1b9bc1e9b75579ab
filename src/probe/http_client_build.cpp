// Building a probe client: settings checks, the client's own Dialer, TLS
// settings and the transport for the HTTP version.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "probe/http_client.hpp"
#include "probe/curl/transport_curl.hpp"

namespace quorlix::probe {

namespace {

std::string lowered(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct ProxyURLParts {
  std::string scheme;
  std::string host;  // IPv6 literals in brackets
  std::string port;  // empty when the URL names none
};

Result<ProxyURLParts> parseProxyURL(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return fail(Error::plain("out of memory"));
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return fail(Error::plain(curl_url_strerror(rc)));
  }
  auto part = [&u](CURLUPart which) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(u.get(), which, &value, 0) == CURLUE_OK) {
      out = value;
      curl_free(value);
    }
    return out;
  };
  return ProxyURLParts{lowered(part(CURLUPART_SCHEME)), part(CURLUPART_HOST), part(CURLUPART_PORT)};
}

}  // namespace

bool isValidHTTPVersion(const std::string& version) { return version == "1.1" || version == "2" || version == "3"; }

bool isValidTLSVersion(const std::string& version) {
  const std::string v = lowered(version);
  return v == "1.2" || v == "1.3" || v == "auto";
}

Error validateHTTPConfig(const HTTPClientConfig& config) {
  if (!isValidHTTPVersion(config.httpVersion)) {
    return Error::plain(fmt::format("invalid HTTP version: {}", config.httpVersion));
  }
  if (!isValidTLSVersion(config.tlsVersion)) {
    return Error::plain(fmt::format("invalid TLS version: {}", config.tlsVersion));
  }
  if (config.timeout.count() <= 0) return Error::plain("invalid timeout value");
  if (config.connectionTimeout.count() <= 0) return Error::plain("invalid connection timeout value");
  if (config.httpVersion == "3" && config.tlsVersion == "1.2") return Error::plain("HTTP/3 requires TLS 1.3");
  return {};
}

Result<std::unique_ptr<socks5::Dialer>> createDialer(const HTTPClientConfig& config) {
  if (config.proxyURL.empty()) return std::unique_ptr<socks5::Dialer>();
  auto parts = parseProxyURL(config.proxyURL);
  if (!parts) return fail(wrap("invalid proxy URL", parts.error()));
  if (parts->scheme != "socks5") return fail(Error::plain(fmt::format("unsupported proxy scheme: {}", parts->scheme)));
  // curl's parser keeps IPv6 literals in brackets, as host:port needs them.
  const std::string address = parts->host + ":" + (parts->port.empty() ? std::string("1080") : parts->port);
  auto dialer = socks5::newDialer(address);
  if (!dialer) return fail(Error::plain("invalid proxy URL: empty address"));
  dialer->connectionTimeout = config.connectionTimeout;
  return dialer;
}

Result<std::unique_ptr<Transport>> createHTTP1Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer) {
  CurlTransportOptions options;
  options.tls = tls;
  options.attemptHTTP2 = config.httpVersion == "2";
  options.keepAlive = config.keepAlive;
  options.idleConnTimeout = config.idleConnTimeout;
  options.dialer = dialer;
  options.connectTimeout = config.connectionTimeout;
  return std::make_unique<CurlTransport>(options);
}

Result<std::unique_ptr<Transport>> createHTTPClient(const HTTPClientConfig& config, const TLSConfig& tls,
                                                    socks5::Dialer* dialer) {
  if (config.httpVersion == "3") return createHTTP3Client(config, tls, dialer);
  if (config.httpVersion == "1.1" || config.httpVersion == "2") return createHTTP1Client(config, tls, dialer);
  return fail(Error::plain("invalid HTTP version"));
}

Result<std::unique_ptr<HTTPClient>> newHTTPClient(const HTTPClientConfig* config) {
  if (!config) return fail(Error::plain("nil configuration"));
  if (config->httpVersion == "3" && config->tlsVersion == "1.2") return fail(Error::plain("HTTP/3 requires TLS 1.3"));
  if (Error err = validateHTTPConfig(*config)) return fail(wrap("invalid config", err));
  auto dialer = createDialer(*config);
  if (!dialer) return fail(wrap("dialer init failed", dialer.error()));
  auto tls = createTLSConfig(*config);
  // On a failure below, the Dialer goes with its unique_ptr: its destructor
  // closes it, and the construction error is the one worth reporting.
  if (!tls) return fail(wrap("TLS config failed", tls.error()));
  auto transport = createHTTPClient(*config, *tls, dialer->get());
  if (!transport) return fail(wrap("HTTP client init failed", transport.error()));
  return std::make_unique<HTTPClient>(*config, std::move(*dialer), std::move(*transport));
}

Result<std::unique_ptr<HTTPClient>> createCustomHTTPClient(const socks5::Dialer& workerDialer,
                                                           const std::string& httpVersion,
                                                           const std::string& tlsVersion,
                                                           const ProbeSettings& settings) {
  HTTPClientConfig config;
  config.proxyURL = "socks5://" + workerDialer.proxyAddr;
  config.httpVersion = httpVersion;
  config.tlsVersion = tlsVersion;
  config.timeout = std::chrono::seconds(settings.timeoutSeconds);
  config.connectionTimeout = std::chrono::seconds(settings.connectionTimeoutSeconds);
  config.insecureSkipVerify = settings.skipCertificateCheck;
  config.skipCertificateDomainCheck = settings.skipCertificateDomainCheck;
  config.skipSelfSignedCertificate = settings.skipSelfSignedCertificate;
  config.skipExpiredCertificate = settings.skipExpiredCertificate;
  config.keepAlive = true;
  config.idleConnTimeout = std::chrono::nanoseconds(0);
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
