#pragma once
// The HTTP/3 client transport: each roundTrip dials one QUIC connection
// through the QUIC transport (createQUICDialFunc), sends the request on it,
// streams the response to the sink and closes the connection with
// H3_NO_ERROR. createHTTP3Client (transport.hpp) builds it.
#include <memory>
#include <string>

#include "probe/quic/quic_settings.hpp"
#include "probe/quic/quic_tls.hpp"
#include "probe/quic/quic_transport.hpp"
#include "probe/transport.hpp"

namespace quorlix::probe {

class HTTP3Transport final : public Transport {
 public:
  HTTP3Transport(std::shared_ptr<QUICTransport> quic, QUICTLSConfig tls, QUICSettings settings);
  ~HTTP3Transport() override;

  Error roundTrip(const Context& ctx, const Request& req, ResponseSink& sink) override;
  // QUICTransportCloser's Close: ends connections in use, releases the path.
  Error close() override;

  // Datagrams of the last exchange, each way through the transport's path.
  std::uint64_t lastDatagramsSent() const { return lastSent_; }
  std::uint64_t lastDatagramsReceived() const { return lastReceived_; }

 private:
  QUICDialFunc dial_;
  QUICTransportCloser closer_;
  QUICTLSConfig tls_;
  QUICSettings settings_;
  std::uint64_t lastSent_ = 0;
  std::uint64_t lastReceived_ = 0;
};

// The keep-alive period of every HTTP/3 client.
inline constexpr std::chrono::seconds kQUICKeepAlivePeriod{10};

}  // namespace quorlix::probe
