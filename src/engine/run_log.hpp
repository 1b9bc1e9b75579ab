#pragma once
// The run's log: each message goes out as one line, behind the local date and
// time ("2006/01/02 15:04:05 "). The program's log writes through its shared
// standard-error output, so its lines are held back with the others while
// the dashboard owns the terminal.
#include <memory>
#include <string>
#include <string_view>

#include "core/held_output.hpp"

namespace quorlix::engine {

class Logger {
 public:
  // A logger of its own writing to fd.
  explicit Logger(int fd) : owned_(std::make_unique<HeldOutput>(fd)), out_(owned_.get()) {}
  explicit Logger(HeldOutput& out) : out_(&out) {}
  // Writes the time stamp, the message and a line feed (unless it ends in one)
  // in one write, so lines from several threads never mix.
  void println(std::string_view message);
  // Where lines go from now on (tests point it at a file).
  void setOutput(int fd);

 private:
  std::unique_ptr<HeldOutput> owned_;
  HeldOutput* out_;
};

// The local date and time as "YYYY/MM/DD hh:mm:ss ".
std::string logTimestamp();

}  // namespace quorlix::engine
