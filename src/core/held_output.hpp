#pragma once
// Text for a standard stream that must not reach the terminal while the
// dashboard owns it: written at once normally, kept in order while held, and
// written out when released (after the terminal has been given back). One
// shared instance per stream, handed to every writer, keeps the order of all
// messages.
#include <mutex>
#include <string>
#include <string_view>

namespace quorlix {

class HeldOutput {
 public:
  explicit HeldOutput(int fd) : fd_(fd) {}
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Writes the text whole, or keeps it while held.
  void write(std::string_view text);
  // From now on texts are kept instead of written.
  void hold();
  // Writes what was kept, in order, and stops holding. Idempotent.
  void release();
  // Where texts go from now on (tests point it at a file).
  void setOutput(int fd);
  // The errno of the first write that failed (0 when none did): a text
  // that could not be written is a failure its writer must report.
  int writeErrno() const;

 private:
  // Expects mu_ held.
  void writeNow(std::string_view text);

  mutable std::mutex mu_;
  int fd_;
  int writeErrno_ = 0;
  bool held_ = false;
  std::string kept_;
};

}  // namespace quorlix
