#pragma once
// The real probe: builds its own client through the worker's proxy, sends
// one request, judges the response, and closes everything before it returns.
#include <string>

#include "probe/probe_settings.hpp"
#include "probe/request_executor.hpp"

namespace quorlix::probe {

class DefaultRequestExecutor final : public RequestExecutor {
 public:
  explicit DefaultRequestExecutor(ProbeSettings settings) : settings_(settings) {}
  RequestResult execute(const Context& ctx, const std::string& url, const std::string& method,
                        const std::string& httpVersion, const std::string& tlsVersion,
                        const socks5::Dialer& dialer) override;

 private:
  ProbeSettings settings_;
};

RequestResult doRequest(const Context& ctx, const std::string& url, const std::string& method,
                        const std::string& httpVersion, const std::string& tlsVersion, const socks5::Dialer& dialer,
                        const ProbeSettings& settings);

// The result of a probe that got no response: status "000" and the error.
RequestResult createErrorResult(const std::string& method, const std::string& httpVersion,
                                const std::string& tlsVersion, const std::string& url, const std::string& error);

}  // namespace quorlix::probe
