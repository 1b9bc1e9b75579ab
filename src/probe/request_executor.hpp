#pragma once
// How the worker pool sends one probe. Implementations are called from many
// worker threads at once and must be safe for that.
#include <string>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "probe/request_result.hpp"
#include "socks5/address.hpp"

namespace quorlix::probe {

class RequestExecutor {
 public:
  virtual ~RequestExecutor() = default;

  // Sends one probe through the SOCKS5 proxy at `proxy` (a proxy copy's
  // port). Never fails as such: every failure is a result whose Error is not
  // empty. Cancelling ctx ends the probe in any phase.
  virtual RequestResult execute(const Context& ctx, const std::string& url, HTTPMethod method, HTTPVersion httpVersion,
                                TLSVersion tlsVersion, const socks5::IPEndpoint& proxy) = 0;
};

}  // namespace quorlix::probe
