#pragma once
// The process-wide logger: each message goes out as one line on standard
// error, behind the local date and time ("2006/01/02 15:04:05 ").
#include <mutex>
#include <string>
#include <string_view>

namespace quorlix::engine {

class Logger {
 public:
  explicit Logger(int fd) : fd_(fd) {}
  // Writes the time stamp, the message and a line feed (unless it ends in one)
  // in one write, so lines from several threads never mix.
  void Println(std::string_view message);
  // Where lines go from now on (tests point it at a file).
  void SetOutput(int fd);

 private:
  std::mutex mu_;
  int fd_;
};

Logger& processLogger();

// The local date and time as "YYYY/MM/DD hh:mm:ss ".
std::string logTimestamp();

}  // namespace quorlix::engine
