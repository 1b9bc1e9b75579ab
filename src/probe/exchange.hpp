#pragma once
// One exchange of a probe: one request in, the response head and a streamed
// body out. curl carries HTTP/1.1 and HTTP/2 (curl/curl_exchange), ngtcp2 and
// nghttp3 HTTP/3 (quic/http3_exchange). Each is a function that builds its
// connection on its own stack and releases everything before it returns.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "probe/header.hpp"
#include "probe/probe.hpp"
#include "probe/tls_config.hpp"

namespace quorlix::socks5 {
class Association;
}

namespace quorlix::probe {

// A network time-out of the protocol stack (QUIC handshake or idle time-out,
// for instance). Transports wrap it into such errors so that the client can
// report "Request timeout"; the text after it is the stack's own.
inline const Error ErrTimeout = Error::fixed("timeout");

struct Request {
  HTTPMethod method = HTTPMethod::Get;
  std::shared_ptr<const TargetURL> target;  // parsed once, shared by every probe to it
  Header headers;                           // canonical names; Host comes from the target
  std::optional<std::string> body;          // nullopt: no body and no Content-Length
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

// Every exchange below sends req and feeds the response to sink, returning
// when the body has ended, the sink asked to stop (no error then), or the
// exchange failed. ctx's deadline is the overall time-out of the whole
// exchange; cancelling ctx ends it at once in any phase. An error returned
// before onHead is a send error (connect, SOCKS5, TLS, QUIC, time-out); one
// after it is a body read error. No thread outlives the call.

// HTTP/1.1, or HTTP/2 by ALPN for an HTTP/2 probe, through a CONNECT tunnel
// of the probe's proxy copy to its destination: curl runs TLS over the
// tunnel and never resolves the target (the proxy does).
Error curlExchange(const Context& ctx, const Probe& probe, const Request& req, const TLSConfig& tls,
                   std::chrono::nanoseconds connectTimeout, ResponseSink& sink);

// HTTP/3 over QUIC through the SOCKS5 UDP association: the target's name is
// looked up here and the proxy sees only its address. connectTimeout is the
// handshake's idle time-out.
Error http3Exchange(const Context& ctx, socks5::Association& association, const Request& req, const TLSConfig& tls,
                    std::chrono::nanoseconds connectTimeout, ResponseSink& sink);

}  // namespace quorlix::probe
