/*
 * Formats a strategy's results and appends the text to the file in the folder that the score
 * selects, handing back the appender's error.
 */
#include "report/result_files_sink.hpp"

#include <span>
#include <string_view>

#include "core/error.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_text.hpp"
#include "report/score_bucket.hpp"

namespace quorlix::report {

Error ResultFilesSink::record(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score) {
  return appender_.append((folder_ / resultFileName(score)).string(), formatReport(strategy, results, score));
}

}  // namespace quorlix::report
