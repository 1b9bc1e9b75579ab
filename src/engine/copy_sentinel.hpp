#pragma once
// A small watcher process that makes sure no proxy copy outlives the program,
// however the program ends (SIGKILL and crashes included). It is told each
// copy's process group when the copy starts and again once the group has been
// killed; when its socket to the program reaches end-of-file (the program is
// gone) it kills every group still listed, then exits.
#include "core/error.hpp"

namespace quorlix::engine {

// Forks the watcher. Call once, early in the program; later calls do nothing.
// Without a watcher (not started, or the fork failed) copies are still
// stopped at every ordinary end, only not after a kill of the program.
Error startCopySentinel();

// A copy's new process group (its leader's pid). No-op without a watcher.
void sentinelTrackGroup(int pgid);
// The group has been killed and its leader is about to be reaped: from now on
// its number may be reused, so the watcher must forget it. No-op without one.
void sentinelReleaseGroup(int pgid);

}  // namespace quorlix::engine
