#pragma once
// The client one probe holds while it sends its one request: the transport,
// the client's own SOCKS5 Dialer, and the rewording of send errors into the
// short texts of the result files.
// Errors stay values here: the rewording is chosen by the error's class,
// never by its text, and keeps the original error as the cause.
#include <memory>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/http_client_config.hpp"
#include "probe/probe.hpp"
#include "probe/response.hpp"
#include "probe/tls_config.hpp"
#include "probe/transport.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {

class HTTPClient {
 public:
  HTTPClient(HTTPClientConfig config, std::unique_ptr<socks5::Dialer> dialer, std::unique_ptr<Transport> transport);
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends req under ctx and the overall time-out and gives the response with
  // its body already streamed past and counted, or the reworded send error.
  // No exception escapes: a fault becomes the error "panic in Do: <what>",
  // the words the result files have always used for it.
  Result<Response> send(const Context& ctx, const Request& req);
  // Releases the transport and the Dialer; the destructor does it too.
  Error close();

 private:
  Result<Response> exchange(const Context& ctx, const Request& req);

  HTTPClientConfig config_;
  std::unique_ptr<socks5::Dialer> dialer_;
  std::unique_ptr<Transport> closer_;
};

// The send error in the words of the result files: "Request timeout" for a
// time-out (ErrTimeout), "Certificate domain mismatch" for a certificate that
// does not name the host (ErrCertificateDomainMismatch), both with err as
// their cause; any other error is err itself.
Error wrapHTTPError(const Error& err);

Result<std::unique_ptr<HTTPClient>> newHTTPClient(const HTTPClientConfig* config);
// The time-outs must be positive, the overall one first.
Error validateHTTPConfig(const HTTPClientConfig& config);
// The client's own Dialer for the proxy endpoint; nullptr (and no error)
// for direct connections.
std::unique_ptr<socks5::Dialer> createDialer(const HTTPClientConfig& config);
Result<std::unique_ptr<Transport>> createHTTPClient(const HTTPClientConfig& config, const TLSConfig& tls,
                                                    socks5::Dialer* dialer);
Result<std::unique_ptr<Transport>> createHTTP1Client(const HTTPClientConfig& config, const TLSConfig& tls,
                                                     socks5::Dialer* dialer);
// The probe path's client: through the probe's proxy copy, over its versions,
// with the run's probe settings; never follows redirects.
Result<std::unique_ptr<HTTPClient>> createCustomHTTPClient(const Probe& probe, const ProbeSettings& settings);

}  // namespace quorlix::probe
