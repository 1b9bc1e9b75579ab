#pragma once
// A strategy's verdict made public: its report handed to the run's sink and
// the run's counters advanced. One call per strategy.
#include <span>
#include <string_view>

#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_sink.hpp"

namespace quorlix::engine {

// Whether the strategy's evaluation ran to its end. One cut short by the run's
// cancellation (settling wait, between or inside probes) says nothing about
// the strategy and is not reported.
enum class Evaluation { Complete, CutShortByCancellation };

class StrategyRecorder {
 public:
  // All three must outlive the recorder.
  StrategyRecorder(GlobalStats& stats, report::ReportSink& reports, Logger& log)
      : stats_(stats), reports_(reports), log_(log) {}

  // Hands a complete evaluation's report to the sink and counts the strategy
  // in the histogram; a report the sink could not save is counted as lost
  // and logged. Safe to call from many workers at once.
  void record(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score,
              Evaluation evaluation);

 private:
  GlobalStats& stats_;
  report::ReportSink& reports_;
  Logger& log_;
};

}  // namespace quorlix::engine
