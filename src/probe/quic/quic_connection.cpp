/*
 * Drives a QUIC client connection from creation to close on the caller's thread. dial() builds the
 * TLS session, the addresses and the ngtcp2 connection, then calls run() until the handshake is
 * done; later calls to run() carry the streams. Each pass of run() first flushes what the handler
 * and ngtcp2 want to send, then waits, reads datagrams and serves the timer. Reading a packet
 * makes ngtcp2 call back into the stream handler, and a callback that fails comes back as the
 * error of that ngtcp2 call. Failed ngtcp2 calls go through libraryFailure(), which picks the
 * error text and whether a close is sent, and closeSent_ keeps that to one attempt.
 */
#include "probe/quic/quic_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/socket.hpp"
#include "core/wake_event.hpp"
#include "probe/quic/quic_errors.hpp"
#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_stream_handler.hpp"
#include "probe/quic/quic_tls.hpp"
#include "socks5/address.hpp"
#include "socks5/association.hpp"

namespace quorlix::probe {
namespace {

// All timestamps given to ngtcp2 come from this clock, so its expiry values can be compared with
// now() directly.
ngtcp2_tstamp now() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Milliseconds until an ngtcp2 expiry, rounded up so that the timer has
// really passed when poll returns; -1 for none.
int pollTimeout(ngtcp2_tstamp expiry) {
  // ngtcp2 reports UINT64_MAX when no timer is armed, and poll takes -1 as no time limit.
  if (expiry == UINT64_MAX) return -1;
  ngtcp2_tstamp t = now();
  if (expiry <= t) return 0;
  // With 1,200,000 ns left this gives 2,199,999 / 1,000,000 = 2 ms; plain division would give 1
  // and wake poll too early. The cap of 60,000 ms also keeps the value within int, and a capped
  // wait just leads to another pass of the loop.
  std::uint64_t ms = (expiry - t + 999'999) / 1'000'000;
  return static_cast<int>(std::min<std::uint64_t>(ms, 60'000));
}

bool sameEndpoint(const socks5::IPEndpoint& a, const socks5::IPEndpoint& b) {
  if (a.port != b.port || a.isIPv4 != b.isIPv4) return false;
  // Only the first 4 address bytes count for IPv4, so whatever the rest of the array holds cannot
  // make equal endpoints differ.
  return std::equal(a.ip.begin(), a.ip.begin() + (a.isIPv4 ? 4 : 16), b.ip.begin());
}

QUICConnection* self(void* userData) { return static_cast<QUICConnection*>(userData); }

void randomBytes(std::uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, length);
}

// Fills a further connection ID and its stateless reset token. A failing generator fails the
// callback, and with it the ngtcp2 call in progress, rather than handing out a predictable ID.
int newConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t length, void*) {
  if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, length) != 0 ||
      gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) {
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  cid->datalen = length;
  return 0;
}

}  // namespace

// The stream callbacks hand every event to the handler; the crypto ones are
// ngtcp2's own helpers (ngtcp2 asserts that all of these are set).
struct QUICConnectionCallbacks {
  static QUICStreamHandler& handler(void* userData);
  // A handler's false becomes the code that libraryFailure() answers by asking the handler for its
  // recorded failure.
  static int result(bool ok) { return ok ? 0 : NGTCP2_ERR_CALLBACK_FAILURE; }

