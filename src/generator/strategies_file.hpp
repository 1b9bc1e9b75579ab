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

// Writes strategies/<fileName> anew. Lines are collected in a small buffer
// and written whole, many per system call, to a temporary file beside the
// target; commit() puts that file in the target's place in one rename, so the
// target holds either its old lines or every new one, never a part. Errors
// are "file_create_failed" or "file_write_failed" joined with the system's
// error. After a failed write the writer takes no more lines; a writer that
// ends without its commit removes the temporary file and leaves the target
// as it was.
class StrategiesFileWriter {
 public:
  // Creates the strategies directory when missing, and the temporary file.
  // A target that is not a regular file (a FIFO, a device) is refused at once:
  // "open <path>: not a regular file"; a directory: "open <path>: is a
  // directory". A target that is a symbolic link is replaced where it points.
  static Result<StrategiesFileWriter> create(std::string_view fileName);

  ~StrategiesFileWriter();
  StrategiesFileWriter(StrategiesFileWriter&& other) noexcept;
  StrategiesFileWriter& operator=(StrategiesFileWriter&&) = delete;
  StrategiesFileWriter(const StrategiesFileWriter&) = delete;
  StrategiesFileWriter& operator=(const StrategiesFileWriter&) = delete;

  // Adds the line and its line feed; the line must not contain one.
  Error append(std::string_view line);
  // Writes what the buffer holds.
  Error flush();
  // Once the last line is appended: writes the rest, makes it durable and
  // renames the file over the target. On failure the target is untouched.
  Error commit();

 private:
  StrategiesFileWriter(int fd, std::string path, std::string target);

  int fd_;
  std::string path_;    // the temporary file; empty once committed or moved from
  std::string target_;  // where commit() puts it
  std::string buffer_;
  off_t committed_ = 0;  // bytes of whole lines known to be in the file
};

}  // namespace quorlix::generator
