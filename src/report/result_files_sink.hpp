#pragma once
// The program's report sink: each report formatted and appended to the
// result file of its score.
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_file_appender.hpp"
#include "report/report_sink.hpp"

namespace quorlix::report {

class ResultFilesSink final : public ReportSink {
 public:
  // The result files are those of `folder` ("results" of the working directory).
  explicit ResultFilesSink(std::filesystem::path folder = "results") : folder_(std::move(folder)) {}

  Error record(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score) override;

 private:
  const std::filesystem::path folder_;
  ReportFileAppender appender_;
};

}  // namespace quorlix::report
