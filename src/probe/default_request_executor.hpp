#pragma once
// The real probe: builds its own client through the probe's proxy copy, sends
// one request, judges the response, and closes everything before it returns.
#include <string>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "probe/probe.hpp"
#include "probe/request_executor.hpp"
#include "probe/request_result.hpp"

namespace quorlix::probe {

class DefaultRequestExecutor final : public RequestExecutor {
 public:
  explicit DefaultRequestExecutor(const ProbeSettings& settings) : settings_(settings) {}
  RequestResult execute(const Context& ctx, const Probe& probe) override;

 private:
  ProbeSettings settings_;
};

RequestResult doRequest(const Context& ctx, const Probe& probe, const ProbeSettings& settings);

// The result of a probe that got no response: no status and the error.
RequestResult createErrorResult(const ProbeKind& kind, const std::string& url, const std::string& error);

}  // namespace quorlix::probe
