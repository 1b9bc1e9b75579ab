#pragma once
// The real probe: one exchange through the probe's proxy copy, built on the
// stack of runProbe and released before it returns, and the response judged.
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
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

// Sends one probe and judges its response. Never fails as such: every
// failure is a result whose error is not empty. The probe's kind must be a
// valid version pair (the plan holds no other).
RequestResult runProbe(const Context& ctx, const Probe& probe, const ProbeSettings& settings);

// A send error in the words of the result files: "Request timeout" for a
// time-out (ErrTimeout), "Certificate domain mismatch" for a certificate that
// does not name the host, both with err as their cause; any other error is
// err itself.
Error wordedSendError(const Error& err);

// The result of a probe that got no response: no status and the error.
RequestResult createErrorResult(const ProbeKind& kind, const std::string& url, const std::string& error);

}  // namespace quorlix::probe
