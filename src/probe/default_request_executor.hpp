#pragma once
// The real probe: builds its own client through the worker's proxy, sends
// one request, judges the response, and closes everything before it returns.
#include <string>

#include "core/run_options.hpp"
#include "probe/request_executor.hpp"

namespace quorlix::probe {

class DefaultRequestExecutor final : public RequestExecutor {
 public:
  explicit DefaultRequestExecutor(const ProbeSettings& settings) : settings_(settings) {}
  RequestResult execute(const Context& ctx, const std::string& url, HTTPMethod method, HTTPVersion httpVersion,
                        TLSVersion tlsVersion, const socks5::IPEndpoint& proxy) override;

 private:
  ProbeSettings settings_;
};

RequestResult doRequest(const Context& ctx, const std::string& url, HTTPMethod method, HTTPVersion httpVersion,
                        TLSVersion tlsVersion, const socks5::IPEndpoint& proxy, const ProbeSettings& settings);

// The result of a probe that got no response: status "000" and the error.
RequestResult createErrorResult(HTTPMethod method, HTTPVersion httpVersion, TLSVersion tlsVersion,
                                const std::string& url, const std::string& error);

}  // namespace quorlix::probe
