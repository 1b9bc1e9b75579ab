/*
 * Carries one HTTP/3 request by joining ngtcp2's streams to nghttp3's protocol state.
 * onApplicationKeys creates the nghttp3 connection and must succeed before submit opens the
 * request stream; outgoing bytes then leave through pullOutgoing and received ones enter through
 * onStreamData. nghttp3 reports back through HTTP3SessionCallbacks, which fill head_, hand head
 * and body to sink_ and set the flags streamError reads. A failure is kept in failure_ with an
 * application error code. While h3_ is null, the stream hooks do nothing.
 */
#include "probe/quic/http3_session.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nghttp3/nghttp3.h>
#include <ngtcp2/ngtcp2.h>

#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/text.hpp"
#include "probe/exchange.hpp"
#include "probe/header.hpp"
#include "probe/quic/quic_connection.hpp"
#include "probe/quic/quic_errors.hpp"
#include "probe/quic/quic_stream_handler.hpp"
#include "probe/response.hpp"

namespace quorlix::probe {
namespace {

// The view borrows nghttp3's reference-counted buffer without taking a reference, so it must not
// be kept after the callback returns.
std::string_view view(const nghttp3_rcbuf* buffer) {
  nghttp3_vec v = nghttp3_rcbuf_get_buf(buffer);
  return {reinterpret_cast<const char*>(v.base), v.len};
}

// Fields that belong to one HTTP/1.1 connection; HTTP/3 forbids them. The
// host travels in :authority.
bool connectionSpecific(std::string_view name) {
  return name == "connection" || name == "keep-alive" || name == "proxy-connection" || name == "transfer-encoding" ||
         name == "upgrade" || name == "host";
}

// nghttp3 before 1.0 (the static builds' when the archive serves no newer
// source) declares the name and value pointers without const; it only reads
// through them, and the cast fits both declarations.
std::uint8_t* fieldBytes(const std::string& text) {
  return const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(text.data()));
}

// With no flags set, nghttp3 copies name and value during the submit call, so the strings need to
// live only that long.
nghttp3_nv field(const std::string& name, const std::string& value) {
  return {fieldBytes(name), fieldBytes(value), name.size(), value.size(), NGHTTP3_NV_FLAG_NONE};
}

}  // namespace

// nghttp3 calls these from inside the nghttp3_conn_* calls made by HTTP3Session, so they run
// nested in its methods and may change its members midway. The user pointer is the session given
// to nghttp3_conn_client_new.
struct HTTP3SessionCallbacks {
  static HTTP3Session& session(void* user) { return *static_cast<HTTP3Session*>(user); }
  static bool ours(HTTP3Session& s, std::int64_t id) { return id == s.streamId_; }

