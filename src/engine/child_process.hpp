#pragma once
// One spawned proxy copy. Its exit-tracking thread is the only place that reaps
// it: the thread drains the child's error stream, notices the exit, then calls
// waitpid. Signals go through a pidfd, so a pid the kernel has handed to
// another process is never hit (without pidfd support they are sent under the
// lock the reaper takes, while the unreaped zombie still holds the pid).
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"

namespace quorlix::engine {

class ChildProcess {
 public:
  // Runs `path` with the argument vector path, args...; environment, working
  // directory and process group are inherited, stdin and stdout are /dev/null,
  // stderr is captured. A spawn failure reads "fork/exec <path>: <reason>".
  static Result<std::shared_ptr<ChildProcess>> spawn(const std::string& path, const std::vector<std::string>& args);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that is still running and waits for its tracker.
  ~ChildProcess();

  int pid() const { return pid_; }

  // Sends SIGKILL unless the child has already been reaped; failures are ignored.
  void kill();

  // True once the child has ended and been reaped.
  bool exited() const;
  // Waits until the child has been reaped; true when that happened in time.
  bool waitExit(Clock::duration timeout) const;
  void waitExit() const;

  // After exit: the wait result ("exit status 1", "signal: killed"; empty for
  // status 0) and everything the child wrote to its error stream.
  Error exitError() const;
  std::string errorOutput() const;

  // From now on the child's error output is drained but not kept: nobody will
  // read it, and a long-running child must not grow memory.
  void discardErrorOutput() { discardOutput_.store(true); }

 private:
  ChildProcess(int pid, int pidfd, int stderrFd);
  void trackProcessExit();
  bool readErrorOutput();  // false at end of stream
  bool hasEnded() const;   // ended (a zombie at least), without reaping

  const int pid_;
  const int pidfd_;  // -1 when the kernel has no pidfd support
  int stderrFd_;     // used only by the tracker

  std::atomic<bool> discardOutput_{false};
  std::string output_;  // written by the tracker until the exit is published

  mutable std::mutex mu_;
  mutable std::condition_variable exitedCv_;
  bool reaped_ = false;
  Error exitError_;

  std::jthread tracker_;
};

}  // namespace quorlix::engine
