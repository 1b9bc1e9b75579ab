#pragma once
// The QUIC transport of one HTTP/3 client: the datagram path (the Dialer's
// SOCKS5 UDP association, or a local UDP socket without a proxy) and the
// connections dialled over it. Closing it ends every connection in use and
// releases the path once the last of them is gone.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "probe/quic/quic_connection.hpp"
#include "probe/quic/quic_packet_conn.hpp"
#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_stream_handler.hpp"
#include "probe/quic/quic_tls.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {
class Dialer;
}

namespace quorlix::probe {

class QUICTransport : public std::enable_shared_from_this<QUICTransport> {
 public:
  static std::shared_ptr<QUICTransport> New(std::unique_ptr<QUICPacketConn> path);

  // A connection to `remote` with its handshake completed; bounded by ctx.
  // The connection keeps the transport alive until it is destroyed.
  Result<std::unique_ptr<QUICConnection>> dial(const Context& ctx, const socks5::IPEndpoint& remote,
                                               const QUICTLSConfig& tls, const QUICSettings& settings,
                                               QUICStreamHandler& handler);
  // Fails the connections in use with ErrQUICTransportClosed, waits until
  // they are gone, then closes the path; a second call does nothing.
  Error close();

 private:
  struct Lease;
  explicit QUICTransport(std::unique_ptr<QUICPacketConn> path) : path_(std::move(path)) {}
  void release();

  std::unique_ptr<QUICPacketConn> path_;
  Context life_;  // cancelled by Close
  std::mutex mu_;
  std::condition_variable idle_;
  int inUse_ = 0;
  bool closed_ = false;
};

// createQUICTransport: over the Dialer's shared association (made here, with
// a context that never ends: "dial packet context: %w" when that fails), or
// over a UDP socket of its own without a Dialer ("listen UDP: %w").
Result<std::shared_ptr<QUICTransport>> createQUICTransport(socks5::Dialer* dialer);

// The dial function the HTTP/3 client calls: resolves host:port locally,
// preferring IPv4, so that the proxy sees only the address, then dials.
using QUICDialFunc = std::function<Result<std::unique_ptr<QUICConnection>>(
    const Context& ctx, std::string_view hostPort, const QUICTLSConfig& tls, const QUICSettings& settings,
    QUICStreamHandler& handler)>;
QUICDialFunc createQUICDialFunc(std::shared_ptr<QUICTransport> transport);

// host:port to a UDP address, an IPv4 one when the name has one.
Result<socks5::IPEndpoint> resolveUDPAddr(std::string_view hostPort);

// Releases the QUIC transport and every connection on it.
class QUICTransportCloser {
 public:
  explicit QUICTransportCloser(std::shared_ptr<QUICTransport> transport) : transport_(std::move(transport)) {}
  Error close() { return transport_ ? transport_->close() : Error{}; }

 private:
  std::shared_ptr<QUICTransport> transport_;
};

}  // namespace quorlix::probe