  static int beginHeaders(nghttp3_conn*, std::int64_t id, void* user, void*) {
    auto& s = session(user);
    // Starts from an empty head each time, so when a 103 comes before the 200, none of the 103's
    // fields remain in the final response.
    if (ours(s, id)) s.head_ = ResponseHead{0, "HTTP/3.0", {}};
    return 0;
  }
  static int recvHeader(nghttp3_conn*, std::int64_t id, std::int32_t token, nghttp3_rcbuf* name, nghttp3_rcbuf* value,
                        std::uint8_t, void* user, void*) {
    auto& s = session(user);
    if (!ours(s, id)) return 0;
    std::string_view text = view(value);
    if (token == NGHTTP3_QPACK_TOKEN__STATUS) {
      // Text that does not parse as a number leaves the 0 set by beginHeaders.
      std::from_chars(text.data(), text.data() + text.size(), s.head_.statusCode);
    } else {
      // A repeated field adds another value under the same key instead of replacing the first.
      s.head_.headers[canonicalHeaderKey(view(name))].emplace_back(text);
    }
    return 0;
  }
  static int endHeaders(nghttp3_conn*, std::int64_t id, int, void* user, void*) {
    auto& s = session(user);
    // Interim 1xx heads are not the response.
    if (!ours(s, id) || s.headReceived_ || (s.head_.statusCode >= 100 && s.head_.statusCode < 200)) return 0;
    s.headReceived_ = true;
    // A response to HEAD has no body, whatever its Content-Length says.
    if (s.headRequest_) s.bodyEnded_ = true;
    // After a Stop here, recvData still counts and credits body bytes but no longer passes them to
    // the sink.
    if (s.sink_.onHead(s.head_) == BodyAction::Stop) s.stopped_ = true;
    return 0;
  }
  static int recvData(nghttp3_conn*, std::int64_t id, const std::uint8_t* data, std::size_t length, void* user, void*) {
    auto& s = session(user);
    // Body bytes are not in what nghttp3_conn_read_stream reports as consumed.
    s.connection_->extendCredit(id, length);
    // Counted even when the sink has stopped, because onStreamData uses the growth of this total
    // to tell which bytes nghttp3 has already handed over.
    if (ours(s, id)) s.delivered_ += static_cast<std::int64_t>(length);
    if (ours(s, id) && s.headReceived_ && !s.stopped_ && s.sink_.onBody({data, length}) == BodyAction::Stop) {
      s.stopped_ = true;
    }
    return 0;
  }
  // Bytes that nghttp3 held back, as when a header block waits for QPACK entries, are credited
  // here once processed; they were missing from the read call's count.
  static int deferredConsume(nghttp3_conn*, std::int64_t id, std::size_t consumed, void* user, void*) {
    session(user).connection_->extendCredit(id, consumed);
    return 0;
  }
  static int endStream(nghttp3_conn*, std::int64_t id, void* user, void*) {
    auto& s = session(user);
    if (ours(s, id)) s.bodyEnded_ = true;
    return 0;
  }
  static int streamClose(nghttp3_conn*, std::int64_t id, std::uint64_t code, void* user, void*) {
    auto& s = session(user);
    if (ours(s, id)) {
      s.streamClosed_ = true;
      s.closeCode_ = code;
    }
    return 0;
  }
  static int stopSending(nghttp3_conn*, std::int64_t id, std::uint64_t code, void* user, void*) {
    auto& s = session(user);
    // nghttp3 only decides that the peer should stop sending; ngtcp2 owns the stream and has to
    // carry that out.
    int rv = ngtcp2_conn_shutdown_stream_read(s.connection_->native(), 0, id, code);
    if (rv == 0) return 0;
    s.failWith(quicLibraryError("ngtcp2_conn_shutdown_stream_read", rv), NGHTTP3_H3_INTERNAL_ERROR);
    return NGHTTP3_ERR_CALLBACK_FAILURE;
  }
  static int resetStream(nghttp3_conn*, std::int64_t id, std::uint64_t code, void* user, void*) {
    auto& s = session(user);
    int rv = ngtcp2_conn_shutdown_stream_write(s.connection_->native(), 0, id, code);
    if (rv == 0) return 0;
    // The cause is recorded before the callback fails, so the failWith that sees
    // NGHTTP3_ERR_CALLBACK_FAILURE keeps this text and code.
    s.failWith(quicLibraryError("ngtcp2_conn_shutdown_stream_write", rv), NGHTTP3_H3_INTERNAL_ERROR);
    return NGHTTP3_ERR_CALLBACK_FAILURE;
  }
  // Offers the whole body in a single piece and marks the end at once, so an empty body yields 0
  // pieces plus the end mark. The bytes are not copied: nghttp3 keeps pointing into body_ until
  // they are acknowledged, so body_ must stay unchanged until then.
  static nghttp3_ssize readBody(nghttp3_conn*, std::int64_t, nghttp3_vec* vec, std::size_t, std::uint32_t* flags,
                                void* user, void*) {
    auto& s = session(user);
    *flags |= NGHTTP3_DATA_FLAG_EOF;
    if (!s.body_ || s.body_->empty()) return 0;
    vec[0].base = reinterpret_cast<std::uint8_t*>(s.body_->data());
    vec[0].len = s.body_->size();
    return 1;
  }
};

HTTP3Session::~HTTP3Session() {
  if (h3_) nghttp3_conn_del(h3_);
}

