/*
 * Decides which strategy line each worker runs next and learns from the scores that come back.
 * Workers loop between next, which hands out a line or waits, and finished, which files the
 * outcome as a confirmation, a new line to confirm or a final verdict. Final scores feed the
 * parents that later candidates are bred from. All of this state is guarded by mu_: the public
 * calls take the lock and the private helpers rely on it being held. finish comes last, once the
 * run is over.
 */
#include "search/search_feed.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/search_options.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_feed.hpp"
#include "engine/strategy_record.hpp"
#include "generator/random_source.hpp"
#include "probe/probe_outcome.hpp"
#include "search/mutation.hpp"
#include "search/strategy_line.hpp"

namespace quorlix::search {
namespace {

// The best lines kept to breed from.
constexpr std::size_t kParents = 16;
// Children drawn before breeding gives up for this worker's turn.
constexpr int kBreedAttempts = 64;
// Random lines drawn before the feed gives up finding a new one.
constexpr int kRandomAttempts = 64;

}  // namespace

// origins_ must be declared before firstRound_ in the class: members are initialised in that
// order, and the copy has to be taken before the strings are moved out. firstRound_ is filled in
// reverse so that pop_back yields the lines in their given order.
SearchFeed::SearchFeed(const SearchOptions& options, std::vector<std::string> firstRound, MutationChoices choices,
                       RandomLines randomLines, generator::RandomSource& random, engine::GlobalStats& stats,
                       engine::StrategyRecorder& recorder)
    : options_(options),
      choices_(std::move(choices)),
      randomLines_(std::move(randomLines)),
      random_(random),
      stats_(stats),
      recorder_(recorder),
      origins_(firstRound),
      firstRound_(std::make_move_iterator(firstRound.rbegin()), std::make_move_iterator(firstRound.rend())) {}

void SearchFeed::planned(std::int64_t probesPerLine) {
  std::lock_guard lock(mu_);
  probesPerLine_ = probesPerLine;
}

// Lines to confirm go before new candidates and are handed out even when the budget is spent.
// nullopt ends the worker's turn: on cancellation, or when there is nothing to give and no run in
// flight could change that.
std::optional<std::string> SearchFeed::next(const Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (ctx.cancelled()) return std::nullopt;
    const auto toConfirm = std::ranges::find_if(confirming_, [](const Confirming& c) { return c.runsToHandOut > 0; });
    if (toConfirm != confirming_.end()) {
      --toConfirm->runsToHandOut;
      handOut();
      return toConfirm->line;
    }
    if (mayStartCandidates()) {
      if (std::optional<std::string> candidate = nextCandidate()) {
        ++started_;
        handOut();
        return candidate;
      }
    }
    // Nothing to hand out now; a line still running may yet give a parent
    // or a line to confirm.
    if (inFlight_ == 0) {
      changed_.notify_all();
      return std::nullopt;
    }
    // Read under the lock, so an outcome arriving after this point changes the count and ends the
    // wait. Cancelling ctx ends it too, and the loop then returns at its top.
    const std::uint64_t seen = changes_;
    changed_.wait(lock, ctx.token(), [&] { return changes_ != seen; });
  }
}

// Limits new candidates only. Lines already being confirmed still finish, so there can be more
// winners than asked for.
bool SearchFeed::mayStartCandidates() const {
  return started_ < options_.budget && std::cmp_less(result_.winners.size(), options_.winners);
}

// Confirmation runs add their probes to the total as well. The sum is made in 64 bits and capped,
// as the counter holds 32.
void SearchFeed::handOut() {
  ++inFlight_;
  const std::int64_t total = stats_.totalRequestsTotal.load() + probesPerLine_;
  stats_.totalRequestsTotal.store(
      static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max())));
}

std::optional<std::string> SearchFeed::nextCandidate() {
  // Children of the best lines take half the turns while first-round lines
  // are left, and every turn after.
  const bool firstRoundLeft = !firstRound_.empty();
  if (!parents_.empty() && (!firstRoundLeft || random_.uniformBelow(2) == 0)) {
    if (auto child = breed()) return child;
  }
  // Lines already tried, such as a seed given twice, are dropped here without using up budget.
  while (!firstRound_.empty()) {
    std::string line = std::move(firstRound_.back());
    firstRound_.pop_back();
    if (firstTry(line)) return line;
  }
  if (!parents_.empty()) {
    if (auto child = breed()) return child;
  }
  // Nothing scored yet: half the turns go to a first-round line changed two
  // to four times, which reaches ladders and offsets that the generator's
  // ranges never draw, the other half to the generator's random lines.
  if (!randomLines_ || random_.uniformBelow(2) == 0) {
    if (auto wanderer = wander()) return wanderer;
  }
  if (randomLines_) {
    for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
      std::string line = randomLines_();
      if (firstTry(line)) return line;
    }
  }
  return wander();
}

// Mutations build on each other, and one that changes nothing still uses up its turn, so a line
// may end up with fewer changes than drawn.
std::optional<std::string> SearchFeed::wander() {
  if (origins_.empty()) return std::nullopt;
  for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
    std::string line = origins_[static_cast<std::size_t>(random_.uniformBelow(origins_.size()))];
    const auto changes = 2 + random_.uniformBelow(3);
    for (std::uint64_t i = 0; i < changes; ++i) {
      if (auto changed = mutateLine(line, choices_, random_)) line = std::move(*changed);
    }
    if (firstTry(line)) return line;
  }
  return std::nullopt;
}

