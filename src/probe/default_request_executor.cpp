/*
 * Runs one probe from request to judged outcome. runProbe builds the request, a deadline and a
 * BodyCounter, and exchange() picks the protocol stack that feeds the counter. What comes back is
 * sorted in a fixed order: a thrown fault, a failed set-up, no response head, then a response to
 * judge. The first three become a Failure whose class classOf reads from the error.
 */
#include "probe/default_request_executor.hpp"

#include <exception>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/target_url.hpp"
#include "probe/certificate_verifier.hpp"
#include "probe/exchange.hpp"
#include "probe/http_request.hpp"
#include "probe/probe.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/redirect_site.hpp"
#include "probe/response.hpp"
#include "probe/tls_config.hpp"
#include "socks5/association.hpp"
#include "socks5/errors.hpp"

namespace quorlix::probe {
namespace {

// The text of a fault caught around the exchange, for its "panic in Do: ..." error.
std::string faultText(const std::exception_ptr& fault) {
  try {
    // Rethrowing is how the exception's type is reached again from the pointer.
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown fault";
  }
}

// Runs the exchange of the probe's HTTP version under ctx (the probe's
// deadline) and counts the response into counter. The association of an
// HTTP/3 probe is made first, under the run's cancellation only: failing it
// is not a send error, and its error comes back in init.
Error exchange(const Context& run, const Context& ctx, const Probe& probe, const Request& req,
               const ProbeSettings& settings, BodyCounter& counter, Error& init) {
  const TLSConfig tls = tlsConfigFor(probe.kind.tlsVersion, settings.certificates);
  if (probe.kind.httpVersion != HTTPVersion::HTTP3) {
    return curlExchange(ctx, probe, req, tls, settings.connectionTimeout, counter);
  }
#ifdef QUORLIX_HTTP3
  auto association = socks5::Association::open(run, probe.proxy, settings.connectionTimeout);
  if (!association) {
    // Set-up failures leave through init with an empty return value, so runProbe can word them
    // apart from send errors.
    init = wrap("create QUIC transport", wrap("dial packet context", association.error()));
    return {};
  }
  return http3Exchange(ctx, *association, req, tls, settings.connectionTimeout, counter);
#else
  (void)run;
  init = Error::plain("HTTP/3 is not available in this build");
  return {};
#endif
}

}  // namespace

FailureClass classOf(const Error& err) {
  // The first match wins where an error carries several classes: one that is both ErrTimeout and
  // socks5::ErrProxyConnection counts as Timeout, not ProxyUnreachable.
  if (is(err, ErrTimeout)) return FailureClass::Timeout;
  if (is(err, ErrCertificateDomainMismatch)) return FailureClass::CertificateDomain;
  if (is(err, ErrCertificateRefused)) return FailureClass::Certificate;
  if (is(err, socks5::ErrProxyConnection)) return FailureClass::ProxyUnreachable;
  if (socks5::Socks5ReplyError::from(err)) return FailureClass::ProxyRefused;
  if (is(err, ErrContextCanceled)) return FailureClass::Cancelled;
  return FailureClass::Other;
}

ProbeOutcome failedProbe(const ProbeKind& kind, const std::string& url, FailureClass cls, std::string detail) {
  return ProbeOutcome{.kind = kind, .url = url, .result = Failure{.cls = cls, .detail = std::move(detail)}};
}

ProbeOutcome runProbe(const Context& ctx, const Probe& probe, const ProbeSettings& settings) {
  const TargetURL& target = *probe.target;
  auto fault = [&](const Error& err, std::string detail) {
    return failedProbe(probe.kind, target.url, classOf(err), std::move(detail));
  };
  const Request req = createHTTPRequest(probe.kind.method, probe.target);
  const Context bounded = ctx.withTimeout(settings.timeout);
  BodyCounter counter(probe.kind.method);
  Error init;
  Error err;
  try {
    err = exchange(ctx, bounded, probe, req, settings, counter, init);
  } catch (...) {
    // A caught exception brings no Error to classify, so an empty one stands in and the text
    // travels in the detail. A head received before the throw is not judged.
    return fault(Error{}, fmt::format("panic in Do: {}", faultText(std::current_exception())));
  }
  // Comes before the head test: after a failed set-up both err and the head are missing, and the
  // probe would otherwise be reported as "no response".
  if (init) return fault(init, fmt::format("client init: HTTP client init failed: {}", init.message()));
  if (!counter.headReceived()) {
    // The exchange may end without an error and without a head; that still has to be a failure.
    if (!err) err = Error::plain("no response");
    // Whatever phase the overall time-out cut, it is a time-out.
    const bool expired = !ctx.cancelled() && bounded.cancelled() && is(bounded.err(), ErrDeadlineExceeded);
    // Adds the time-out class that classOf looks for first. If the overall time-out ends a proxy
    // connect, the outcome is Timeout; if the run itself was cancelled, expired is false and err
    // keeps its own class.
    if (expired && !is(err, ErrTimeout)) err = detail(ErrTimeout, err);
    return fault(err, err.message());
  }
  Response resp;
  resp.statusCode = counter.head().statusCode;
  resp.proto = counter.head().proto;
  resp.headers = counter.head().headers;
  resp.body.received = counter.received();
  // Once a head has arrived, an error no longer fails the probe here: it goes along as the body's
  // read error, beside the bytes counted so far.
  resp.body.readError = std::move(err);
  ProbeOutcome result = processResponse(resp, probe.kind, target.url);
  // Takes the finished outcome by reference, so it has to follow processResponse.
  refuseRedirectToAnotherSite(result, target);
  return result;
}

ProbeOutcome DefaultRequestExecutor::execute(const Context& ctx, const Probe& probe) {
  return runProbe(ctx, probe, settings_);
}

}  // namespace quorlix::probe