bool HTTP3Session::failWith(std::string_view call, int liberr) {
  // A callback of ours that failed has already said why, naming its own call.
  if (liberr == NGHTTP3_ERR_CALLBACK_FAILURE && failure_.err) return false;
  Error err = liberr == NGHTTP3_ERR_MALFORMED_HTTP_MESSAGING
                  ? Error::plain(fmt::format("{}: malformed response (body length or fields against the rules)", call))
                  : http3LibraryError(call, liberr);
  return failWith(std::move(err), nghttp3_err_infer_quic_app_error_code(liberr));
}

// The result is always false, which lets the hooks write "rv == 0 || failWith(...)" and return it
// directly.
bool HTTP3Session::failWith(Error err, std::uint64_t appErrorCode) {
  failure_ = {std::move(err), appErrorCode};
  return false;
}

// A repeated call returns early, so the nghttp3 connection and its streams are set up only once.
// The server must allow three unidirectional streams: one for control and two for QPACK. Checking
// this first avoids opening some of them and then running out.
bool HTTP3Session::onApplicationKeys(QUICConnection& connection) {
  if (h3_) return true;
  connection_ = &connection;
  ngtcp2_conn* quic = connection.native();
  if (ngtcp2_conn_get_streams_uni_left(quic) < 3) {
    return failWith(Error::plain("http3: the server allows too few unidirectional streams"),
                    NGHTTP3_H3_GENERAL_PROTOCOL_ERROR);
  }
  nghttp3_callbacks callbacks{};
  callbacks.begin_headers = HTTP3SessionCallbacks::beginHeaders;
  callbacks.recv_header = HTTP3SessionCallbacks::recvHeader;
  callbacks.end_headers = HTTP3SessionCallbacks::endHeaders;
  callbacks.recv_data = HTTP3SessionCallbacks::recvData;
  callbacks.deferred_consume = HTTP3SessionCallbacks::deferredConsume;
  callbacks.end_stream = HTTP3SessionCallbacks::endStream;
  callbacks.stream_close = HTTP3SessionCallbacks::streamClose;
  callbacks.stop_sending = HTTP3SessionCallbacks::stopSending;
  callbacks.reset_stream = HTTP3SessionCallbacks::resetStream;
  nghttp3_settings settings;
  nghttp3_settings_default(&settings);
  if (int rv = nghttp3_conn_client_new(&h3_, &callbacks, &settings, nullptr, this); rv != 0) {
    // Keeps the destructor and the hooks from using a connection that was never created.
    h3_ = nullptr;
    return failWith("nghttp3_conn_client_new", rv);
  }
  std::int64_t control = -1, encoder = -1, decoder = -1;
  for (std::int64_t* stream : {&control, &encoder, &decoder}) {
    if (int rv = ngtcp2_conn_open_uni_stream(quic, stream, nullptr); rv != 0) {
      return failWith(quicLibraryError("ngtcp2_conn_open_uni_stream", rv), NGHTTP3_H3_INTERNAL_ERROR);
    }
  }
  if (int rv = nghttp3_conn_bind_control_stream(h3_, control); rv != 0) {
    return failWith("nghttp3_conn_bind_control_stream", rv);
  }
  if (int rv = nghttp3_conn_bind_qpack_streams(h3_, encoder, decoder); rv != 0) {
    return failWith("nghttp3_conn_bind_qpack_streams", rv);
  }
  return true;
}

