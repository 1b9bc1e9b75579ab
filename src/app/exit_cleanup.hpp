#pragma once

namespace quorlix::app {

// Runs at a normal end of the program: stops every process on the machine
// whose program is ciadpi_copy, then kills and reaps the proxy copies (with
// their process groups) still tracked.
void runExitCleanup();

// Starts the watcher that kills this run's proxy copies when the program dies
// without its normal end (a kill, a crash). Called first thing in the entry
// point; a failure only costs that guard.
void guardCopiesAgainstAbruptEnd();

}  // namespace quorlix::app
