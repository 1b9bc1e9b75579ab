#pragma once
// The HTTP/3 client transport of one probe: the datagram path it was built
// with (the Dialer's SOCKS5 UDP association, or a UDP socket of its own
// without a Dialer) and, per roundTrip, one QUIC connection over it that
// carries the request, streams the response to the sink and is closed with
// H3_NO_ERROR. createHTTP3Client (transport.hpp) builds it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/context.hpp"
#include "probe/quic/quic_packet_conn.hpp"
#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_tls.hpp"
#include "probe/transport.hpp"

namespace quorlix::probe {

class HTTP3Transport final : public Transport {
 public:
  HTTP3Transport(std::unique_ptr<QUICPacketConn> path, QUICTLSConfig tls, QUICSettings settings);
  ~HTTP3Transport() override;

  Error roundTrip(const Context& ctx, const Request& req, ResponseSink& sink) override;
  // Ends the exchange in flight with "quic: transport closed", waits for it,
  // then releases the path; a second call does nothing.
  Error close() override;

  // Datagrams of the last exchange, each way through the transport's path.
  std::uint64_t lastDatagramsSent() const { return lastSent_; }
  std::uint64_t lastDatagramsReceived() const { return lastReceived_; }

 private:
  Error exchange(const Context& ctx, const Request& req, ResponseSink& sink);

  std::unique_ptr<QUICPacketConn> path_;
  QUICTLSConfig tls_;
  QUICSettings settings_;
  Context life_;  // cancelled by close(): wakes the connection's poll loop
  // Held by an exchange from start to end and by close() while it releases
  // the path, so that the path is never closed under a connection using it.
  std::mutex exchangeMu_;
  bool pathClosed_ = false;
  std::uint64_t lastSent_ = 0;
  std::uint64_t lastReceived_ = 0;
};

// The keep-alive period of every HTTP/3 client.
inline constexpr std::chrono::seconds kQUICKeepAlivePeriod{10};

}  // namespace quorlix::probe