// Opens the request stream and queues the head and body in nghttp3; nothing is sent here, as the
// bytes come out later through pullOutgoing.
Error HTTP3Session::submit(const Request& req) {
  if (!h3_) return Error::plain("http3: connection not ready");
  if (int rv = ngtcp2_conn_open_bidi_stream(connection_->native(), &streamId_, nullptr); rv != 0) {
    return quicLibraryError("ngtcp2_conn_open_bidi_stream", rv);
  }
  // Names and values stay here until nghttp3 has copied them.
  std::vector<std::pair<std::string, std::string>> fields = {{":method", std::string(methodName(req.method))},
                                                             {":scheme", "https"},
                                                             {":authority", req.target->hostField},
                                                             {":path", req.target->path}};
  // The pseudo-header fields already stand first, as HTTP/3 requires. Regular names must be lower
  // case, so "User-Agent" becomes "user-agent", and the "Connection" set by setCommonHeaders is
  // dropped.
  for (const auto& [name, values] : req.headers) {
    std::string small = toLowerAscii(name);
    if (connectionSpecific(small)) continue;
    for (const auto& value : values) fields.emplace_back(small, value);
  }
  // Copied into the session because readBody runs after submit has returned, when req may be gone.
  body_ = req.body;
  headRequest_ = req.method == HTTPMethod::Head;
  if (body_ && !req.headers.contains("Content-Length"))
    fields.emplace_back("content-length", std::to_string(body_->size()));
  // The entries point into the strings of fields, so fields must not grow or change from here
  // until the submit call returns.
  std::vector<nghttp3_nv> nva;
  nva.reserve(fields.size());
  for (const auto& [name, value] : fields) nva.push_back(field(name, value));

  nghttp3_data_reader reader{HTTP3SessionCallbacks::readBody};
  // Without a reader, nghttp3 ends the stream right after the headers.
  if (int rv = nghttp3_conn_submit_request(h3_, streamId_, nva.data(), nva.size(), body_ ? &reader : nullptr, nullptr);
      rv != 0) {
    return http3LibraryError("nghttp3_conn_submit_request", rv);
  }
  return {};
}

// Reports a request stream that closed too early. A sink that stopped or a body that ended counts
// as complete, whatever the close code; a stream still open is no error either.
Error HTTP3Session::streamError() const {
  if (stopped_ || bodyEnded_ || !streamClosed_) return {};
  const char* when = headReceived_ ? "before the body ended" : "before the response";
  return Error::plain(
      fmt::format("http3: request stream closed by the server {}: {}", when, http3ErrorName(closeCode_)));
}

Error HTTP3Session::pullOutgoing(QUICOutgoing& outgoing) {
  outgoing = QUICOutgoing{};
  // Pull only while the connection may carry more: nghttp3 counts what it
  // hands out as sent only through onWritten.
  if (!h3_ || ngtcp2_conn_get_max_data_left(connection_->native()) == 0) return {};
  int fin = 0;
  // A count of 0 can still carry a stream end, and a stream id of -1 means there is nothing to
  // send. The cast relies on the elements of vecs having the layout of nghttp3_vec, a pointer
  // followed by a length.
  nghttp3_ssize count = nghttp3_conn_writev_stream(
      h3_, &outgoing.streamId, &fin, reinterpret_cast<nghttp3_vec*>(outgoing.vecs), std::size(outgoing.vecs));
  if (count < 0) {
    failWith("nghttp3_conn_writev_stream", static_cast<int>(count));
    return failure_.err;
  }
  outgoing.count = static_cast<std::size_t>(count);
  outgoing.fin = fin != 0;
  return {};
}

// Moves nghttp3 past what was really sent; without it, the next pullOutgoing would offer the same
// bytes again. A count of 0 is passed on too, since nghttp3 needs it to note an end sent without
// data.
Error HTTP3Session::onWritten(std::int64_t streamId, std::size_t bytes) {
  if (!h3_ || streamId < 0) return {};
  if (int rv = nghttp3_conn_add_write_offset(h3_, streamId, bytes); rv != 0) {
    failWith("nghttp3_conn_add_write_offset", rv);
    return failure_.err;
  }
  return {};
}

// Makes nghttp3 skip a stream that flow control is holding up, so that others can be written,
// until onExtendMaxStreamData releases it.
void HTTP3Session::onBlocked(std::int64_t streamId) {
  if (h3_) nghttp3_conn_block_stream(h3_, streamId);
}

void HTTP3Session::onShutWrite(std::int64_t streamId) {
  if (h3_) nghttp3_conn_shutdown_stream_write(h3_, streamId);
}

// Too many bytes break the length at once, too few only when the stream ends. With 5 announced, a
// total of 7 is a breach at any time, while 3 is one only with fin.
bool HTTP3Session::breaksAnnouncedLength(bool fin) const {
  if (!headReceived_) return false;
  const AnnouncedLength length = announcedLength(head_.headers);
  if (!length.value) return false;
  return frames_.total() > *length.value || (fin && frames_.total() < *length.value);
}

