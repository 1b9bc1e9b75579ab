/*
 * Ties ownership of a started copy to manager_: while it is non-null this value has the stop to
 * do, and moving from, stopping or releasing the value clears it. pid_ and port_ keep their
 * values, so they do not tell whether the copy is still owned.
 */
#include "engine/running_copy.hpp"

#include <optional>
#include <utility>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/process_manager.hpp"

namespace quorlix::engine {

RunningCopy::RunningCopy(ProcessManager& manager, Pid pid, Port port) : manager_(&manager), pid_(pid), port_(port) {}

RunningCopy::~RunningCopy() { (void)stop(); }

RunningCopy::RunningCopy(RunningCopy&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)), pid_(other.pid_), port_(other.port_) {}

RunningCopy& RunningCopy::operator=(RunningCopy&& other) noexcept {
  // Without this check a self-move would stop the copy that the value should keep.
  if (this != &other) {
    (void)stop();
    manager_ = std::exchange(other.manager_, nullptr);
    pid_ = other.pid_;
    port_ = other.port_;
  }
  return *this;
}

std::optional<WaitResult> RunningCopy::exitStatus(Clock::duration grace) const {
  if (!manager_) return std::nullopt;
  return manager_->exitStatus(pid_, grace);
}

Error RunningCopy::stop() {
  // Cleared before the call, so a second stop, such as the destructor's, gives an empty Error
  // without reaching the manager.
  ProcessManager* const manager = std::exchange(manager_, nullptr);
  return manager ? manager->stop(pid_) : Error{};
}

Pid RunningCopy::release() {
  manager_ = nullptr;
  return pid_;
}

}  // namespace quorlix::engine
