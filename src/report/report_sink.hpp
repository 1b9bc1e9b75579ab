#pragma once
// Where the verdicts of a run go: one call per finished strategy. The program
// hands the run its sink; tests hand their own.
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::report {

class ReportSink {
 public:
  ReportSink() = default;
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;
  virtual ~ReportSink() = default;

  // The report of a strategy whose evaluation ran to its end; gives the
  // error that kept it from being saved. Called from many workers at once.
  virtual Error record(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score) = 0;
};

}  // namespace quorlix::report
