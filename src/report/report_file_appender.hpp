#pragma once
// Appends whole reports to result files.
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix::report {

// Appends the whole text at the end of the file, one append at a time
// through one appender, so reports never interleave. An append that fails
// part-way is cut back, so the file holds only whole reports. The file is
// created 0644 (umask applies); a FIFO or any other file that is not a
// regular one is refused without blocking.
class ReportFileAppender {
 public:
  Error append(const std::string& path, std::string_view text);

 private:
  // Appends take turns, so that the size before a write is still the file's
  // end when a failed write has to be cut back to it.
  std::mutex mu_;
};

}  // namespace quorlix::report