  static int recvStreamData(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, const std::uint8_t* data,
                            std::size_t length, void* user, void*) {
    // The unnamed offset can be ignored because ngtcp2 delivers a stream's data in order and
    // without gaps. The credit for these bytes is not returned here: the handler does that through
    // extendCredit().
    return result(handler(user).onStreamData(id, flags & NGTCP2_STREAM_DATA_FLAG_FIN, {data, length}));
  }
  static int acked(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t length, void* user, void*) {
    return result(handler(user).onAcked(id, length));
  }
  static int streamClose(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* user, void*) {
    // The code means something only when the flag is set, so the handler gets both.
    return result(handler(user).onStreamClose(id, flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET, code));
  }
  static int streamReset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user, void*) {
    return result(handler(user).onStreamReset(id, code));
  }
  static int stopSending(ngtcp2_conn*, std::int64_t id, std::uint64_t code, void* user, void*) {
    return result(handler(user).onStopSending(id, code));
  }
  static int extendMaxStreamData(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* user, void*) {
    return result(handler(user).onExtendMaxStreamData(id));
  }
  static int recvRxKey(ngtcp2_conn*, ngtcp2_encryption_level level, void* user) {
    // Keys of the earlier levels are of no interest to the handler, which can only open its
    // streams with the 1-RTT ones.
    if (level != NGTCP2_ENCRYPTION_LEVEL_1RTT) return 0;
    return result(handler(user).onApplicationKeys(*self(user)));
  }
  static int handshakeCompleted(ngtcp2_conn*, void* user);
};

QUICStreamHandler& QUICConnectionCallbacks::handler(void* userData) { return self(userData)->handler_; }

int QUICConnectionCallbacks::handshakeCompleted(ngtcp2_conn*, void* user) {
  // dial() waits for this flag, and run() stops applying the handshake idle limit once it is set.
  self(user)->handshakeDone_ = true;
  return 0;
}

// One table serves all connections, since each callback finds its own connection through the user
// data pointer. The value initialisation leaves the callbacks not listed here null, which ngtcp2
// takes as not wanted.
const ngtcp2_callbacks QUICConnection::kCallbacks = [] {
  ngtcp2_callbacks c{};
  c.client_initial = ngtcp2_crypto_client_initial_cb;
  c.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  c.encrypt = ngtcp2_crypto_encrypt_cb;
  c.decrypt = ngtcp2_crypto_decrypt_cb;
  c.hp_mask = ngtcp2_crypto_hp_mask_cb;
  c.recv_retry = ngtcp2_crypto_recv_retry_cb;
  c.update_key = ngtcp2_crypto_update_key_cb;
  c.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  c.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  c.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  c.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  c.rand = randomBytes;
  c.get_new_connection_id = newConnectionId;
  c.recv_stream_data = QUICConnectionCallbacks::recvStreamData;
  c.acked_stream_data_offset = QUICConnectionCallbacks::acked;
  c.stream_close = QUICConnectionCallbacks::streamClose;
  c.stream_reset = QUICConnectionCallbacks::streamReset;
  c.stream_stop_sending = QUICConnectionCallbacks::stopSending;
  c.extend_max_stream_data = QUICConnectionCallbacks::extendMaxStreamData;
  c.recv_rx_key = QUICConnectionCallbacks::recvRxKey;
  c.handshake_completed = QUICConnectionCallbacks::handshakeCompleted;
  return c;
}();

QUICConnection::QUICConnection(socks5::Association& path, const socks5::IPEndpoint& remote, QUICStreamHandler& handler)
    : path_(path), remote_(remote), handler_(handler) {}

QUICConnection::~QUICConnection() {
  // This body runs before the members are destroyed, so the TLS session is still alive while
  // ngtcp2 frees its state. Nothing is sent to the peer here; a caller who wants a close on the
  // wire calls close() first.
  if (conn_) ngtcp2_conn_del(conn_);
}

// Lets the TLS side reach the ngtcp2 connection from inside its own callbacks. The pointer is read
// at each call, so it follows conn_.
ngtcp2_conn* QUICConnection::connFromRef(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QUICConnection*>(ref->user_data)->conn_;
}

