#pragma once
// The program's services that a run of the worker pool works through, handed
// down from the entry point instead of reached as process-wide singletons.
// Each must outlive the run.
#include "engine/process_manager.hpp"
#include "engine/run_log.hpp"
#include "report/report_sink.hpp"

namespace quorlix::engine {

struct RunServices {
  // Starts and stops the proxy copies.
  ProcessManager& processManager;
  // Takes each finished strategy's report.
  report::ReportSink& reports;
  // Where a report that could not be saved is told.
  Logger& log;
};

}  // namespace quorlix::engine