std::optional<std::string> SearchFeed::breed() {
  for (int attempt = 0; attempt < kBreedAttempts; ++attempt) {
    // Rank-biased: the best parent is drawn most often, every one sometimes.
    const double u = random_.uniformReal();
    // Squaring u favours low ranks: with 16 parents u = 0.5 gives rank 4, and any u below 0.25
    // gives rank 0. The min keeps the index within the list.
    const auto rank =
        std::min(parents_.size() - 1, static_cast<std::size_t>(u * u * static_cast<double>(parents_.size())));
    std::optional<std::string> child = parents_[rank].line;
    const int changes = random_.uniformBelow(3) == 0 ? 2 : 1;
    for (int i = 0; i < changes && child; ++i) {
      if (auto changed = mutateLine(*child, choices_, random_)) child = std::move(changed);
    }
    if (child && firstTry(*child)) return child;
  }
  return std::nullopt;
}

// The line is marked when it is chosen, not when its run ends, so two workers cannot get the same
// candidate. Confirmation runs bypass this check.
bool SearchFeed::firstTry(const std::string& line) { return tried_.insert(canonicalLine(line)); }

std::vector<SearchFeed::Confirming>::iterator SearchFeed::confirming(const std::string& line) {
  return std::ranges::find(confirming_, line, &Confirming::line);
}

// The lookup in confirming_ has to come first: a confirmation run that scores 100 would otherwise
// be queued as a new line to confirm.
void SearchFeed::finished(const std::string& line, engine::StrategyRun run) {
  std::lock_guard lock(mu_);
  --inFlight_;
  ++changes_;
  changed_.notify_all();
  if (const auto waiting = confirming(line); waiting != confirming_.end()) {
    confirmationRun(waiting, std::move(run));
    return;
  }
  if (run.started && !run.cutShort && run.score == 100) {
    // Two more runs on fresh copies before it counts.
    confirming_.push_back(Confirming{.line = line,
                                     .runsToHandOut = 2,
                                     .runsLeft = 2,
                                     .lowest = 100,
                                     .lowestResults = std::move(run.results),
                                     .cutShort = false});
    return;
  }
  verdict(line, run.results, run.score, run.cutShort);
  // A line the proxy never served says nothing about the censor.
  if (run.started && !run.cutShort) keepAsParent(line, run.score);
}

// Takes one of the two extra runs, in whichever order they end, and settles the line after the
// second. First scored 100, then 83 and 100, a line gets the verdict 83 with the results of that
// run: no winner, but a parent at 83.
void SearchFeed::confirmationRun(std::vector<Confirming>::iterator waiting, engine::StrategyRun run) {
  Confirming& confirming = *waiting;
  --confirming.runsLeft;
  if (run.cutShort) {
    confirming.cutShort = true;
  } else if (run.score < confirming.lowest) {
    confirming.lowest = run.score;
    confirming.lowestResults = std::move(run.results);
  }
  if (confirming.runsLeft > 0) return;
  // Moved out before the erase, which would leave the reference dangling while the line and its
  // results are still needed.
  const Confirming done = std::move(confirming);
  confirming_.erase(waiting);
  verdict(done.line, done.lowestResults, done.lowest, done.cutShort);
  if (done.cutShort) return;
  if (done.lowest == 100) result_.winners.push_back(done.line);
  keepAsParent(done.line, done.lowest);
}

// Each settled line passes through here once. One cut short is still passed to the recorder,
// marked as such, but cannot become the best.
void SearchFeed::verdict(const std::string& line, const std::vector<probe::ProbeOutcome>& results, int score,
                         bool cutShort) {
  recorder_.record(line, results, score,
                   cutShort ? engine::Evaluation::CutShortByCancellation : engine::Evaluation::Complete);
  if (!cutShort) noteBest(line, score);
}

// Keeps parents_ sorted by score, then by shorter line, with equals behind those already there. In
// a full list the last entry drops out, which may be the new line itself.
void SearchFeed::keepAsParent(const std::string& line, int score) {
  // A line no probe got through with leads nowhere.
  if (score == 0) return;
  const auto better = [](const ScoredLine& a, const ScoredLine& b) {
    return a.score != b.score ? a.score > b.score : a.line.size() < b.line.size();
  };
  ScoredLine scored{line, score};
  parents_.insert(std::ranges::upper_bound(parents_, scored, better), std::move(scored));
  if (parents_.size() > kParents) parents_.pop_back();
}

// A full tie keeps the earlier line.
void SearchFeed::noteBest(const std::string& line, int score) {
  const auto& best = result_.best;
  if (!best || score > best->score || (score == best->score && line.size() < best->line.size())) {
    result_.best = ScoredLine{line, score};
  }
}

// Waiting lines are settled as cut short, so a line that scored 100 but lacks a confirmation run
// becomes neither winner nor best. The strategies count covers candidates, not their confirmation
// runs.
SearchResult SearchFeed::finish() {
  std::lock_guard lock(mu_);
  for (const Confirming& waiting : confirming_) verdict(waiting.line, waiting.lowestResults, waiting.lowest, true);
  confirming_.clear();
  result_.strategies = started_;
  return result_;
}

}  // namespace quorlix::search
