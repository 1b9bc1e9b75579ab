#pragma once
// How the worker pool sends one probe. Implementations are called from many
// worker threads at once and must be safe for that.
#include <string>

#include "core/context.hpp"
#include "probe/request_result.hpp"

namespace quorlix::socks5 {
class Dialer;
}

namespace quorlix::probe {

class RequestExecutor {
 public:
  virtual ~RequestExecutor() = default;

  // Sends one probe through the proxy copy behind `dialer` (only its proxy
  // address is used). Never fails as such: every failure is a result whose
  // Error is not empty. Cancelling ctx ends the probe in any phase.
  virtual RequestResult execute(const Context& ctx, const std::string& url, const std::string& method,
                                const std::string& httpVersion, const std::string& tlsVersion,
                                const socks5::Dialer& dialer) = 0;
};

}  // namespace quorlix::probe
