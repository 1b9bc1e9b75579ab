#pragma once
// The text report of one evaluated strategy and its appending to a result file.
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "probe/request_result.hpp"

namespace quorlix::report {

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string format(std::string_view strategy, std::span<const probe::RequestResult> results,
                             int score) const = 0;
};

class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Appends text to the file at path.
  virtual Error write(const std::string& path, std::string_view text) const = 0;
};

// "<=====", "STRATEGY: <line>", "-----", one aligned line per result, "-----",
// "<score>%", "=====>".
class DefaultFormatter final : public Formatter {
 public:
  std::string format(std::string_view strategy, std::span<const probe::RequestResult> results,
                     int score) const override;
};

// Appends the whole text at the end of the file, one writer of the process at
// a time, so reports never interleave. A write that fails part-way is cut
// back, so the file holds only whole reports. The file is created 0644 (umask
// applies); a FIFO or any other file that is not a regular one is refused
// without blocking.
class DefaultFileWriter final : public FileWriter {
 public:
  Error write(const std::string& path, std::string_view text) const override;
};

// Whether the strategy's evaluation ran to its end. One cut short by the run's
// cancellation (settling wait, between or inside probes) says nothing about
// the strategy and is not written.
enum class Evaluation { Complete, CutShortByCancellation };

// Formats the report and appends it to path; gives the writer's error.
Error saveResults(const Formatter& formatter, const FileWriter& writer, const std::string& path,
                  std::string_view strategy, std::span<const probe::RequestResult> results, int score,
                  Evaluation evaluation = Evaluation::Complete);

// The last cell of a result's report line: its error, else "Redirect to: <target>", else "OK".
std::string resultOutcome(const probe::RequestResult& result);

}  // namespace quorlix::report
