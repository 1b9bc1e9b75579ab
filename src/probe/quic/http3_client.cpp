#include "probe/quic/http3_client.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nghttp3/nghttp3.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/host_lookup.hpp"
#include "core/run_options.hpp"
#include "core/socket.hpp"
#include "probe/http_client_config.hpp"
#include "probe/quic/http3_session.hpp"
#include "probe/quic/quic_connection.hpp"
#include "probe/quic/quic_packet_conn.hpp"
#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_tls.hpp"
#include "probe/target_address.hpp"
#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {
namespace {

// The target's host and port to a UDP address with the local resolver, an IPv4 one when the
// name has one: the proxy sees only the address, never the name. The lookup
// is part of connecting, so the connection time-out bounds it as well as
// ctx; running past it is a time-out like a handshake that never completes.
Result<socks5::IPEndpoint> resolveUDPAddr(const Context& ctx, const TargetAddress& target,
                                          std::chrono::nanoseconds connectTimeout) {
  const Context bounded = connectTimeout.count() > 0 ? ctx.withTimeout(connectTimeout) : ctx;
  auto addresses = lookupHost(bounded, target.serverName(), std::to_string(target.port), SOCK_DGRAM);
  if (!addresses) {
    if (!ctx.cancelled() && bounded.cancelled()) return fail(detail(ErrTimeout, addresses.error()));
    return fail(addresses.error());
  }
  const auto ipv4 = std::ranges::find(*addresses, AF_INET, &SocketAddress::family);
  return socks5::IPEndpoint::fromSocketAddress(ipv4 != addresses->end() ? *ipv4 : addresses->front());
}

}  // namespace

HTTP3Transport::HTTP3Transport(std::unique_ptr<QUICPacketConn> path, QUICTLSConfig tls, QUICSettings settings)
    : path_(std::move(path)), tls_(std::move(tls)), settings_(settings) {}

// A destructor has nobody to hand a close error to; close() first to see it.
HTTP3Transport::~HTTP3Transport() { (void)close(); }

Error HTTP3Transport::roundTrip(const Context& ctx, const Request& req, ResponseSink& sink) {
  std::lock_guard lock(exchangeMu_);
  lastSent_ = lastReceived_ = 0;
  if (life_.cancelled()) return Error::plain("quic: transport closed");
  return exchange(ctx, req, sink);
}

Error HTTP3Transport::exchange(const Context& ctx, const Request& req, ResponseSink& sink) {
  const TargetAddress& target = req.address();
  // HTTP/3 runs only over TLS.
  if (target.scheme != "https") return Error::plain("http3: unsupported protocol scheme: " + target.scheme);
  auto remote = resolveUDPAddr(ctx, target, settings_.handshakeIdleTimeout);
  if (!remote) return remote.error();

  QUICTLSConfig tls = tls_;
  tls.serverName = target.serverName();
  HTTP3Session session(sink);
  auto connection = QUICConnection::dial(ctx, *path_, life_, *remote, tls, settings_, session);
  if (!connection) return connection.error();
  QUICConnection& conn = **connection;

  Error err = session.submit(req);
  if (!err) err = conn.run(ctx, [&session] { return session.finished(); });
  if (!err) err = session.streamError();
  conn.close(NGHTTP3_H3_NO_ERROR);
  lastSent_ = conn.datagramsSent();
  lastReceived_ = conn.datagramsReceived();
  return err;
}

Error HTTP3Transport::close() {
  life_.cancel();
  std::lock_guard lock(exchangeMu_);
  if (pathClosed_) return {};
  pathClosed_ = true;
  return path_->close();
}

Result<std::unique_ptr<Transport>> createHTTP3Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer) {
  if (!isValidVersionPair(HTTPVersion::HTTP3, config.tlsVersion)) return fail(Error::plain("HTTP/3 requires TLS 1.3"));
  auto path = openPacketConn(dialer);
  if (!path) return fail(wrap("create QUIC transport", path.error()));

  QUICTLSConfig quicTLS;
  quicTLS.certificates = tls.certificates;
  quicTLS.trust = tls.trust;

  QUICSettings settings;
  settings.handshakeIdleTimeout = config.connectionTimeout;
  // maxIdleTimeout stays 0: the QUIC default of 30 s, longer than any probe.
  settings.keepAlivePeriod = kQUICKeepAlivePeriod;
  return std::unique_ptr<Transport>(std::make_unique<HTTP3Transport>(std::move(*path), std::move(quicTLS), settings));
}

}  // namespace quorlix::probe
