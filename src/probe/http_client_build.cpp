// Building a probe client: settings checks, the client's own Dialer, TLS
// settings and the transport for the HTTP version.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "probe/http_client.hpp"
#include "probe/transport_curl.hpp"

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
  if (!isValidHTTPVersion(config.HTTPVersion)) {
    return Error::plain(fmt::format("invalid HTTP version: {}", config.HTTPVersion));
  }
  if (!isValidTLSVersion(config.TLSVersion)) {
    return Error::plain(fmt::format("invalid TLS version: {}", config.TLSVersion));
  }
  if (config.Timeout.count() <= 0) return Error::plain("invalid timeout value");
  if (config.ConnectionTimeout.count() <= 0) return Error::plain("invalid connection timeout value");
  if (config.HTTPVersion == "3" && config.TLSVersion == "1.2") return Error::plain("HTTP/3 requires TLS 1.3");
  return {};
}

Result<std::unique_ptr<socks5::Dialer>> createDialer(const HTTPClientConfig& config) {
  if (config.ProxyURL.empty()) return std::unique_ptr<socks5::Dialer>();
  auto parts = parseProxyURL(config.ProxyURL);
  if (!parts) return fail(wrap("invalid proxy URL", parts.error()));
  if (parts->scheme != "socks5") return fail(Error::plain(fmt::format("unsupported proxy scheme: {}", parts->scheme)));
  // curl's parser keeps IPv6 literals in brackets, as host:port needs them.
  const std::string address = parts->host + ":" + (parts->port.empty() ? std::string("1080") : parts->port);
  auto dialer = socks5::NewDialer(address);
  if (!dialer) return fail(Error::plain("invalid proxy URL: empty address"));
  dialer->ConnectionTimeout = config.ConnectionTimeout;
  return dialer;
}

std::string mapHTTPVersionForRequest(const std::string& httpVersion) {
  return httpVersion == "1.1" ? std::string("HTTP/1.1") : "HTTP/" + httpVersion;
}

Result<std::unique_ptr<Transport>> createHTTP1Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer) {
  CurlTransportOptions options;
  options.TLS = tls;
  options.AttemptHTTP2 = config.HTTPVersion == "2";
  options.KeepAlive = config.KeepAlive;
  options.IdleConnTimeout = config.IdleConnTimeout;
  options.Dialer = dialer;
  options.ConnectTimeout = config.ConnectionTimeout;
  return std::make_unique<CurlTransport>(options);
}

Result<std::unique_ptr<Transport>> createHTTPClient(const HTTPClientConfig& config, const TLSConfig& tls,
                                                    socks5::Dialer* dialer) {
  if (config.HTTPVersion == "3") return createHTTP3Client(config, tls, dialer);
  if (config.HTTPVersion == "1.1" || config.HTTPVersion == "2") return createHTTP1Client(config, tls, dialer);
  return fail(Error::plain("invalid HTTP version"));
}

Result<std::unique_ptr<HTTPClient>> NewHTTPClient(const HTTPClientConfig* config) {
  if (!config) return fail(Error::plain("nil configuration"));
  if (config->HTTPVersion == "3" && config->TLSVersion == "1.2") return fail(Error::plain("HTTP/3 requires TLS 1.3"));
  if (Error err = validateHTTPConfig(*config)) return fail(wrap("invalid config", err));
  auto dialer = createDialer(*config);
  if (!dialer) return fail(wrap("dialer init failed", dialer.error()));
  auto tls = createTLSConfig(*config);
  if (!tls) {
    if (*dialer) (*dialer)->Close();
    return fail(wrap("TLS config failed", tls.error()));
  }
  auto transport = createHTTPClient(*config, *tls, dialer->get());
  if (!transport) {
    if (*dialer) (*dialer)->Close();
    return fail(wrap("HTTP client init failed", transport.error()));
  }
  return std::make_unique<HTTPClient>(*config, std::move(*dialer), std::move(*transport),
                                      mapHTTPVersionForRequest(config->HTTPVersion));
}

Result<std::unique_ptr<HTTPClient>> createCustomHTTPClient(const socks5::Dialer& workerDialer,
                                                           const std::string& httpVersion,
                                                           const std::string& tlsVersion,
                                                           const ProbeSettings& settings) {
  HTTPClientConfig config;
  config.ProxyURL = "socks5://" + workerDialer.ProxyAddr;
  config.HTTPVersion = httpVersion;
  config.TLSVersion = tlsVersion;
  config.Timeout = std::chrono::seconds(settings.TimeoutSeconds);
  config.ConnectionTimeout = std::chrono::seconds(settings.ConnectionTimeoutSeconds);
  config.InsecureSkipVerify = settings.SkipCertificateCheck;
  config.SkipCertificateDomainCheck = settings.SkipCertificateDomainCheck;
  config.SkipSelfSignedCertificate = settings.SkipSelfSignedCertificate;
  config.SkipExpiredCertificate = settings.SkipExpiredCertificate;
  config.KeepAlive = true;
  config.IdleConnTimeout = std::chrono::nanoseconds(0);
  // Redirects are never followed: the curl transport leaves them to the caller.
  return NewHTTPClient(&config);
}

#ifdef QUORLIX_WITHOUT_HTTP3
Result<std::unique_ptr<Transport>> createHTTP3Client(const HTTPClientConfig&, const TLSConfig&, socks5::Dialer*) {
  return fail(Error::plain("HTTP/3 is not available in this build"));
}
#endif

}  // namespace quorlix::probe
