#pragma once
// How the worker pool sends one probe. Implementations are called from many
// worker threads at once and must be safe for that.
#include "core/context.hpp"
#include "probe/probe.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::probe {

class RequestExecutor {
 public:
  virtual ~RequestExecutor() = default;

  // Sends one probe through its proxy copy. Never fails as such: every
  // failure is a result whose Error is not empty. Cancelling ctx ends the
  // probe in any phase.
  virtual ProbeOutcome execute(const Context& ctx, const Probe& probe) = 0;
};

}  // namespace quorlix::probe
