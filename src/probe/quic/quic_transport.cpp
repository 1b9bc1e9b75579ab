/*
 * Counts the QUIC connections running over one datagram path, so that the path closes only after
 * the last of them is gone. dial() raises inUse_ and hands the connection a Lease, whose
 * destructor lowers it again; close() bars new dials, cancels life_ and waits for zero. mu_ guards
 * inUse_ and closed_. The free functions build the transport and turn host:port into an address,
 * and createQUICDialFunc joins resolving and dialling in one callable.
 */
#include "probe/quic/quic_transport.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "probe/quic/quic_errors.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {

// Held by each connection: the transport and its path stay alive, and Close
// waits, until the connection is gone.
struct QUICTransport::Lease {
  explicit Lease(std::shared_ptr<QUICTransport> t) : transport(std::move(t)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // Runs before the transport member is dropped, so release() still has a live object to lock even
  // when this is the last reference.
  ~Lease() { transport->release(); }
  std::shared_ptr<QUICTransport> transport;
};

std::shared_ptr<QUICTransport> QUICTransport::New(std::unique_ptr<QUICPacketConn> path) {
  return std::shared_ptr<QUICTransport>(new QUICTransport(std::move(path)));
}

Result<std::unique_ptr<QUICConnection>> QUICTransport::dial(const Context& ctx, const socks5::IPEndpoint& remote,
                                                            const QUICTLSConfig& tls, const QUICSettings& settings,
                                                            QUICStreamHandler& handler) {
  {
    // Check and count share one lock: close() either sees this dial in inUse_ or has already set
    // closed_. The lock is let go before the handshake, so close() can cancel it meanwhile.
    std::lock_guard lock(mu_);
    if (closed_) return fail(ErrQUICTransportClosed);
    ++inUse_;
  }
  auto lease = std::make_shared<Lease>(shared_from_this());
  auto connection = QUICConnection::dial(ctx, *path_, life_, remote, tls, settings, handler);
  // Returning here destroys the lease, which takes the count back.
  if (!connection) return fail(connection.error());
  (*connection)->holdLease(std::move(lease));
  return connection;
}

void QUICTransport::release() {
  std::lock_guard lock(mu_);
  if (--inUse_ == 0) idle_.notify_all();
}

Error QUICTransport::close() {
  std::unique_lock lock(mu_);
  if (closed_) return {};
  closed_ = true;
  // Must come before the wait, which would otherwise last until the connections end by themselves.
  // The wait gives up mu_, so release() can get in: with two connections the count goes 2, 1, 0,
  // and only the 0 wakes it. A thread that still has to destroy a connection itself must not call
  // close().
  life_.cancel();
  idle_.wait(lock, [this] { return inUse_ == 0; });
  return path_->close();
}

Result<std::shared_ptr<QUICTransport>> createQUICTransport(socks5::Dialer* dialer) {
  if (dialer) {
    // The association is made now, before any request, and the run's
    // cancellation does not abort it.
    auto association = dialer->dialPacketContext(Context());
    if (!association) return fail(wrap("dial packet context", association.error()));
    return QUICTransport::New(newSOCKS5PacketConn(*association));
  }
  auto socket = newDirectPacketConn();
  if (!socket) return fail(wrap("listen UDP", socket.error()));
  return QUICTransport::New(std::move(*socket));
}

Result<socks5::IPEndpoint> resolveUDPAddr(std::string_view hostPort) {
  auto parts = socks5::splitHostPort(hostPort);
  if (!parts) return fail(parts.error());
  std::string host(parts->host), port(parts->port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return fail(Error::plain("lookup " + host + ": " + ::gai_strerror(rc)));
  }
  const addrinfo* chosen = nullptr;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // The first IPv4 entry wins: from IPv6, IPv4 a, IPv4 b the choice is a. The second loop takes
    // an IPv6 entry only when this one found nothing.
    if (a->ai_family == AF_INET && !chosen) chosen = a;
  }
  for (const addrinfo* a = found; a && !chosen; a = a->ai_next) {
    if (a->ai_family == AF_INET6) chosen = a;
  }
  Result<socks5::IPEndpoint> endpoint = fail(Error::plain("lookup " + host + ": no address"));
  if (chosen) {
    SocketAddress address;
    // Copied out before freeaddrinfo, since `chosen` points into the list.
    std::memcpy(&address.storage, chosen->ai_addr, chosen->ai_addrlen);
    address.length = chosen->ai_addrlen;
    endpoint = socks5::IPEndpoint::fromSocketAddress(address);
  }
  ::freeaddrinfo(found);
  return endpoint;
}

QUICDialFunc createQUICDialFunc(std::shared_ptr<QUICTransport> transport) {
  return [transport](const Context& ctx, std::string_view hostPort, const QUICTLSConfig& tls,
                     const QUICSettings& settings,
                     QUICStreamHandler& handler) -> Result<std::unique_ptr<QUICConnection>> {
    auto remote = resolveUDPAddr(hostPort);
    if (!remote) return fail(remote.error());
    return transport->dial(ctx, *remote, tls, settings, handler);
  };
}

}  // namespace quorlix::probe
