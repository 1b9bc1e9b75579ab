#pragma once
// How a child process ended, as a value: it exited with a code, or a signal
// killed it. Made from the kernel's wait data in one place (fromWaitInfo);
// turned into words only where a text shows it (describe).
#include <signal.h>  // IWYU pragma: keep (siginfo_t, which the include cleaner does not map)

#include <string>

#include "core/error.hpp"

namespace quorlix {

class ExitStatus {
 public:
  static ExitStatus exited(int code) { return ExitStatus(Way::Exited, code, false); }
  static ExitStatus killedBy(int signal, bool coreDumped = false) {
    return ExitStatus(Way::Killed, signal, coreDumped);
  }
  // What waitid reported for an ended child.
  static ExitStatus fromWaitInfo(const siginfo_t& info);

  bool exitedWith(int code) const { return way_ == Way::Exited && value_ == code; }
  bool killed() const { return way_ == Way::Killed; }
  // The exit code, or the number of the signal that killed the process.
  int value() const { return value_; }
  bool coreDumped() const { return coreDumped_; }

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

 private:
  enum class Way { Exited, Killed };
  ExitStatus(Way way, int value, bool coreDumped) : way_(way), value_(value), coreDumped_(coreDumped) {}

  Way way_;
  int value_;
  bool coreDumped_;
};

// How a reaped child ended, or why its wait failed (it was reaped elsewhere).
using WaitResult = Result<ExitStatus>;

// In the words of Go's os/exec, which the messages follow: "exit status 1",
// "signal: killed", "signal: segmentation fault (core dumped)".
std::string describe(const ExitStatus& status);
// The status's words, or the failed wait's error text.
std::string describe(const WaitResult& result);

}  // namespace quorlix
