#pragma once
// Where a worker pool's lines come from when they are not a fixed list: a
// feed hands each free worker its next line and takes what the line gave.
// The pool runs a fed line exactly as a listed one (a copy, the probes, the
// score) but leaves the report and the counters to the feed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "probe/probe_outcome.hpp"

namespace quorlix::engine {

// What one run of a strategy line gave.
struct StrategyRun {
  std::vector<probe::ProbeOutcome> results;
  int score = 0;
  // A copy of ours served the line; false for a line refused before its
  // start or a copy that did not start (its one result says why).
  bool started = false;
  // Ended by the run's cancellation: says nothing about the strategy.
  bool cutShort = false;
};

class StrategyFeed {
 public:
  virtual ~StrategyFeed() = default;
  // The next line for a free worker, or nullopt when the feed has none left
  // (the worker then ends). May wait for other lines' outcomes; must give
  // up when `ctx` is cancelled.
  virtual std::optional<std::string> next(const Context& ctx) = 0;
  // What a line given by next() gave; called on the worker's thread, once per
  // line given, except after a failure that ended the whole run.
  virtual void finished(const std::string& line, StrategyRun run) = 0;
  // The probes each line is scored against, told once before any line is run.
  virtual void planned(std::int64_t probesPerLine) { (void)probesPerLine; }
};

}  // namespace quorlix::engine