Result<std::unique_ptr<QUICConnection>> QUICConnection::dial(const Context& ctx, socks5::Association& path,
                                                             const socks5::IPEndpoint& remote, const QUICTLSConfig& tls,
                                                             const QUICSettings& settings, QUICStreamHandler& handler) {
  // The object lives on the heap because ngtcp2 and the TLS session both keep its raw address,
  // which must not change. On an early return the unique_ptr cleans up whatever was built so far.
  std::unique_ptr<QUICConnection> c(new QUICConnection(path, remote, handler));
  c->packetBuffer_.resize(kMaxQUICPayload);
  c->datagramBuffer_.resize(65535);
  auto session = QUICTLSSession::create(tls);
  if (!session) return fail(session.error());
  c->tls_ = std::move(*session);
  auto local = path.localAddress();
  if (!local) return fail(local.error());
  c->localAddr_ = *local;
  c->remoteAddr_ = remote.toSocketAddress(remote.isIPv4 ? AF_INET : AF_INET6);
  // ngPath_ only points into localAddr_ and remoteAddr_, so both must be filled first and stay
  // unchanged while the path is in use.
  c->ngPath_.local = {reinterpret_cast<ngtcp2_sockaddr*>(c->localAddr_.get()), c->localAddr_.length};
  c->ngPath_.remote = {reinterpret_cast<ngtcp2_sockaddr*>(c->remoteAddr_.get()), c->remoteAddr_.length};

  ngtcp2_cid dcid{}, scid{};
  // QUIC version 1 allows connection IDs of up to 20 bytes and asks for at least 8 in the client's
  // first destination ID; 18 and 17 keep within both.
  dcid.datalen = 18;
  scid.datalen = 17;
  gnutls_rnd(GNUTLS_RND_RANDOM, dcid.data, dcid.datalen);
  gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);

  ngtcp2_settings s;
  ngtcp2_settings_default(&s);
  s.initial_ts = now();
  // ngtcp2's handshake_timeout caps the whole handshake; the connection
  // time-out is an idle limit instead (run() keeps it), so that a handshake
  // slowed by a desynchronising proxy but still progressing is not cut short.
  c->handshakeIdle_ = settings.handshakeIdleTimeout;
  // Each datagram gets a SOCKS5 header in front, so no path-MTU probing past the relay's budget.
  s.max_tx_udp_payload_size = kMaxQUICPayload;
  s.no_pmtud = 1;

  ngtcp2_transport_params p;
  ngtcp2_transport_params_default(&p);
  // Each stream starts with 1 MiB of receive credit and the whole connection with 4 MiB. A longer
  // response goes on only because extendCredit() raises both limits as data is consumed.
  p.initial_max_stream_data_bidi_local = 1 << 20;
  p.initial_max_stream_data_bidi_remote = 1 << 20;
  p.initial_max_stream_data_uni = 1 << 20;
  p.initial_max_data = 4 << 20;
  // The server may not open bidirectional streams; the request stream is opened by this side and
  // is not counted here.
  p.initial_max_streams_bidi = 0;
  p.initial_max_streams_uni = 3;  // the server's control and QPACK streams
  // A zero or negative setting falls back to the default, since a zero transport parameter would
  // switch the idle time-out off.
  auto idle = settings.maxIdleTimeout.count() > 0 ? settings.maxIdleTimeout
                                                  : std::chrono::nanoseconds(kDefaultQUICMaxIdleTimeout);
  p.max_idle_timeout = static_cast<ngtcp2_duration>(idle.count());
  p.max_udp_payload_size = kMaxQUICPayload;

  if (int rv = ngtcp2_conn_client_new(&c->conn_, &dcid, &scid, &c->ngPath_, NGTCP2_PROTO_VER_V1, &kCallbacks, &s, &p,
                                      nullptr, c.get());
      rv != 0) {
    // Keeps the destructor from deleting a connection that was never created.
    c->conn_ = nullptr;
    return fail(quicLibraryError("ngtcp2_conn_client_new", rv));
  }
  // Both directions must be linked before run(), because its first flush already produces the TLS
  // client hello: ngtcp2 needs the TLS handle, and the TLS session needs the way back to the
  // connection.
  ngtcp2_conn_set_tls_native_handle(c->conn_, c->tls_->native());
  c->tls_->attach(&QUICConnection::connFromRef, c.get());
  if (settings.keepAlivePeriod.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(c->conn_, static_cast<ngtcp2_duration>(settings.keepAlivePeriod.count()));
  }

  // The idle limit is counted from here until a first datagram arrives. Left at its default, the
  // time point would lie far in the past and the limit would expire at once.
  c->lastReceived_ = Clock::now();
  // run() tests the flag after a flush, so the client's last handshake packets have been handed to
  // the sending side before dial() returns.
  if (Error err = c->run(ctx, [&c] { return c->handshakeDone_; })) {
    c->close(NGTCP2_NO_ERROR);
    return fail(err);
  }
  return c;
}

