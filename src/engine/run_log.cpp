#include "engine/run_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace quorlix::engine {

std::string logTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, length);
}

void Logger::Println(std::string_view message) {
  std::string line = logTimestamp();
  line += message;
  if (!line.ends_with('\n')) line += '\n';
  std::lock_guard lock(mu_);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere else to report a failing log
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Logger::SetOutput(int fd) {
  std::lock_guard lock(mu_);
  fd_ = fd;
}

Logger& processLogger() {
  static Logger logger(STDERR_FILENO);
  return logger;
}

}  // namespace quorlix::engine
