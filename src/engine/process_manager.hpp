#pragma once
// Starts proxy copies as child processes, decides whether each came up, keeps
// the table of live copies and stops them. One lock serialises every start
// (including its two-second liveness wait), stop and clean-up.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "engine/child_process.hpp"

namespace quorlix::engine {

// A child still running this long after launch counts as started.
inline constexpr std::chrono::seconds kLivenessWait{2};
// How long a stop waits for a killed child to be gone.
inline constexpr std::chrono::milliseconds kStopWait{500};

struct StartResult {
  int pid = 0;
  bool running = false;
  std::string output;  // the child's whole error output when it ended early
  Error err;           // spawn error, or the wait result of an early exit
};

class processManager {
 public:
  processManager() = default;
  processManager(const processManager&) = delete;
  processManager& operator=(const processManager&) = delete;
  // Kills and reaps whatever is still tracked.
  ~processManager();

  // Spawns path with args and reports whether it is still alive kLivenessWait
  // later. A good start is `running` with no error; the pid then stays in the
  // table until stopped. A child that ends within the wait is removed again and
  // gives its error output and exit result.
  StartResult startProcess(const std::string& path, const std::vector<std::string>& args);
  // Kills a tracked child and waits at most kStopWait for it; the entry is
  // dropped either way. An unknown pid is a success.
  Error stopProcess(int pid);
  // Kills and reaps every tracked child and empties the table.
  void cleanupProcesses();

  // Number of tracked children.
  std::size_t size() const;

 private:
  StartResult checkProcessRunning(int pid, ChildProcess& child);
  std::shared_ptr<ChildProcess> loadProcess(int pid) const;
  Error waitProcessExit(const std::shared_ptr<ChildProcess>& child, int pid);
  // Keeps a dropped child whose tracker may still run until it has ended.
  void retire(std::shared_ptr<ChildProcess> child);
  void releaseEndedRetirees();

  mutable std::mutex mu;
  std::unordered_map<int32_t, std::shared_ptr<ChildProcess>> processes;
  std::vector<std::shared_ptr<ChildProcess>> retired;
};

// The program's one process manager.
processManager& globalProcessManager();

// What the worker pool reaches the process manager through.
class ProcessManager {
 public:
  virtual ~ProcessManager() = default;
  virtual StartResult Start(const std::string& path, const std::vector<std::string>& args) = 0;
  virtual void Stop(int pid) = 0;
};

// Forwards to globalProcessManager; stop errors are dropped.
class DefaultProcessManager final : public ProcessManager {
 public:
  StartResult Start(const std::string& path, const std::vector<std::string>& args) override;
  void Stop(int pid) override;
};

StartResult StartProcess(const std::string& path, const std::vector<std::string>& args);
void StopProcess(int pid);

// Sends SIGKILL; the outcome is ignored.
void terminateProcess(ChildProcess& child);
void forceTerminateProcess(ChildProcess& child, int pid);
// SIGKILL, then wait for the end without a time limit.
void terminateWithFallback(ChildProcess& child);
// Waits for the child to end (reaped by its tracker), without a time limit.
void waitProcessCompletion(const ChildProcess& child);

// cleanupProcesses of globalProcessManager.
void cleanupProcesses();

// Runs `pkill -f ciadpi_copy` and waits for it; every failure is ignored.
void killAllCiaDPI();
// Runs `pkill -f <pattern>` and waits for it; every failure is ignored.
void killProcessesMatching(std::string_view pattern);

}  // namespace quorlix::engine
