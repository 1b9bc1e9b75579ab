#include "core/exit_status.hpp"

#include <features.h>
#include <string.h>

#include <string>

#include <fmt/core.h>

#include "core/text.hpp"

namespace quorlix {

ExitStatus ExitStatus::fromWaitInfo(const siginfo_t& info) {
  // With WEXITED only, a child is reported as exited, killed or dumped.
  switch (info.si_code) {
    case CLD_EXITED:
      return exited(info.si_status);
    case CLD_DUMPED:
      return killedBy(info.si_status, true);
    default:
      return killedBy(info.si_status);
  }
}

namespace {

// The C library's description of the signal, lower-cased at its start.
std::string signalWords(int sig) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  const char* description = ::sigdescr_np(sig);
#else
  const char* description = ::strsignal(sig);
#endif
  std::string name = description ? description : fmt::format("signal {}", sig);
  if (!name.empty()) name[0] = toLowerAscii(name[0]);
  return name;
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (!status.killed()) return fmt::format("exit status {}", status.value());
  return fmt::format("signal: {}{}", signalWords(status.value()), status.coreDumped() ? " (core dumped)" : "");
}

std::string describe(const WaitResult& result) { return result ? describe(*result) : result.error().message(); }

}  // namespace quorlix
