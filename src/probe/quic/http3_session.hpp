#pragma once
// One HTTP/3 request and its response (nghttp3) on top of a QUIC connection.
// The session is the connection's stream handler: it opens the control and
// QPACK streams once the 1-RTT keys are in place, puts the request on a new
// stream, and passes the response head and body to the sink as they arrive,
// extending QUIC flow control by every byte it consumed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nghttp3/nghttp3.h>

#include "core/error.hpp"
#include "probe/exchange.hpp"
#include "probe/quic/http3_data_frames.hpp"
#include "probe/quic/quic_stream_handler.hpp"

namespace quorlix::probe {

class HTTP3Session final : public QUICStreamHandler {
 public:
  explicit HTTP3Session(ResponseSink& sink) : sink_(sink) {}
  ~HTTP3Session() override;
  HTTP3Session(const HTTP3Session&) = delete;
  HTTP3Session& operator=(const HTTP3Session&) = delete;

  // Opens the request stream and queues the request; after the handshake.
  Error submit(const Request& req);
  // The exchange is over: the body ended, the sink asked to stop, or the
  // request stream closed.
  bool finished() const { return stopped_ || bodyEnded_ || streamClosed_; }
  bool headReceived() const { return headReceived_; }
  // Why the request stream ended before its response did; none otherwise.
  Error streamError() const;

  bool onApplicationKeys(QUICConnection& connection) override;
  Error pullOutgoing(QUICOutgoing& outgoing) override;
  Error onWritten(std::int64_t streamId, std::size_t bytes) override;
  void onBlocked(std::int64_t streamId) override;
  void onShutWrite(std::int64_t streamId) override;
  bool onStreamData(std::int64_t streamId, bool fin, std::span<const std::uint8_t> data) override;
  bool onAcked(std::int64_t streamId, std::uint64_t bytes) override;
  bool onStreamClose(std::int64_t streamId, bool appErrorSet, std::uint64_t appErrorCode) override;
  bool onStreamReset(std::int64_t streamId, std::uint64_t appErrorCode) override;
  bool onStopSending(std::int64_t streamId, std::uint64_t appErrorCode) override;
  bool onExtendMaxStreamData(std::int64_t streamId) override;
  Failure failure() const override { return failure_; }

 private:
  friend struct HTTP3SessionCallbacks;
  // Records the failure of the nghttp3 call `call` with liberr; always false.
  bool failWith(std::string_view call, int liberr);
  bool failWith(Error err, std::uint64_t appErrorCode);
  // Whether the response body, as its DATA frames carried it, broke the
  // announced Content-Length (longer, or ended short at fin).
  bool breaksAnnouncedLength(bool fin) const;

  ResponseSink& sink_;
  QUICConnection* connection_ = nullptr;
  nghttp3_conn* h3_ = nullptr;
  std::int64_t streamId_ = -1;
  std::optional<std::string> body_;  // kept until the session ends: nghttp3 sends from it
  bool headRequest_ = false;
  ResponseHead head_;
  bool headReceived_ = false;
  bool stopped_ = false;
  bool bodyEnded_ = false;
  bool streamClosed_ = false;
  HTTP3DataFrames frames_;      // the request stream's DATA payload as sent
  std::int64_t delivered_ = 0;  // body bytes nghttp3 passed on
  std::uint64_t closeCode_ = 0;
  Failure failure_;
};

}  // namespace quorlix::probe
