// HTTP/3 for one probe: one QUIC connection over the probe's SOCKS5 UDP
// association that carries the request, streams the response to the sink
// and is closed with H3_NO_ERROR before the call returns.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <nghttp3/nghttp3.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/host_lookup.hpp"
#include "core/socket.hpp"
#include "core/target_url.hpp"
#include "probe/exchange.hpp"
#include "probe/quic/http3_session.hpp"
#include "probe/quic/quic_connection.hpp"
#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_tls.hpp"
#include "probe/tls_config.hpp"
#include "socks5/address.hpp"
#include "socks5/association.hpp"

namespace quorlix::probe {
namespace {

// The keep-alive period of every HTTP/3 connection.
constexpr std::chrono::seconds kQUICKeepAlivePeriod{10};

// The target's host and port to a UDP address with the local resolver, an IPv4 one when the
// name has one: the proxy sees only the address, never the name. The lookup
// is part of connecting, so the connection time-out bounds it as well as
// ctx; running past it is a time-out like a handshake that never completes.
Result<socks5::IPEndpoint> resolveUDPAddr(const Context& ctx, const TargetURL& target,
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

Error http3Exchange(const Context& ctx, socks5::Association& association, const Request& req, const TLSConfig& tls,
                    std::chrono::nanoseconds connectTimeout, ResponseSink& sink) {
  const TargetURL& target = *req.target;
  // HTTP/3 runs only over TLS.
  if (target.scheme != "https") return Error::plain("http3: unsupported protocol scheme: " + target.scheme);
  auto remote = resolveUDPAddr(ctx, target, connectTimeout);
  if (!remote) return remote.error();

  QUICTLSConfig quicTLS;
  quicTLS.serverName = target.serverName();
  quicTLS.certificates = tls.certificates;
  quicTLS.trust = tls.trust;
  QUICSettings settings;
  settings.handshakeIdleTimeout = connectTimeout;
  // maxIdleTimeout stays 0: the QUIC default of 30 s, longer than any probe.
  settings.keepAlivePeriod = kQUICKeepAlivePeriod;

  HTTP3Session session(sink);
  auto connection = QUICConnection::dial(ctx, association, *remote, quicTLS, settings, session);
  if (!connection) return connection.error();
  QUICConnection& conn = **connection;
  Error err = session.submit(req);
  if (!err) err = conn.run(ctx, [&session] { return session.finished(); });
  if (!err) err = session.streamError();
  conn.close(NGHTTP3_H3_NO_ERROR);
  return err;
}

}  // namespace quorlix::probe
