/*
 * Checks how the end of a child process is read from the system's wait information and put into
 * words for messages.
 */
#include "core/exit_status.hpp"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace quorlix {
namespace {

// Fills just the two fields these tests rely on. The meaning of si_status depends on si_code: an
// exit code for CLD_EXITED, a signal number for CLD_KILLED and CLD_DUMPED.
siginfo_t waitInfo(int code, int status) {
  siginfo_t info{};
  info.si_code = code;
  info.si_status = status;
  return info;
}

TEST(ExitStatus, IsReadFromTheWaitInfoOfEachWayToEnd) {
  EXPECT_EQ(ExitStatus::fromWaitInfo(waitInfo(CLD_EXITED, 0)), ExitStatus::exited(0));
  EXPECT_EQ(ExitStatus::fromWaitInfo(waitInfo(CLD_EXITED, 127)), ExitStatus::exited(127));
  EXPECT_EQ(ExitStatus::fromWaitInfo(waitInfo(CLD_KILLED, SIGKILL)), ExitStatus::killedBy(SIGKILL));
  EXPECT_EQ(ExitStatus::fromWaitInfo(waitInfo(CLD_DUMPED, SIGABRT)), ExitStatus::killedBy(SIGABRT, true));
  // A code and a signal of the same number are not the same end.
  EXPECT_NE(ExitStatus::exited(SIGKILL), ExitStatus::killedBy(SIGKILL));
  EXPECT_TRUE(ExitStatus::exited(126).exitedWith(126));
  // The number 126 is here a signal, so it does not count as exit code 126.
  EXPECT_FALSE(ExitStatus::killedBy(126).exitedWith(126));
}

TEST(ExitStatus, IsDescribedInTheWordsOfTheMessages) {
  EXPECT_EQ(describe(ExitStatus::exited(0)), "exit status 0");
  EXPECT_EQ(describe(ExitStatus::exited(255)), "exit status 255");
  EXPECT_EQ(describe(ExitStatus::killedBy(SIGKILL)), "signal: killed");
  EXPECT_EQ(describe(ExitStatus::killedBy(SIGTERM)), "signal: terminated");
  EXPECT_EQ(describe(ExitStatus::killedBy(SIGSEGV, true)), "signal: segmentation fault (core dumped)");
  EXPECT_EQ(describe(WaitResult(ExitStatus::exited(1))), "exit status 1");
  // A failed wait has no status, so its error text is given instead.
  EXPECT_EQ(describe(WaitResult(fail(Error::plain("wait: no child processes")))), "wait: no child processes");
}

}  // namespace
}  // namespace quorlix
