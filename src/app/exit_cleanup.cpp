#include "app/exit_cleanup.hpp"

#include "engine/process_manager.hpp"

namespace quorlix::app {

void runExitCleanup() {
  engine::killAllCiaDPI();
  engine::cleanupProcesses();
}

}  // namespace quorlix::app
