#include "probe/default_request_executor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "probe/http_client.hpp"
#include "probe/http_request.hpp"
#include "probe/response.hpp"
#include "socks5/dialer.hpp"

namespace quorlix::probe {

namespace {

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

RequestResult createErrorResult(const std::string& method, const std::string& httpVersion,
                                const std::string& tlsVersion, const std::string& url, const std::string& error) {
  RequestResult r;
  r.statusCode = kNoResponseStatus;
  r.method = method;
  r.httpVersion = httpVersion;
  r.tlsVersion = tlsVersion;
  r.url = url;
  r.error = error;
  return r;
}

RequestResult doRequest(const Context& ctx, const std::string& url, const std::string& method,
                        const std::string& httpVersion, const std::string& tlsVersion, const socks5::Dialer& dialer,
                        const ProbeSettings& settings) {
  if (httpVersion == "3" && tlsVersion == "1.2") {
    return createErrorResult(method, httpVersion, tlsVersion, url, "HTTP/3 does not support TLS 1.2");
  }
  const std::string m = upper(method);
  auto baseURL = getBaseURL(url);
  if (!baseURL) {
    return createErrorResult(m, httpVersion, tlsVersion, url,
                             fmt::format("getBaseURL error: {}", baseURL.error().message()));
  }
  auto client = createCustomHTTPClient(dialer, httpVersion, tlsVersion, settings);
  if (!client) {
    return createErrorResult(m, httpVersion, tlsVersion, url, fmt::format("client init: {}", client.error().message()));
  }
  // The client is closed on every way out by its destructor: a close error
  // would not change the probe's verdict, so nobody reads it.
  auto req = createHTTPRequest(m, url, *baseURL);
  if (!req) {
    return createErrorResult(m, httpVersion, tlsVersion, url,
                             fmt::format("request creation: {}", req.error().message()));
  }
  auto resp = (*client)->send(ctx, *req);
  if (!resp) return createErrorResult(m, httpVersion, tlsVersion, url, resp.error().message());
  return processResponse(*resp, m, httpVersion, tlsVersion, url);
}

RequestResult DefaultRequestExecutor::execute(const Context& ctx, const std::string& url, const std::string& method,
                                              const std::string& httpVersion, const std::string& tlsVersion,
                                              const socks5::Dialer& dialer) {
  return doRequest(ctx, url, method, httpVersion, tlsVersion, dialer, settings_);
}

}  // namespace quorlix::probe
