#pragma once
// One spawned proxy copy, the leader of its own process group. Its
// exit-tracking thread is the only place that reaps it: the thread drains the
// child's error stream, notices the exit, kills what is left of the group,
// then calls waitpid. Every signal goes to the whole group and is sent under
// the lock the reaper takes, so the unreaped leader still holds the group's
// number and a number the kernel has handed to another process is never hit.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/process_id.hpp"

namespace quorlix::engine {

class ChildProcess {
 public:
  // Runs `path` with the argument vector path, args... in a new process group
  // of its own (so that a wrapper script and what it started are stopped
  // together); the environment (less the variables with which the proxy
  // would replace its command line) and working directory are inherited,
  // stdin and stdout are /dev/null, stderr is captured. The group is announced to
  // `sentinel`, which must outlive the child. A spawn failure reads
  // "fork/exec <path>: <reason>".
  static Result<std::shared_ptr<ChildProcess>> spawn(const std::string& path, const std::vector<std::string>& args,
                                                     CopySentinel& sentinel);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that is still running and waits for its tracker.
  ~ChildProcess();

  Pid pid() const { return Pid{pid_}; }

  // Sends SIGKILL to the child's process group unless the child has already
  // been reaped (its group was killed then); failures are ignored.
  void kill();

  // True once the child has ended and been reaped.
  bool exited() const;
  // Waits until the child has been reaped; true when that happened in time.
  bool waitExit(Clock::duration timeout) const;
  void waitExit() const;
  // Like waitExit(timeout), but also ends when ctx is cancelled.
  bool waitExit(const Context& ctx, Clock::duration timeout) const;

  // After exit: how the child ended (or why its wait failed) and everything
  // it wrote to its error stream.
  WaitResult exitStatus() const;
  std::string errorOutput() const;

  // From now on the child's error output is drained but not kept: nobody will
  // read it, and a long-running child must not grow memory.
  void discardErrorOutput() { discardOutput_.store(true); }

 private:
  ChildProcess(int pid, int pidfd, int stderrFd, CopySentinel& sentinel);
  void trackProcessExit();
  bool readErrorOutput();  // false at end of stream
  // What waitid says of the child, without reaping it.
  enum class WaitState {
    Running,
    Ended,  // a zombie: ended, not yet reaped, still holding its pid and group number
    Gone,   // not our child any more (reaped elsewhere): its number may be reused
  };
  WaitState peekWaitState() const;

  const int pid_;
  const int pidfd_;  // -1 when the kernel has no pidfd support
  int stderrFd_;     // used only by the tracker
  CopySentinel& sentinel_;

  std::atomic<bool> discardOutput_{false};
  std::string output_;  // written by the tracker until the exit is published

  mutable std::mutex mu_;
  mutable std::condition_variable_any exitedCv_;
  bool reaped_ = false;
  WaitResult exit_ = ExitStatus::exited(0);  // set by the tracker as it reaps

  std::jthread tracker_;
};

}  // namespace quorlix::engine
