#pragma once
// A small watcher process that makes sure no proxy copy outlives the program,
// however the program ends (SIGKILL and crashes included). It is told each
// copy's process group when the copy starts and again once the group has been
// killed; when its socket to the program reaches end-of-file (the program is
// gone, or this value was destroyed) it kills every group still listed, then
// exits.
#include <atomic>
#include <mutex>

#include "core/error.hpp"

namespace quorlix::engine {

class CopySentinel {
 public:
  // Idle until started: without a watcher, copies are still stopped at every
  // ordinary end, only not after a kill of the program.
  CopySentinel() = default;
  // Closes the program's end: the watcher kills what is still listed and exits.
  ~CopySentinel();
  CopySentinel(const CopySentinel&) = delete;
  CopySentinel& operator=(const CopySentinel&) = delete;

  // Forks the watcher. Call early in the program, before other threads;
  // later calls do nothing.
  Error start();

  // A copy's new process group (its leader's pid). No-op without a watcher.
  void trackGroup(int pgid);
  // The group has been killed and its leader is about to be reaped: from now
  // on its number may be reused, so the watcher must forget it. No-op without
  // one.
  void releaseGroup(int pgid);

 private:
  void send(int message);

  std::mutex startMu_;
  // The program's end of the socket; -1 without a watcher.
  std::atomic<int> programEnd_{-1};
};

}  // namespace quorlix::engine
