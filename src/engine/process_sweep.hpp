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

// The parent of a process, from /proc/<pid>/stat; 0 when it cannot be read.
int parentOf(int pid);

// SIGTERM to every process whose program is `name` and whose owning run is
// gone: the first ancestor that does not run `name` (a wrapper script may
// stand between) is neither this process nor a live process of the program
// `owner`, typically because the copy was orphaned and adopted by init.
// Copies of this process are left to its own process manager, and copies of
// another live run to that run.
void killOrphansNamed(std::string_view name, std::string_view owner);

// The exit-time sweep: SIGTERM to every ciadpi_copy on the machine whose
// owning Quorlix run is gone; another live run's copies are left alone.
void killAllCiaDPI();

}  // namespace quorlix::engine
