#pragma once
// Starts proxy copies as child processes, decides whether each came up, keeps
// the table of live copies and stops them. A copy is up as soon as it listens
// on its port; one that neither listens nor ends within two seconds counts as
// up too. Starts wait for one another only while spawning; a start's wait
// ends when the run is cancelled.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "engine/child_process.hpp"

namespace quorlix::engine {

// A child still running this long after launch counts as started, even
// though it was never seen listening.
inline constexpr std::chrono::seconds kLivenessWait{2};
// The first and the longest pause between two looks at a starting copy's
// sockets: a copy usually listens a few milliseconds after its spawn.
inline constexpr std::chrono::milliseconds kFirstListenPoll{1};
inline constexpr std::chrono::milliseconds kLongestListenPoll{8};
// How long a stop waits for a killed child to be gone.
inline constexpr std::chrono::milliseconds kStopWait{500};

struct StartResult {
  int pid = 0;
  bool running = false;
  // Running and seen listening on its port; a running copy without it was
  // only alive kLivenessWait after its spawn.
  bool listening = false;
  std::string output;  // the child's whole error output when it ended early
  Error err;           // spawn error, the wait result of an early exit, or ErrContextCanceled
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
  // group) listens on TCP `port`, it ends, or kLivenessWait has passed. A good
  // start is `running` with no error, `listening` when it was seen listening;
  // the pid then stays in the table until stopped. A child that ends first is
  // removed again and gives its error output and exit result. When ctx is
  // cancelled before the spawn nothing is spawned; when it is cancelled during
  // the wait the child is killed and removed. Both give ErrContextCanceled with
  // `running` false.
  virtual StartResult start(const Context& ctx, const std::string& path, const std::vector<std::string>& args,
                            std::uint16_t port) = 0;
  // Kills a tracked child and waits at most kStopWait for it; the entry is
  // dropped either way (a child that outlasts the wait is reaped later). An
  // unknown pid is a success.
  virtual Error stop(int pid) = 0;
  // The wait result of a tracked child that has ended by itself ("exit status
  // 1", "signal: killed", "exit status 0"), waiting at most `grace` for an end
  // already under way; nullopt while it runs or when the pid is not tracked.
  // Never waits for another start's turn.
  virtual std::optional<std::string> exitStatus(int pid, Clock::duration grace) const = 0;
};

// The process manager of real child processes.
class ChildProcessManager final : public ProcessManager {
 public:
  ChildProcessManager() = default;
  // Kills and reaps whatever is still tracked.
  ~ChildProcessManager() override;

  StartResult start(const Context& ctx, const std::string& path, const std::vector<std::string>& args,
                    std::uint16_t port) override;
  Error stop(int pid) override;
  std::optional<std::string> exitStatus(int pid, Clock::duration grace) const override;

  // Kills and reaps every tracked child and empties the table.
  void cleanup();
  // Number of tracked children.
  std::size_t size() const;

 private:
  // Holds one turn of the spawn/clean-up serialisation for its lifetime.
  class Turn;

  StartResult checkProcessRunning(const Context& ctx, int pid, const std::shared_ptr<ChildProcess>& child,
                                  std::uint16_t port);
  std::shared_ptr<ChildProcess> loadProcess(int pid) const;
  Error waitProcessExit(const std::shared_ptr<ChildProcess>& child, int pid);
  void eraseEntry(int pid, const std::shared_ptr<ChildProcess>& child);
  // Keeps a dropped child whose tracker may still run until it has ended.
  void retire(std::shared_ptr<ChildProcess> child);
  void releaseEndedRetirees();

  // The turn: a spawn and its entry in the table, or the clean-up. It keeps a
  // copy spawned during the clean-up from escaping it; it is held for the
  // spawn only, never across a wait, so starts overlap in their waits.
  std::mutex turnMu_;
  std::condition_variable_any turnFree_;
  bool turnTaken_ = false;

  // Guards the table and the retirees; held only for short look-ups.
  mutable std::mutex mu_;
  std::unordered_map<int32_t, std::shared_ptr<ChildProcess>> processes_;
  std::vector<std::shared_ptr<ChildProcess>> retired_;
};

// The program's one process manager: every proxy copy of the run, and what
// the program's normal end cleans up.
ChildProcessManager& programProcessManager();

}  // namespace quorlix::engine
