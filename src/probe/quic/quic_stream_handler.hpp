#pragma once
// What a QUIC connection asks of the application protocol above it (HTTP/3):
// data to send, and every stream event ngtcp2 reports. The connection calls
// these on its own thread, from inside ngtcp2's calls.
#include <cstddef>
#include <cstdint>
#include <span>

#include <ngtcp2/ngtcp2.h>

#include "core/error.hpp"

namespace quorlix::probe {

class QUICConnection;

struct QUICOutgoing {
  std::int64_t streamId = -1;  // -1: no stream data, only what QUIC itself has to send
  bool fin = false;
  ngtcp2_vec vecs[16]{};
  std::size_t count = 0;
};

class QUICStreamHandler {
 public:
  virtual ~QUICStreamHandler() = default;

  // The 1-RTT keys are in place: the application opens its streams here,
  // before any 1-RTT stream data is handed over. Returns false on failure.
  virtual bool onApplicationKeys(QUICConnection& connection) = 0;

  // The next stream data to send (leave streamId -1 for none).
  virtual Error pullOutgoing(QUICOutgoing& outgoing) = 0;
  // `bytes` of the pulled data went into packets (0 for a bare FIN).
  virtual Error onWritten(std::int64_t streamId, std::size_t bytes) = 0;
  virtual void onBlocked(std::int64_t streamId) = 0;
  virtual void onShutWrite(std::int64_t streamId) = 0;

  // ngtcp2 events; false makes the connection fail with failure().
  virtual bool onStreamData(std::int64_t streamId, bool fin, std::span<const std::uint8_t> data) = 0;
  virtual bool onAcked(std::int64_t streamId, std::uint64_t bytes) = 0;
  virtual bool onStreamClose(std::int64_t streamId, bool appErrorSet, std::uint64_t appErrorCode) = 0;
  virtual bool onStreamReset(std::int64_t streamId, std::uint64_t appErrorCode) = 0;
  virtual bool onStopSending(std::int64_t streamId, std::uint64_t appErrorCode) = 0;
  virtual bool onExtendMaxStreamData(std::int64_t streamId) = 0;

  struct Failure {
    Error err;
    std::uint64_t appErrorCode = 0;  // sent to the peer in CONNECTION_CLOSE
  };
  // Why the last event or pull failed.
  virtual Failure failure() const = 0;
};

}  // namespace quorlix::probe
