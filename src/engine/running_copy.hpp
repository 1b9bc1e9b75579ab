#pragma once
// A proxy copy that a process manager has started, as a value: it stops its
// copy when it goes out of scope, so no way out of a strategy's evaluation
// (a return, a cancellation, an exception) leaves a copy running. Move-only;
// a moved-from value stops nothing.
#include <optional>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"

namespace quorlix::engine {

class ProcessManager;

class [[nodiscard]] RunningCopy {
 public:
  // The copy `pid` on `port` that `manager` has started (and seen listening)
  // and that it stops when this value ends; `manager` must outlive the value.
  RunningCopy(ProcessManager& manager, Pid pid, Port port);
  // Stops the copy; a copy that outlasts the stop's wait is reaped by the
  // manager later.
  ~RunningCopy();
  RunningCopy(RunningCopy&& other) noexcept;
  RunningCopy& operator=(RunningCopy&& other) noexcept;
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  Pid pid() const { return pid_; }
  Port port() const { return port_; }

  // How the copy ended by itself, waiting at most `grace` for an end already
  // under way; nullopt while it runs, and once the value no longer owns it.
  std::optional<WaitResult> exitStatus(Clock::duration grace) const;

  // Stops the copy now and gives the stop's result; the value then owns
  // nothing.
  Error stop();
  // Gives the copy up without stopping it: the manager keeps tracking it, and
  // its stop is the caller's from now on.
  [[nodiscard]] Pid release();

 private:
  ProcessManager* manager_;  // null once stopped, released or moved from
  Pid pid_;
  Port port_;
};

}  // namespace quorlix::engine
