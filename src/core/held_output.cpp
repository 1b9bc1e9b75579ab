/*
 * Sends text to a file descriptor or collects it in memory, with one mutex guarding all state.
 * Since release writes the kept text under that lock, no other writer can get in between.
 */
#include "core/held_output.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace quorlix {

void HeldOutput::write(std::string_view text) {
  std::lock_guard lock(mu_);
  if (held_) {
    kept_ += text;
    return;
  }
  writeNow(text);
}

void HeldOutput::hold() {
  std::lock_guard lock(mu_);
  held_ = true;
}

void HeldOutput::release() {
  std::lock_guard lock(mu_);
  held_ = false;
  writeNow(kept_);
  kept_.clear();
}

void HeldOutput::setOutput(int fd) {
  std::lock_guard lock(mu_);
  fd_ = fd;
}

int HeldOutput::writeErrno() const {
  std::lock_guard lock(mu_);
  return writeErrno_;
}

void HeldOutput::writeNow(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Later failures do not replace the first; a write returning 0 sets no errno, so EIO is
      // recorded.
      if (writeErrno_ == 0) writeErrno_ = written < 0 ? errno : EIO;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace quorlix
