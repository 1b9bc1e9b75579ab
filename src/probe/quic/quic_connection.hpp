#pragma once
// One QUIC client connection (ngtcp2) over a SOCKS5 UDP association, driven by a small
// poll loop on the caller's thread: the datagram socket, the association's
// control stream (its end means the relay is gone), a wake-up for
// cancellation, and ngtcp2's timer. The path given to ngtcp2 has the TARGET
// as its remote address, since that is the source the relay reports.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_stream_handler.hpp"
#include "probe/quic/quic_tls.hpp"
#include "socks5/address.hpp"

namespace quorlix::socks5 {
class Association;
}

namespace quorlix::probe {

// A SOCKS5 datagram header for an IPv4 target takes 10 bytes: with 1442 bytes
// of QUIC payload the datagram to the relay stays within 1452 and what the
// relay sends on fits a 1500-byte path.
inline constexpr std::size_t kMaxQUICPayload = 1442;

struct QUICConnectionCallbacks;

class QUICConnection {
 public:
  // Connects to `remote` over `path` and completes the handshake. Ends early
  // when ctx ends (its error). `handler` gets the streams once the
  // 1-RTT keys are in place; it and `path` must outlive the connection.
  static Result<std::unique_ptr<QUICConnection>> dial(const Context& ctx, socks5::Association& path,
                                                      const socks5::IPEndpoint& remote, const QUICTLSConfig& tls,
                                                      const QUICSettings& settings, QUICStreamHandler& handler);
  ~QUICConnection();
  QUICConnection(const QUICConnection&) = delete;
  QUICConnection& operator=(const QUICConnection&) = delete;

  // Exchanges packets until done() holds after a flush, or fails.
  Error run(const Context& ctx, const std::function<bool()>& done);
  // Sends CONNECTION_CLOSE with the application error code, unless the
  // connection is already closing; nothing is waited for.
  void close(std::uint64_t appErrorCode);

  ngtcp2_conn* native() const { return conn_; }
  // Lets the peer send `bytes` more on the stream and on the connection.
  void extendCredit(std::int64_t streamId, std::uint64_t bytes);

  // Datagrams that went through the path, each way (for tests and figures).
  std::uint64_t datagramsSent() const { return sent_; }
  std::uint64_t datagramsReceived() const { return received_; }

 private:
  friend struct QUICConnectionCallbacks;
  QUICConnection(socks5::Association& path, const socks5::IPEndpoint& remote, QUICStreamHandler& handler);

  Error flush();
  Error receive();
  Error handleExpiry();
  Error send(std::span<const std::uint8_t> packet);
  // The error for the ngtcp2 call `call` that failed with liberr, named
  // after it; sends CONNECTION_CLOSE where the peer should hear of it.
  Error libraryFailure(std::string_view call, int liberr);
  Error peerClosed(std::string_view call) const;
  void sendClose(const ngtcp2_ccerr& reason);

  static const ngtcp2_callbacks kCallbacks;
  static ngtcp2_conn* connFromRef(ngtcp2_crypto_conn_ref* ref);

  socks5::Association& path_;
  socks5::IPEndpoint remote_;
  QUICStreamHandler& handler_;
  std::unique_ptr<QUICTLSSession> tls_;
  SocketAddress localAddr_;
  SocketAddress remoteAddr_;
  ngtcp2_path ngPath_{};
  ngtcp2_conn* conn_ = nullptr;
  bool handshakeDone_ = false;
  // The handshake ends when nothing arrives for this long (the connection
  // time-out); a slow handshake that keeps receiving goes on.
  std::chrono::nanoseconds handshakeIdle_{0};
  Clock::time_point lastReceived_{};
  bool closeSent_ = false;
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
  std::vector<std::uint8_t> packetBuffer_;    // one outgoing QUIC packet
  std::vector<std::uint8_t> datagramBuffer_;  // one incoming datagram
};

}  // namespace quorlix::probe
