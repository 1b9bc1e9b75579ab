#pragma once
// Finds processes by the program they run, by reading /proc (routers often
// have no pkill), and signals them.
#include <string_view>

namespace quorlix::engine {

// True when process `pid` runs a program named `name`: the base name of its
// executable, or of its argv[0], or its command name (for a script run as a
// program, the script's own name) is `name`. A process that merely mentions
// the name in a later argument (an editor opening the file) does not match.
bool runsProgramNamed(int pid, std::string_view name);

// Sends SIGTERM to every process for which runsProgramNamed holds, except
// this process itself. Every failure is ignored.
void killProcessesNamed(std::string_view name);

// The exit-time sweep: SIGTERM to every process on the machine whose program
// is ciadpi_copy (other runs' copies included), never to this process.
void killAllCiaDPI();

}  // namespace quorlix::engine
