#pragma once
#include "app/program_services.hpp"

namespace quorlix::app {

// From now on the exit-time clean-up also sweeps the machine for orphaned
// proxy copies. Called once a main-mode run is about to start copies; a
// generation run starts none and so stops no process.
void sweepOrphanedCopiesAtExit(ProgramServices& services);

// Runs at a normal end of the program: when a main-mode run has begun, stops
// every ciadpi_copy on the machine whose owning run is gone (another live
// run's copies are left alone), then kills and reaps the proxy copies (with
// their process groups) still tracked.
void runExitCleanup(ProgramServices& services);

// Starts the watcher that kills this run's proxy copies when the program dies
// without its normal end (a kill, a crash). Called first thing in the entry
// point; a failure only costs that guard.
void guardCopiesAgainstAbruptEnd(ProgramServices& services);

}  // namespace quorlix::app
