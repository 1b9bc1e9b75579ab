#include "probe/default_request_executor.hpp"

#include <string>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "probe/http_client.hpp"
#include "probe/http_request.hpp"
#include "probe/request_result.hpp"
#include "probe/response.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

RequestResult createErrorResult(HTTPMethod method, HTTPVersion httpVersion, TLSVersion tlsVersion,
                                const std::string& url, const std::string& error) {
  RequestResult r;
  r.statusCode = kNoResponseStatus;
  r.method = methodName(method);
  r.httpVersion = versionName(httpVersion);
  r.tlsVersion = versionName(tlsVersion);
  r.url = url;
  r.error = error;
  return r;
}

RequestResult doRequest(const Context& ctx, const std::string& url, HTTPMethod method, HTTPVersion httpVersion,
                        TLSVersion tlsVersion, const socks5::IPEndpoint& proxy, const ProbeSettings& settings) {
  auto fault = [&](const std::string& error) { return createErrorResult(method, httpVersion, tlsVersion, url, error); };
  if (!isValidVersionPair(httpVersion, tlsVersion)) return fault("HTTP/3 does not support TLS 1.2");
  const std::string m(methodName(method));
  auto baseURL = getBaseURL(url);
  if (!baseURL) return fault(fmt::format("getBaseURL error: {}", baseURL.error().message()));
  auto client = createCustomHTTPClient(proxy, httpVersion, tlsVersion, settings);
  if (!client) return fault(fmt::format("client init: {}", client.error().message()));
  // The client is closed on every way out by its destructor: a close error
  // would not change the probe's verdict, so nobody reads it.
  auto req = createHTTPRequest(m, url, *baseURL);
  if (!req) return fault(fmt::format("request creation: {}", req.error().message()));
  auto resp = (*client)->send(ctx, *req);
  if (!resp) return fault(resp.error().message());
  return processResponse(*resp, m, std::string(versionName(httpVersion)), std::string(versionName(tlsVersion)), url);
}

RequestResult DefaultRequestExecutor::execute(const Context& ctx, const std::string& url, HTTPMethod method,
                                              HTTPVersion httpVersion, TLSVersion tlsVersion,
                                              const socks5::IPEndpoint& proxy) {
  return doRequest(ctx, url, method, httpVersion, tlsVersion, proxy, settings_);
}

}  // namespace quorlix::probe
