#pragma once
// The search as a feed for the worker pool: every free worker gets the next
// line at once (no rounds to wait for), bred from the best lines scored so
// far. First come the lines a line scoring 100 % needs to be confirmed, then
// the first round (seed or spread lines, in the order given), mixed with
// children of the best lines as soon as there are any; while no line has
// scored, first-round lines changed a few times and random lines. No line is run twice as a candidate
// (lines are compared in their canonical form). Each line's report is
// written once, when its verdict is final: a line that scored 100 % is a
// winner only when two more runs on fresh copies score 100 % too, and its
// report carries the lowest of its three scores.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/search_options.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_feed.hpp"
#include "engine/strategy_record.hpp"
#include "generator/line_hash_set.hpp"
#include "generator/random_source.hpp"
#include "probe/probe_outcome.hpp"
#include "search/mutation.hpp"

namespace quorlix::search {

// A line with the score the search holds it at.
struct ScoredLine {
  std::string line;
  int score = 0;
};

// What a search found, read after its run.
struct SearchResult {
  std::vector<std::string> winners;  // confirmed, in the order confirmed
  std::int32_t strategies = 0;       // distinct lines started
  std::optional<ScoredLine> best;    // the best verdict, shortest line first among equals
};

class SearchFeed final : public engine::StrategyFeed {
 public:
  // Draws random lines when breeding gives nothing new (empty: none).
  using RandomLines = std::function<std::string()>;

  // `firstRound` is run in its order; `random` and `recorder`, which takes
  // each final verdict, must outlive the feed.
  SearchFeed(const SearchOptions& options, std::vector<std::string> firstRound, MutationChoices choices,
             RandomLines randomLines, generator::RandomSource& random, engine::GlobalStats& stats,
             engine::StrategyRecorder& recorder);

  std::optional<std::string> next(const Context& ctx) override;
  void finished(const std::string& line, engine::StrategyRun run) override;
  void planned(std::int64_t probesPerLine) override;

  // After the run: the lines still waiting for their confirmation are
  // settled as cut short (no report), and the result is given.
  SearchResult finish();

 private:
  // A line that scored 100 % and waits for its confirmation runs.
  struct Confirming {
    std::string line;
    int runsToHandOut = 2;
    int runsLeft = 2;
    int lowest = 100;
    std::vector<probe::ProbeOutcome> lowestResults;
    bool cutShort = false;
  };

  bool mayStartCandidates() const;
  std::optional<std::string> nextCandidate();
  std::optional<std::string> breed();
  // A line of the first round changed a few times, untried.
  std::optional<std::string> wander();
  // True when `line`'s canonical form was never tried; marks it tried.
  bool firstTry(const std::string& line);
  std::vector<Confirming>::iterator confirming(const std::string& line);
  void confirmationRun(std::vector<Confirming>::iterator confirming, engine::StrategyRun run);
  void verdict(const std::string& line, const std::vector<probe::ProbeOutcome>& results, int score, bool cutShort);
  void keepAsParent(const std::string& line, int score);
  void noteBest(const std::string& line, int score);
  void handOut();

  const SearchOptions options_;
  const MutationChoices choices_;
  const RandomLines randomLines_;
  generator::RandomSource& random_;
  engine::GlobalStats& stats_;
  engine::StrategyRecorder& recorder_;

  std::mutex mu_;
  std::condition_variable_any changed_;
  const std::vector<std::string> origins_;  // the first round, kept to wander from
  std::vector<std::string> firstRound_;     // left to run, last to run first
  std::vector<Confirming> confirming_;      // a few at a time: at most one per worker
  generator::LineHashSet tried_;            // canonical forms
  std::vector<ScoredLine> parents_;         // best first
  std::int64_t probesPerLine_ = 0;
  std::int32_t started_ = 0;
  std::size_t inFlight_ = 0;
  std::uint64_t changes_ = 0;  // outcomes taken so far, for waiting workers
  SearchResult result_;
};

}  // namespace quorlix::search
