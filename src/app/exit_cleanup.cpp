#include "app/exit_cleanup.hpp"

#include <atomic>

#include "engine/copy_sentinel.hpp"
#include "engine/process_manager.hpp"
#include "engine/process_sweep.hpp"

namespace quorlix::app {

namespace {

// Read by the clean-up, which may run on the signal task or a fault's path.
std::atomic<bool> sweepAtExit{false};

}  // namespace

void sweepOrphanedCopiesAtExit() { sweepAtExit.store(true); }

void runExitCleanup() {
  if (sweepAtExit.load()) engine::killAllCiaDPI();
  engine::programProcessManager().cleanup();
}

void guardCopiesAgainstAbruptEnd() { (void)engine::startCopySentinel(); }

}  // namespace quorlix::app
