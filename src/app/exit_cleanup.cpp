#include "app/exit_cleanup.hpp"

#include "engine/copy_sentinel.hpp"
#include "engine/process_manager.hpp"
#include "engine/process_sweep.hpp"

namespace quorlix::app {

void runExitCleanup() {
  engine::killAllCiaDPI();
  engine::programProcessManager().cleanup();
}

void guardCopiesAgainstAbruptEnd() { (void)engine::startCopySentinel(); }

}  // namespace quorlix::app
