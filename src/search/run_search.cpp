/*
 * Runs one search from start to end: it builds the first round, hands it with a source of random
 * lines to a SearchFeed, lets the worker pool drain that feed, then saves the confirmed winners.
 * One random engine drives the shuffle, the generator and the feed's own draws, so the order of
 * these steps decides what each of them draws. The summary is made separately from the finished
 * result.
 */
#include "search/run_search.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/search_options.hpp"
#include "core/target_url.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_record.hpp"
#include "engine/worker_pool.hpp"
#include "generator/random_source.hpp"
#include "generator/strategies_file.hpp"
#include "generator/strategy_generator.hpp"
#include "search/first_round.hpp"
#include "search/mutation.hpp"
#include "search/search_feed.hpp"
#include "search/strategy_line.hpp"
#include "workspace/config.hpp"

namespace quorlix::search {
namespace {

// The first round without seeds: the spread lines and as many random lines
// as there are workers (at least 8), shuffled together.
std::vector<std::string> firstRoundOf(const workspace::Config& config, std::span<const std::string> seeds,
                                      generator::StrategyGenerator* generator, int threads,
                                      generator::RandomSource& random) {
  // Seeds keep their order and spelling: they are neither shuffled nor brought to canonical form
  // here.
  if (!seeds.empty()) return {seeds.begin(), seeds.end()};
  std::vector<std::string> lines;
  for (const std::string& line : spreadLines(config)) lines.push_back(canonicalLine(line));
  if (generator != nullptr) {
    for (int i = 0; i < std::max(threads, 8); ++i) lines.push_back(generator->generateLine());
  }
  // Fisher-Yates from the back: slot i - 1 swaps with one of the slots 0 to i - 1, itself
  // included. Lists of zero or one line draw nothing.
  for (std::size_t i = lines.size(); i > 1; --i) {
    std::swap(lines[i - 1], lines[static_cast<std::size_t>(random.uniformBelow(i))]);
  }
  return lines;
}

Error saveWinners(const std::string& fileName, const std::vector<std::string>& winners) {
  // Shortest first; lines of one length in the order they were confirmed.
  std::vector<std::string> ordered;
  // upper_bound inserts after lines of equal length, which keeps ties in confirmed order: lengths
  // 9, 5, 9 become 5, 9, 9 with the first 9 still ahead.
  for (const std::string& line : winners) {
    ordered.insert(std::ranges::upper_bound(ordered, line.size(), {}, &std::string::size), line);
  }
  auto file = generator::StrategiesFileWriter::create(fileName);
  if (!file) return file.error();
  for (const std::string& line : ordered) {
    // An early return skips the commit, the step that ends a complete write.
    if (Error err = file->append(line)) return err;
  }
  return file->commit();
}

}  // namespace

Result<SearchResult> runSearch(const Context& ctx, const workspace::Config& config, std::span<const TargetURL> targets,
                               std::span<const std::string> seeds, const RunOptions& options,
                               const SearchOptions& search, engine::GlobalStats& stats,
                               const engine::RunServices& services) {
  // A given seed fixes the sequence of draws, though with several workers the order in which runs
  // finish still affects what is bred.
  std::mt19937_64 engine(search.seed ? *search.seed : std::random_device{}());
  generator::EngineRandom random(engine);
  generator::StrategyGenerator generator(config, random);
  // A generator section that cannot draw leaves the search to breed alone.
  const bool canDraw = config.generator.drawFault.ok();
  SearchFeed::RandomLines randomLines;
  if (canDraw) randomLines = [&generator] { return generator.generateLine(); };
  std::vector<std::string> firstRound =
      firstRoundOf(config, seeds, canDraw ? &generator : nullptr, options.threads, random);
  engine::StrategyRecorder recorder(stats, services.reports, services.log);
  // The feed keeps references to random, stats and recorder, and its line source refers to
  // generator, so all of them are declared before it and destroyed after it.
  SearchFeed feed(search, std::move(firstRound), mutationChoices(config), std::move(randomLines), random, stats,
                  recorder);
  const Error fatal =
      engine::runFedStrategies(ctx, config.byedpi, feed, targets, stats, options, services.processManager);
  // Called before fatal is looked at, so that lines still waiting for confirmation are settled on
  // a failed run too.
  SearchResult result = feed.finish();
  // The winners confirmed before a failure that ended the run are kept too.
  if (!result.winners.empty()) {
    if (Error err = saveWinners(search.winnersFile, result.winners)) {
      return fail(wrap("the winners could not be saved", err));
    }
  }
  if (fatal) return fail(fatal);
  return result;
}

std::string searchSummary(const SearchResult& result, std::int32_t probes, std::int64_t seconds) {
  const std::size_t winners = result.winners.size();
  std::string best = "none";
  // The score is shown only without winners: a winner was itself noted at 100, so the best line
  // then needs no figure.
  if (result.best) {
    best = result.best->line;
    if (winners == 0) best += fmt::format(" at {} %", result.best->score);
  }
  return fmt::format("Searched {} strategies ({} probes) in {} s: {} {}, best: {}\n", result.strategies, probes,
                     seconds, winners, winners == 1 ? "winner" : "winners", best);
}

}  // namespace quorlix::search
