#pragma once
// The strategies file that the generation mode writes, line by line as the
// lines are drawn.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix::generator {

inline constexpr std::string_view kStrategiesDir = "strategies";

// "strategies/<fileName>", the path the file is written to and reported as.
std::string strategiesPath(std::string_view fileName);

// Writes strategies/<fileName> from its start. Lines are collected in a small
// buffer and written whole, many per system call. Errors are
// "file_create_failed" or "file_write_failed" joined with the system's error.
// A failed write leaves the whole lines written before it and no partial
// line; after it the writer takes no more lines.
class StrategiesFileWriter {
 public:
  // Creates the strategies directory when missing, and the file, or empties
  // an existing one. A path that is not a regular file (a FIFO, a device) is
  // refused at once: "open <path>: not a regular file".
  static Result<StrategiesFileWriter> create(std::string_view fileName);

  ~StrategiesFileWriter();
  StrategiesFileWriter(StrategiesFileWriter&& other) noexcept;
  StrategiesFileWriter& operator=(StrategiesFileWriter&&) = delete;
  StrategiesFileWriter(const StrategiesFileWriter&) = delete;
  StrategiesFileWriter& operator=(const StrategiesFileWriter&) = delete;

  // Adds the line and its line feed; the line must not contain one.
  Error append(std::string_view line);
  // Writes what the buffer holds. Call it once the last line is appended.
  Error flush();

 private:
  StrategiesFileWriter(int fd, std::string path);

  int fd_;
  std::string path_;
  std::string buffer_;
  off_t committed_ = 0;  // bytes of whole lines known to be in the file
};

}  // namespace quorlix::generator
