/*
 * A start takes the turn, spawns a child and enters it in the table, then gives up the turn and
 * polls the child's sockets until it listens, ends, is cancelled or runs out of time. Only a
 * listening child comes back as a running copy; otherwise its entry is dropped. Stopping and
 * clean-up kill children and wait for them; a child that outlasts a bounded wait moves to the
 * retired list, which later starts and stops sweep. The mutex mu_ guards both containers and is
 * released before any wait on a child.
 */
#include "engine/process_manager.hpp"

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/child_process.hpp"
#include "engine/listening_socket.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/running_copy.hpp"

namespace quorlix::engine {

// A turn is the turnTaken_ flag, not the mutex: turnMu_ is held just to read or flip it, so a
// holder can spawn without blocking a waiter's cancellation.
class ChildProcessManager::Turn {
 public:
  // Waits for the turn; with a context the wait also ends on its
  // cancellation, and then the turn is not taken.
  Turn(ChildProcessManager& manager, const Context* ctx) : manager_(manager) {
    std::unique_lock lock(manager_.turnMu_);
    const auto free = [&] { return !manager_.turnTaken_; };
    if (ctx) {
      // Returns what the predicate says at the end of the wait: false when cancellation came while
      // another holder still had the turn, and the destructor then leaves the flag alone.
      taken_ = manager_.turnFree_.wait(lock, ctx->token(), free);
    } else {
      manager_.turnFree_.wait(lock, free);
      taken_ = true;
    }
    if (taken_) manager_.turnTaken_ = true;
  }
  ~Turn() {
    if (!taken_) return;
    {
      std::lock_guard lock(manager_.turnMu_);
      manager_.turnTaken_ = false;
    }
    manager_.turnFree_.notify_all();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  bool taken() const { return taken_; }

 private:
  ChildProcessManager& manager_;
  bool taken_ = false;
};

namespace {

std::unexpected<StartFailure> failedStart(Error reason, std::string errorOutput = {}) {
  return std::unexpected(StartFailure{.reason = std::move(reason), .ended = {}, .errorOutput = std::move(errorOutput)});
}

std::unexpected<StartFailure> failedSpawn(Error reason) {
  return std::unexpected(
      StartFailure{.reason = std::move(reason), .ended = {}, .errorOutput = {}, .spawnFailed = true});
}

void killAndReap(ChildProcess& child) {
  child.kill();
  child.waitExit();
}

}  // namespace

ChildProcessManager::~ChildProcessManager() { cleanup(); }

std::expected<RunningCopy, StartFailure> ChildProcessManager::start(const Context& ctx, const std::string& path,
                                                                    const std::vector<std::string>& args, Port port) {
  std::shared_ptr<ChildProcess> child;
  {
    Turn turn(*this, &ctx);
    // After a quit or a signal no copy is started any more.
    if (!turn.taken() || ctx.cancelled()) return failedStart(ErrContextCanceled);
    // Takes mu_ itself, and that mutex is not recursive, so it has to run before the lock below.
    releaseEndedRetirees();

    auto spawned = ChildProcess::spawn(path, args, sentinel_);
    if (!spawned) return failedSpawn(spawned.error());
    child = std::move(*spawned);
    std::lock_guard lock(mu_);
    const Pid pid = child->pid();
    // A copy that ended after a good start keeps its entry until it is stopped, while the system
    // may already give its number to a new child. The newcomer is killed and retired, and the
    // older entry stays.
    if (processes_.contains(pid.value)) {
      child->kill();
      retire(std::move(child));
      return failedStart(Error::plain(fmt::format("process {} already managed", pid.value)));
    }
    processes_.emplace(pid.value, child);
  }
  return checkProcessRunning(ctx, child, port);
}

std::expected<RunningCopy, StartFailure> ChildProcessManager::checkProcessRunning(
    const Context& ctx, const std::shared_ptr<ChildProcess>& child, Port port) {
  const Pid pid = child->pid();
  const auto deadline = Clock::now() + kLivenessWait;
  // The pauses run 1, 2, 4, 8, 8 ms and so on, doubling up to kLongestListenPoll.
  auto pause = std::chrono::duration_cast<Clock::duration>(kFirstListenPoll);
  bool listening = false;
  bool ended = false;
  // Look at the copy's sockets with a growing pause; the pause ends early when
  // the child ends or the run is cancelled.
  for (;;) {
    if (child->exited()) {
      ended = true;
      break;
    }
    if (groupListensOn(pid, port)) {
      listening = true;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline || ctx.cancelled()) break;
    // The last pause is cut to the time left, say 3 ms instead of 8, so one more look at the
    // sockets follows at the deadline.
    if (child->waitExit(ctx, std::min(pause, deadline - now))) {
      ended = true;
      break;
    }
    pause = std::min(pause * 2, std::chrono::duration_cast<Clock::duration>(kLongestListenPoll));
  }
  if (ended) {
    // The tracker has reaped the child, so its error output is complete.
    {
      std::lock_guard lock(mu_);
      eraseEntry(child);
    }
    const WaitResult exit = child->exitStatus();
    if (!exit) return failedStart(exit.error(), child->errorOutput());
    return std::unexpected(StartFailure{.reason = {}, .ended = *exit, .errorOutput = child->errorOutput()});
  }
  // Checked before the listening result, so a copy that came up just as the run was cancelled is
  // stopped too.
  if (ctx.cancelled()) {
    child->kill();
    // A child that outlasts the stop wait is retired and reaped later.
    (void)waitProcessExit(child);
    return failedStart(ErrContextCanceled);
  }
  if (!listening) {
    // Whatever listens on the port now is not this copy: it is never probed.
    child->kill();
    const bool reaped = child->waitExit(kStopWait);
    // Output is taken only from a reaped child; one that is still ending gives an empty string and
    // is retired below.
    std::string output = reaped ? child->errorOutput() : std::string();
    std::lock_guard lock(mu_);
    eraseEntry(child);
    if (!reaped) retire(child);
    return failedStart(Error::plain("not listening"), std::move(output));
  }
  child->discardErrorOutput();
  return RunningCopy(*this, pid, port);
}

Error ChildProcessManager::stop(Pid pid) {
  releaseEndedRetirees();
  auto child = loadProcess(pid);
  if (!child) return {};
  child->kill();
  return waitProcessExit(child);
}

std::shared_ptr<ChildProcess> ChildProcessManager::loadProcess(Pid pid) const {
  std::lock_guard lock(mu_);
  const auto it = processes_.find(pid.value);
  return it == processes_.end() ? nullptr : it->second;
}

Error ChildProcessManager::waitProcessExit(const std::shared_ptr<ChildProcess>& child) {
  const bool ended = child->waitExit(kStopWait);
  std::lock_guard lock(mu_);
  eraseEntry(child);
  if (ended) return {};
  retire(child);
  return Error::plain(fmt::format("process {} did not exit in time", child->pid().value));
}

void ChildProcessManager::cleanup() {
  // With no context this wait cannot be cancelled: the clean-up lets a spawn in progress finish
  // and then finds its child in the table.
  Turn turn(*this, nullptr);
  std::unordered_map<pid_t, std::shared_ptr<ChildProcess>> tracked;
  std::vector<std::shared_ptr<ChildProcess>> dropped;
  {
    // Swapping both containers out under the lock leaves a concurrent stop with nothing to find,
    // so it returns success without waiting for the kill.
    std::lock_guard lock(mu_);
    tracked.swap(processes_);
    dropped.swap(retired_);
  }
  for (auto& [pid, child] : tracked) {
    if (child) killAndReap(*child);
  }
  for (auto& child : dropped) killAndReap(*child);
}

std::optional<WaitResult> ChildProcessManager::exitStatus(Pid pid, Clock::duration grace) const {
  const auto child = loadProcess(pid);
  // An untracked pid and a child still running after the grace both give nullopt; the entry stays
  // in the table for a later stop.
  if (!child || !child->waitExit(grace)) return std::nullopt;
  return child->exitStatus();
}

std::size_t ChildProcessManager::size() const {
  std::lock_guard lock(mu_);
  return processes_.size();
}

// Called with mu held. Only this child's entry goes: a stop that runs beside
// the clean-up must not drop a later child that got the same number.
void ChildProcessManager::eraseEntry(const std::shared_ptr<ChildProcess>& child) {
  const auto it = processes_.find(child->pid().value);
  if (it != processes_.end() && it->second == child) processes_.erase(it);
}

// Called with mu held.
void ChildProcessManager::retire(std::shared_ptr<ChildProcess> child) { retired_.push_back(std::move(child)); }

void ChildProcessManager::releaseEndedRetirees() {
  std::lock_guard lock(mu_);
  std::erase_if(retired_, [](const auto& child) { return child->exited(); });
}

}  // namespace quorlix::engine