Error QUICConnection::run(const Context& ctx, const std::function<bool()>& done) {
  const WakeOnCancel wakeup(ctx);
  if (!wakeup.event().valid()) return Error::system("eventfd", "", wakeup.event().creationErrno());
  for (;;) {
    if (Error err = flush()) return err;
    // Tested before cancellation, so an exchange that completed in the last pass counts as done
    // even if the context has just ended.
    if (done()) return {};
    if (ctx.cancelled()) return ctx.err();

    int timeout = pollTimeout(ngtcp2_conn_get_expiry(conn_));
    if (!handshakeDone_ && handshakeIdle_.count() > 0) {
      const auto idleEnd = lastReceived_ + handshakeIdle_;
      if (Clock::now() >= idleEnd) {
        closeSent_ = true;  // nobody is listening
        return ErrQUICHandshakeTimeout;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(idleEnd - Clock::now()).count();
      // The two limits cannot simply go through min(): a timeout of -1 would win and poll would
      // wait without end. With 40 ms to the ngtcp2 timer and 25 ms of idle time left, poll waits
      // 25 ms.
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    pollfd fds[3] = {
        {path_.fd(), POLLIN, 0}, {wakeup.event().fd(), POLLIN, 0}, {path_.controlFd(), POLLIN | POLLRDHUP, 0}};
    int ready = ::poll(fds, 3, timeout);
    if (ready < 0) {
      // Starting the pass again recomputes the time-outs, so a signal does not lengthen the wait.
      if (errno == EINTR) continue;
      return wrap("poll", Error::errnoText(errno));
    }
    // Cancellation comes first, then the loss of the relay, and only then waiting datagrams.
    if (fds[1].revents != 0) return ctx.err();
    // Nothing is ever sent on the control stream: any event there is its end,
    // the relay is gone.
    if (fds[2].revents != 0) {
      return Error::plain("quic: SOCKS5 UDP association closed by the proxy");
    }
    if (fds[0].revents != 0) {
      if (Error err = receive()) return err;
    }
    // Checked on every pass and not just when poll timed out, since steady incoming traffic would
    // otherwise hold the timers back.
    if (ngtcp2_conn_get_expiry(conn_) <= now()) {
      if (Error err = handleExpiry()) return err;
    }
  }
}

// Writes packets until ngtcp2 has nothing more to send. The handler is asked for stream data
// before each write, and ngtcp2 adds its own frames such as acknowledgements, so the loop also
// runs when no stream has data.
Error QUICConnection::flush() {
  std::vector<std::uint8_t>& packet = packetBuffer_;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  for (;;) {
    QUICOutgoing out;
    if (Error err = handler_.pullOutgoing(out)) {
      ngtcp2_ccerr reason;
      ngtcp2_ccerr_default(&reason);
      // The peer gets the handler's application code, while the caller gets the handler's error.
      ngtcp2_ccerr_set_application_error(&reason, handler_.failure().appErrorCode, nullptr, 0);
      sendClose(reason);
      return err;
    }
    // MORE lets data from several pulls share one packet. ngtcp2 then expects the next write to
    // continue in the same buffer, which is why the packet buffer is set up outside the loop.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (out.fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    ngtcp2_ssize accepted = -1;
    ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, packet.data(), packet.size(), &accepted, flags,
                                               out.streamId, out.vecs, out.count, now());
    if (n < 0) {
      switch (n) {
        case NGTCP2_ERR_STREAM_DATA_BLOCKED:
          // Nothing was taken from this stream. The handler has to stop offering it until its
          // credit grows, or the loop would get the same answer again.
          handler_.onBlocked(out.streamId);
          continue;
        case NGTCP2_ERR_STREAM_SHUT_WR:
          handler_.onShutWrite(out.streamId);
          continue;
        case NGTCP2_ERR_WRITE_MORE:
          // The data is in the packet, which still has room, so there is nothing to send yet. The
          // handler must advance by the accepted bytes before the next pull, or they would be
          // offered twice.
          if (Error err = handler_.onWritten(out.streamId, static_cast<std::size_t>(accepted))) return err;
          continue;
        default:
          return libraryFailure("ngtcp2_conn_writev_stream", static_cast<int>(n));
      }
    }
    // Here the packet is complete. accepted stays -1 if it took no stream data, while 0 is a real
    // result, such as an end of stream without bytes, and must be reported too.
    if (accepted >= 0 && out.streamId >= 0) {
      if (Error err = handler_.onWritten(out.streamId, static_cast<std::size_t>(accepted))) return err;
    }
    if (n == 0) {
      // Marks the end of the burst, from which ngtcp2 works out when pacing allows the next one.
      ngtcp2_conn_update_pkt_tx_time(conn_, now());
      return {};
    }
    if (Error err = send({packet.data(), static_cast<std::size_t>(n)})) return err;
  }
}

Error QUICConnection::send(std::span<const std::uint8_t> packet) {
  if (Error err = path_.sendTo(packet, remote_)) return err;
  ++sent_;
  return {};
}

Error QUICConnection::receive() {
  std::vector<std::uint8_t>& buffer = datagramBuffer_;
  // Drain what is waiting, one datagram per call, without ever blocking.
  for (int i = 0; i < 256; ++i) {
    pollfd waiting{path_.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0 || waiting.revents == 0) return {};
    auto datagram = path_.receive(buffer);
    if (!datagram) {
      // A malformed datagram is skipped; a failing socket ends the connection.
      if (datagram.error().sysErrno() != 0 || is(datagram.error(), ErrSocketClosed)) return datagram.error();
      continue;
    }
    // Only the target's datagrams belong to this connection's path.
    const auto* from = std::get_if<socks5::IPEndpoint>(&datagram->from);
    // Datagrams from elsewhere are dropped before lastReceived_ is updated, so they cannot keep a
    // silent handshake alive.
    if (from == nullptr || !sameEndpoint(*from, remote_)) continue;
    ++received_;
    lastReceived_ = Clock::now();
    ngtcp2_pkt_info pi{};
    // The handshake steps and the handler's stream callbacks run inside this call, so its result
    // can also stand for a failure of theirs.
    int rv = ngtcp2_conn_read_pkt(conn_, &ngPath_, &pi, buffer.data(), datagram->size, now());
    if (rv != 0) return libraryFailure("ngtcp2_conn_read_pkt", rv);
  }
  return {};
}

Error QUICConnection::handleExpiry() {
  // This only updates ngtcp2's state; packets that fall due, such as retransmissions, are written
  // by the flush that opens the next pass of run().
  int rv = ngtcp2_conn_handle_expiry(conn_, now());
  return rv == 0 ? Error{} : libraryFailure("ngtcp2_conn_handle_expiry", rv);
}

Error QUICConnection::libraryFailure(std::string_view call, int liberr) {
  ngtcp2_ccerr reason;
  ngtcp2_ccerr_default(&reason);
  switch (liberr) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING:
      return peerClosed(call);
    case NGTCP2_ERR_DROP_CONN:
      closeSent_ = true;  // ngtcp2 wants the connection dropped without a word
      return Error::plain(fmt::format("{}: connection dropped", call));
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
    case NGTCP2_ERR_IDLE_CLOSE:
      closeSent_ = true;  // nobody is listening
      return quicLibraryError(call, liberr);
    case NGTCP2_ERR_RECV_VERSION_NEGOTIATION:
      closeSent_ = true;
      return Error::plain(fmt::format("{}: the server supports no QUIC version in common", call));
    case NGTCP2_ERR_CRYPTO: {
      // The alert travels to the server as a CRYPTO_ERROR code and also helps to word the local
      // error.
      std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
      ngtcp2_ccerr_set_tls_alert(&reason, alert, nullptr, 0);
      sendClose(reason);
      // A refused certificate reads as under every HTTP version; any other
      // handshake fault names the call that ran the handshake.
      Error refusal = tls_->verificationRefusal();
      return refusal ? refusal : wrap(call, tls_->handshakeError(alert));
    }
    case NGTCP2_ERR_CALLBACK_FAILURE: {
      // The handler's own error says more than a general callback failure. If it recorded none,
      // the general close below is used.
      auto failure = handler_.failure();
      if (failure.err) {
        ngtcp2_ccerr_set_application_error(&reason, failure.appErrorCode, nullptr, 0);
        sendClose(reason);
        return failure.err;
      }
      break;
    }
    default:
      break;
  }
  ngtcp2_ccerr_set_liberr(&reason, liberr, nullptr, 0);
  sendClose(reason);
  return quicLibraryError(call, liberr);
}

