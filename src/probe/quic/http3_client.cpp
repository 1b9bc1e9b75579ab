#include "probe/quic/http3_client.hpp"

#include <curl/curl.h>
#include <nghttp3/nghttp3.h>

#include "probe/quic/http3_session.hpp"
#include "probe/http_client_config.hpp"
#include "probe/quic/quic_errors.hpp"
#include "probe/target_address.hpp"
#include "probe/tls_config.hpp"

namespace quorlix::probe {
namespace {

// Path and query of the URL as the request line would carry them.
Result<std::string> requestPath(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return fail(Error::plain("out of memory"));
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fail(Error::plain(curl_url_strerror(rc)));
  }
  std::string path = "/";
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PATH, &text, 0) == CURLUE_OK && text) {
    if (*text) path = text;
    curl_free(text);
  }
  text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_QUERY, &text, 0) == CURLUE_OK && text) {
    path += "?";
    path += text;
    curl_free(text);
  }
  return path;
}

}  // namespace

HTTP3Transport::HTTP3Transport(std::shared_ptr<QUICTransport> quic, QUICTLSConfig tls, QUICSettings settings)
    : dial_(createQUICDialFunc(quic)), closer_(quic), tls_(std::move(tls)), settings_(settings) {}

HTTP3Transport::~HTTP3Transport() { close(); }

Error HTTP3Transport::roundTrip(const Context& ctx, const Request& req, ResponseSink& sink) {
  lastSent_ = lastReceived_ = 0;
  auto target = parseTargetAddress(req.url);
  if (!target) return target.error();
  // HTTP/3 runs only over TLS.
  if (target->scheme != "https") return Error::plain("http3: unsupported protocol scheme: " + target->scheme);
  auto path = requestPath(req.url);
  if (!path) return path.error();

  QUICTLSConfig tls = tls_;
  tls.serverName = target->serverName();
  HTTP3Session session(sink);
  auto connection = dial_(ctx, target->hostPort, tls, settings_, session);
  if (!connection) return connection.error();
  QUICConnection& conn = **connection;

  Error err = session.submit(req, HTTP3Target{target->hostField, *path});
  if (!err) err = conn.run(ctx, [&session] { return session.finished(); });
  if (!err) err = session.streamError();
  conn.close(NGHTTP3_H3_NO_ERROR);
  lastSent_ = conn.datagramsSent();
  lastReceived_ = conn.datagramsReceived();
  return err;
}

Error HTTP3Transport::close() { return closer_.close(); }

Result<std::unique_ptr<Transport>> createHTTP3Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer) {
  if (!isValidVersionPair(HTTPVersion::HTTP3, config.tlsVersion)) return fail(Error::plain("HTTP/3 requires TLS 1.3"));
  auto quic = createQUICTransport(dialer);
  if (!quic) return fail(wrap("create QUIC transport", quic.error()));

  QUICTLSConfig quicTLS;
  quicTLS.certificates = tls.certificates;
  quicTLS.trust = tls.trust;

  QUICSettings settings;
  settings.handshakeIdleTimeout = config.connectionTimeout;
  settings.maxIdleTimeout = config.idleConnTimeout;  // 0 selects the QUIC default of 30 s
  settings.keepAlivePeriod = kQUICKeepAlivePeriod;
  return std::unique_ptr<Transport>(std::make_unique<HTTP3Transport>(std::move(*quic), std::move(quicTLS), settings));
}

}  // namespace quorlix::probe
