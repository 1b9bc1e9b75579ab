#pragma once
// The services one run of the program works through, made once by main and
// handed down by reference: the standard streams, the log, the copy
// sentinel, the process manager and the result files. Members are destroyed
// in reverse order, so the manager's clean-up still has its sentinel.
#include <unistd.h>

#include <atomic>

#include "core/held_output.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_log.hpp"
#include "engine/run_services.hpp"
#include "report/result_files_sink.hpp"

namespace quorlix::app {

struct ProgramServices {
  HeldOutput standardError{STDERR_FILENO};
  HeldOutput standardOutput{STDOUT_FILENO};
  engine::Logger log{standardError};
  engine::CopySentinel sentinel;
  engine::ChildProcessManager processManager{sentinel};
  report::ResultFilesSink resultFiles;
  // Set once a main-mode run is about to start copies: the exit-time
  // clean-up then also sweeps the machine for orphaned ones.
  std::atomic<bool> sweepOrphansAtExit{false};

  engine::RunServices runServices() { return {.processManager = processManager, .reports = resultFiles, .log = log}; }
};

}  // namespace quorlix::app
