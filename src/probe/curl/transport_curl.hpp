#pragma once
// HTTP/1.1 and HTTP/2 over libcurl. Every connection is a SOCKS5 CONNECT
// stream from our own Dialer, handed to curl as an already connected socket;
// curl never resolves the target (the proxy does) and runs TLS over the
// stream itself. One easy handle per exchange, driven by a multi handle so
// that cancellation can wake it at any point.
#include <atomic>
#include <chrono>
#include <memory>

#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {

struct CurlTransportOptions {
  TLSConfig tls;
  bool attemptHTTP2 = false;  // ALPN h2, http/1.1 over TLS; HTTP/1.1 in the clear
  // Streams come from here; without one curl connects directly with
  // connectTimeout and a 30-second TCP keep-alive.
  socks5::Dialer* dialer = nullptr;
  std::chrono::nanoseconds connectTimeout{0};
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlTransportOptions options);
  Error roundTrip(const Context& ctx, const Request& req, ResponseSink& sink) override;
  // Nothing stays open between exchanges, so closing only refuses later use.
  Error close() override;

 private:
  CurlTransportOptions options_;
  std::atomic<bool> closed_{false};
};

}  // namespace quorlix::probe
