#pragma once
// The search mode's run: the first round, the feed over the engine's worker
// pool, the winners file and the summary line.
#include <cstdint>
#include <span>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/search_options.hpp"
#include "core/target_url.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "search/search_feed.hpp"
#include "workspace/config.hpp"

namespace quorlix::search {

// Runs the search until its budget is spent, it has its winners, nothing new
// is left to try, or `ctx` is cancelled; sets the end time and Done. Then
// writes the confirmed winners to strategies/<winnersFile>, shortest first,
// in one rename (with no winner the file is left as it is), also after a
// failure that ended the run. `seeds` (may be empty) are the user's first
// round. Copies come from the services' process manager, and each final
// verdict goes to their report sink. Errors: the winners file that could not
// be written ("the winners could not be saved: ..."), else a failure that
// ended the run (the proxy file cannot be executed).
Result<SearchResult> runSearch(const Context& ctx, const workspace::Config& config, std::span<const TargetURL> targets,
                               std::span<const std::string> seeds, const RunOptions& options,
                               const SearchOptions& search, engine::GlobalStats& stats,
                               const engine::RunServices& services);

// "Searched 412 strategies (4944 probes) in 73 s: 5 winners, best: <line>\n";
// with no winner the best line's score follows it ("... at 67 %"), and with
// no line scored "best: none".
std::string searchSummary(const SearchResult& result, std::int32_t probes, std::int64_t seconds);

}  // namespace quorlix::search
