#pragma once
// The seam between the probe client and the protocol stacks under it: one
// request in, the response head and a streamed body out. The curl transport
// carries HTTP/1.1 and HTTP/2 (transport_curl), the QUIC transport HTTP/3
// (http3_*). A transport serves one probe: one roundTrip, then Close.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/header.hpp"
#include "probe/probe.hpp"
#include "probe/target_address.hpp"

namespace quorlix::socks5 {
class Dialer;
}

namespace quorlix::probe {

struct HTTPClientConfig;
struct TLSConfig;

// A network time-out of the protocol stack (QUIC handshake or idle time-out,
// for instance). Transports wrap it into such errors so that the client can
// report "Request timeout"; the text after it is the stack's own.
inline const Error ErrTimeout = Error::fixed("timeout");

struct Request {
  HTTPMethod method = HTTPMethod::Get;
  std::shared_ptr<const ProbeTarget> target;  // parsed once, shared by every probe to it
  Header headers;                             // canonical names; Host comes from the target
  std::optional<std::string> body;            // nullopt: no body and no Content-Length

  // The target's parts; the caller made the request only for a usable target.
  const TargetAddress& address() const { return *target->address; }
};

// The final response head (1xx interim heads are never passed on).
struct ResponseHead {
  int statusCode = 0;
  std::string proto;  // "HTTP/1.1", "HTTP/2.0" or "HTTP/3.0"
  Header headers;     // canonical names, values in arrival order
};

// What the receiver wants after a piece of the response.
enum class BodyAction { Continue, Stop };

// Receives one response. Body bytes are passed as they arrive after the
// transfer framing is removed and before any content decoding, and are not
// kept by the transport.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual BodyAction onHead(const ResponseHead& head) = 0;
  virtual BodyAction onBody(std::span<const std::uint8_t> data) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends req and feeds the response to sink, returning when the body has
  // ended, the sink asked to stop (no error then), or the exchange failed.
  // ctx's deadline is the overall time-out of the whole exchange; cancelling
  // ctx ends the exchange at once in any phase. An error returned before
  // onHead is a send error (connect, SOCKS5, TLS, QUIC, time-out); one after
  // it is a body read error. No thread of the transport outlives the call.
  virtual Error roundTrip(const Context& ctx, const Request& req, ResponseSink& sink) = 0;
  // Releases every connection; a second call does nothing.
  virtual Error close() = 0;
};

// The HTTP/3 transport: QUIC over the SOCKS5 UDP association of dialer (a
// plain local UDP socket when dialer is null), with the TLS settings and
// time-outs of config. A failure reads "create QUIC transport: " and its
// cause; the caller puts "HTTP client init failed: " in front.
Result<std::unique_ptr<Transport>> createHTTP3Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer);

}  // namespace quorlix::probe