bool HTTP3Session::onStreamData(std::int64_t streamId, bool fin, std::span<const std::uint8_t> data) {
  if (!h3_) return true;
  const bool ours = streamId == streamId_;
  std::vector<std::span<const std::uint8_t>> body;
  // Runs before nghttp3 sees the data, so the total already includes this chunk if nghttp3 refuses
  // it.
  if (ours) body = frames_.feed(data);
  const std::int64_t deliveredBefore = delivered_;
  nghttp3_ssize consumed = nghttp3_conn_read_stream(h3_, streamId, data.data(), data.size(), fin ? 1 : 0);
  if (consumed < 0) {
    // What a server sends after a response that is already complete (a body
    // after a HEAD response, say) does not undo that response: the
    // connection is closed next anyway.
    if (finished()) return true;
    // nghttp3 refuses a body that breaks its Content-Length. The head has
    // arrived, so the body ends here and the evaluation judges its length,
    // as over HTTP/1.1: the refused bytes are passed on first.
    if (ours && breaksAnnouncedLength(fin)) {
      // Bytes that recvData counted during the failed call must not reach the sink twice. With
      // pieces of 4 and 6 bytes and 4 already delivered, skip starts at 4, the first piece is
      // dropped whole and the second goes out in full.
      std::int64_t skip = delivered_ - deliveredBefore;
      for (auto piece : body) {
        const auto size = static_cast<std::int64_t>(piece.size());
        const auto drop = static_cast<std::size_t>(std::min(skip, size));
        skip -= static_cast<std::int64_t>(drop);
        piece = piece.subspan(drop);
        if (!piece.empty() && !stopped_ && sink_.onBody(piece) == BodyAction::Stop) stopped_ = true;
      }
      bodyEnded_ = true;
      return true;
    }
    return failWith("nghttp3_conn_read_stream", static_cast<int>(consumed));
  }
  // Covers framing and header bytes only; recvData credits the body, so adding it here would count
  // it twice.
  connection_->extendCredit(streamId, static_cast<std::uint64_t>(consumed));
  return true;
}

// Acknowledged bytes let nghttp3 let go of outgoing data it still refers to, such as the request
// body in body_.
bool HTTP3Session::onAcked(std::int64_t streamId, std::uint64_t bytes) {
  if (!h3_) return true;
  int rv = nghttp3_conn_add_ack_offset(h3_, streamId, bytes);
  return rv == 0 || failWith("nghttp3_conn_add_ack_offset", rv);
}

bool HTTP3Session::onStreamClose(std::int64_t streamId, bool appErrorSet, std::uint64_t appErrorCode) {
  if (!h3_) return true;
  // A close without an application code is treated as a normal one. nghttp3 may not know the
  // stream, which is why NGHTTP3_ERR_STREAM_NOT_FOUND is accepted.
  int rv = nghttp3_conn_close_stream(h3_, streamId, appErrorSet ? appErrorCode : NGHTTP3_H3_NO_ERROR);
  return rv == 0 || rv == NGHTTP3_ERR_STREAM_NOT_FOUND || failWith("nghttp3_conn_close_stream", rv);
}

bool HTTP3Session::onStreamReset(std::int64_t streamId, std::uint64_t) {
  if (!h3_) return true;
  // After a reset no more data will arrive, so nghttp3 is told to stop expecting any on this
  // stream.
  int rv = nghttp3_conn_shutdown_stream_read(h3_, streamId);
  return rv == 0 || failWith("nghttp3_conn_shutdown_stream_read", rv);
}

bool HTTP3Session::onStopSending(std::int64_t streamId, std::uint64_t) {
  if (!h3_) return true;
  int rv = nghttp3_conn_shutdown_stream_read(h3_, streamId);
  return rv == 0 || failWith("nghttp3_conn_shutdown_stream_read", rv);
}

// Undoes onBlocked once the peer grants more room, so pullOutgoing can offer the stream's data
// again.
bool HTTP3Session::onExtendMaxStreamData(std::int64_t streamId) {
  if (!h3_) return true;
  int rv = nghttp3_conn_unblock_stream(h3_, streamId);
  return rv == 0 || failWith("nghttp3_conn_unblock_stream", rv);
}

}  // namespace quorlix::probe
