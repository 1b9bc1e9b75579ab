/*
 * Stops leftover proxy copies when the program ends, through state kept in ProgramServices.
 */
#include "app/exit_cleanup.hpp"

#include "app/program_services.hpp"
#include "engine/process_sweep.hpp"

namespace quorlix::app {

void sweepOrphanedCopiesAtExit(ProgramServices& services) { services.sweepOrphansAtExit.store(true); }

void runExitCleanup(ProgramServices& services) {
  // Loaded atomically because a forced end runs this off the main thread.
  if (services.sweepOrphansAtExit.load()) engine::killAllCiaDPI();
  services.processManager.cleanup();
}

void guardCopiesAgainstAbruptEnd(ProgramServices& services) { (void)services.sentinel.start(); }

}  // namespace quorlix::app