// Application and transport codes overlap, so the type picks the table: 0x100 is H3_NO_ERROR from
// the application but a CRYPTO_ERROR with alert 0 from the transport. The reason phrase is not
// null-terminated and is read by its length.
Error QUICConnection::peerClosed(std::string_view call) const {
  const ngtcp2_ccerr* reason = ngtcp2_conn_get_ccerr(conn_);
  std::string why = reason->type == NGTCP2_CCERR_TYPE_APPLICATION ? http3ErrorName(reason->error_code)
                                                                  : quicTransportErrorName(reason->error_code);
  if (reason->reasonlen > 0) {
    why += fmt::format(": {}", std::string_view(reinterpret_cast<const char*>(reason->reason), reason->reasonlen));
  }
  return Error::plain(fmt::format("{}: connection closed by the server: {}", call, why));
}

void QUICConnection::sendClose(const ngtcp2_ccerr& reason) {
  if (closeSent_ || !conn_ || ngtcp2_conn_in_closing_period(conn_) || ngtcp2_conn_in_draining_period(conn_)) return;
  // Set before the attempt, so a close that cannot be written or sent is not tried again. A send
  // error is dropped, as the connection is ending anyway.
  closeSent_ = true;
  std::vector<std::uint8_t> packet(kMaxQUICPayload);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  ngtcp2_ssize n =
      ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, packet.data(), packet.size(), &reason, now());
  if (n > 0) (void)send({packet.data(), static_cast<std::size_t>(n)});
}

void QUICConnection::close(std::uint64_t appErrorCode) {
  ngtcp2_ccerr reason;
  ngtcp2_ccerr_default(&reason);
  ngtcp2_ccerr_set_application_error(&reason, appErrorCode, nullptr, 0);
  sendClose(reason);
}

void QUICConnection::extendCredit(std::int64_t streamId, std::uint64_t bytes) {
  // Both limits have to grow, since the smaller one stops the peer. After 16,384 consumed bytes
  // the initial limits become 1,064,960 for the stream and 4,210,688 for the connection; a later
  // flush announces them.
  ngtcp2_conn_extend_max_stream_offset(conn_, streamId, bytes);
  ngtcp2_conn_extend_max_offset(conn_, bytes);
}

}  // namespace quorlix::probe
