#pragma once
// The real probe: one exchange through the probe's proxy copy, built on the
// stack of runProbe and released before it returns, and the response judged.
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "probe/probe.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/request_executor.hpp"

namespace quorlix::probe {

class DefaultRequestExecutor final : public RequestExecutor {
 public:
  explicit DefaultRequestExecutor(const ProbeSettings& settings) : settings_(settings) {}
  ProbeOutcome execute(const Context& ctx, const Probe& probe) override;

 private:
  ProbeSettings settings_;
};

// Sends one probe and judges its response. Never fails as such: every
// failure is an outcome of its class. The probe's kind must be a
// valid version pair (the plan holds no other).
ProbeOutcome runProbe(const Context& ctx, const Probe& probe, const ProbeSettings& settings);

// The class of a failure the stack reported as err, by the error's classes
// (never its text): a time-out first, then the certificate's, then the proxy's.
FailureClass classOf(const Error& err);

// The outcome of a probe that failed with no response.
ProbeOutcome failedProbe(const ProbeKind& kind, const std::string& url, FailureClass cls, std::string detail);

}  // namespace quorlix::probe
