/*
 * Puts the local time before each message and hands the finished line to the output in a single
 * call.
 */
#include "engine/run_log.hpp"

#include <ctime>
#include <string>
#include <string_view>

#include "core/held_output.hpp"

namespace quorlix::engine {

std::string logTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The format needs 20 characters for a four-digit year, which leaves room for the terminating
  // NUL.
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, length);
}

void Logger::println(std::string_view message) {
  std::string line = logTimestamp();
  line += message;
  if (!line.ends_with('\n')) line += '\n';
  out_->write(line);
}

void Logger::setOutput(int fd) { out_->setOutput(fd); }

}  // namespace quorlix::engine
