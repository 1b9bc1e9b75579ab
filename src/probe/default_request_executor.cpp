#include "probe/default_request_executor.hpp"

#include <string>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "probe/http_client.hpp"
#include "probe/http_request.hpp"
#include "probe/probe.hpp"
#include "probe/probe_kind.hpp"
#include "probe/redirect_site.hpp"
#include "probe/request_result.hpp"
#include "probe/response.hpp"
#include "probe/transport.hpp"

namespace quorlix::probe {

RequestResult createErrorResult(const ProbeKind& kind, const std::string& url, const std::string& error) {
  RequestResult r;
  r.kind = kind;
  r.url = url;
  r.error = error;
  return r;
}

RequestResult doRequest(const Context& ctx, const Probe& probe, const ProbeSettings& settings) {
  const ProbeTarget& target = *probe.target;
  auto fault = [&](const std::string& error) { return createErrorResult(probe.kind, target.url, error); };
  if (!isValidVersionPair(probe.kind.httpVersion, probe.kind.tlsVersion)) {
    return fault("HTTP/3 does not support TLS 1.2");
  }
  if (!target.address) return fault(fmt::format("getBaseURL error: {}", target.address.error().message()));
  auto client = createCustomHTTPClient(probe, settings);
  if (!client) return fault(fmt::format("client init: {}", client.error().message()));
  // The client is closed on every way out by its destructor: a close error
  // would not change the probe's verdict, so nobody reads it.
  const Request req = createHTTPRequest(probe.kind.method, probe.target);
  auto resp = (*client)->send(ctx, req);
  if (!resp) return fault(resp.error().message());
  RequestResult result = processResponse(*resp, probe.kind, target.url);
  refuseRedirectToAnotherSite(result, *target.address);
  return result;
}

RequestResult DefaultRequestExecutor::execute(const Context& ctx, const Probe& probe) {
  return doRequest(ctx, probe, settings_);
}

}  // namespace quorlix::probe
