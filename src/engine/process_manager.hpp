#pragma once
// Starts proxy copies as child processes, decides whether each came up, keeps
// the table of live copies and stops them. A copy is up as soon as its own
// process group listens on 127.0.0.1 and its port; one that has not done so
// within two seconds is a failed start and is stopped, never probed. Starts
// wait for one another only while spawning; a start's wait ends when the run
// is cancelled.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/child_process.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/running_copy.hpp"

namespace quorlix::engine {

// How long a copy has to be seen listening after its spawn.
inline constexpr std::chrono::seconds kLivenessWait{2};
// The first and the longest pause between two looks at a starting copy's
// sockets: a copy usually listens a few milliseconds after its spawn.
inline constexpr std::chrono::milliseconds kFirstListenPoll{1};
inline constexpr std::chrono::milliseconds kLongestListenPoll{8};
// How long a stop waits for a killed child to be gone.
inline constexpr std::chrono::milliseconds kStopWait{500};

// What a start that gave no running copy has.
struct StartFailure {
  // The spawn's error (its errno kept: sysErrno()), "not listening" for a
  // copy stopped at the end of kLivenessWait, ErrContextCanceled, or the
  // failed wait of a copy that ended; empty when `ended` tells.
  Error reason;
  // How a copy that ended by itself within kLivenessWait ended (a clean
  // exit included).
  std::optional<ExitStatus> ended;
  // Everything the copy wrote to its error stream until it ended or was stopped.
  std::string errorOutput;
  // The program could not be started at all (posix_spawn failed).
  bool spawnFailed = false;
};

// What the worker pool starts and stops its proxy copies through; tests put
// their own in its place.
class ProcessManager {
 public:
  ProcessManager() = default;
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;
  virtual ~ProcessManager() = default;

  // Spawns path with args and waits until the child (or a process of its
  // group) listens on TCP 127.0.0.1:`port`, it ends, or kLivenessWait has
  // passed. A good start gives the running copy, which stays in the table until
  // stopped (its value stops it when it goes out of scope). A child that ends
  // first, or is not listening by then (it is killed), is removed again and
  // gives its exit result and error output. When ctx is
  // cancelled before the spawn nothing is spawned; when it is cancelled during
  // the wait the child is killed and removed. Both fail with
  // ErrContextCanceled.
  [[nodiscard]] virtual std::expected<RunningCopy, StartFailure> start(const Context& ctx, const std::string& path,
                                                                       const std::vector<std::string>& args,
                                                                       Port port) = 0;
  // Kills a tracked child and waits at most kStopWait for it; the entry is
  // dropped either way (a child that outlasts the wait is reaped later). An
  // unknown pid is a success. What a RunningCopy calls as it ends.
  virtual Error stop(Pid pid) = 0;
  // How a tracked child that has ended by itself ended, waiting at most
  // `grace` for an end already under way; nullopt while it runs or when the
  // pid is not tracked. Never waits for another start's turn.
  [[nodiscard]] virtual std::optional<WaitResult> exitStatus(Pid pid, Clock::duration grace) const = 0;
};

// The process manager of real child processes.
class ChildProcessManager final : public ProcessManager {
 public:
  // Every copy is announced to `sentinel`, which must outlive the manager.
  explicit ChildProcessManager(CopySentinel& sentinel) : sentinel_(sentinel) {}
  // Kills and reaps whatever is still tracked.
  ~ChildProcessManager() override;

  [[nodiscard]] std::expected<RunningCopy, StartFailure> start(const Context& ctx, const std::string& path,
                                                               const std::vector<std::string>& args,
                                                               Port port) override;
  Error stop(Pid pid) override;
  [[nodiscard]] std::optional<WaitResult> exitStatus(Pid pid, Clock::duration grace) const override;

  // Kills and reaps every tracked child and empties the table.
  void cleanup();
  // Number of tracked children.
  std::size_t size() const;

 private:
  // Holds one turn of the spawn/clean-up serialisation for its lifetime.
  class Turn;

  std::expected<RunningCopy, StartFailure> checkProcessRunning(const Context& ctx,
                                                               const std::shared_ptr<ChildProcess>& child, Port port);
  std::shared_ptr<ChildProcess> loadProcess(Pid pid) const;
  Error waitProcessExit(const std::shared_ptr<ChildProcess>& child);
  void eraseEntry(const std::shared_ptr<ChildProcess>& child);
  // Keeps a dropped child whose tracker may still run until it has ended.
  void retire(std::shared_ptr<ChildProcess> child);
  void releaseEndedRetirees();

  CopySentinel& sentinel_;

  // The turn: a spawn and its entry in the table, or the clean-up. It keeps a
  // copy spawned during the clean-up from escaping it; it is held for the
  // spawn only, never across a wait, so starts overlap in their waits.
  std::mutex turnMu_;
  std::condition_variable_any turnFree_;
  bool turnTaken_ = false;

  // Guards the table and the retirees; held only for short look-ups.
  mutable std::mutex mu_;
  std::unordered_map<pid_t, std::shared_ptr<ChildProcess>> processes_;
  std::vector<std::shared_ptr<ChildProcess>> retired_;
};

}  // namespace quorlix::engine
