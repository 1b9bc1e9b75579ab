#pragma once

namespace quorlix::app {

// Runs at a normal end of the program: stops every process whose command line
// holds "ciadpi_copy", then kills and reaps the proxy copies still tracked.
void runExitCleanup();

}  // namespace quorlix::app
