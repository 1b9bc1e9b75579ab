// A fault that leaves the main flow or a thread of the run: its text goes to
// standard error after the messages held while the dashboard was up, the
// exit-time clean-up still stops every proxy copy, and the status is 1.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/run_end.hpp"
#include "core/context.hpp"
#include "core/held_output.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/process_manager.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/temp_dir.hpp"

namespace quorlix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FaultReport, FollowsTheHeldMessagesOnStandardErrorWithStatus1) {
  EXPECT_EXIT(
      {
        standardError().hold();
        standardError().write("Received signal: terminated\n");
        endAfterFault("vector::_M_range_check");
      },
      ::testing::ExitedWithCode(1), "^Received signal: terminated\n\nProgram panicked: vector::_M_range_check\n$");
}

// True once the process is gone (or a zombie nobody will wait for long).
bool ended(pid_t pid) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < limit) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state) || state == "Z") return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A proxy copy left by another run (the sweep's target: a program named
// ciadpi_copy) and one this run started through its process manager (under
// another name, so that no other run's sweep on this machine takes it during
// its start): both are gone after the fault.
TEST(FaultReport, FaultOnTheMainFlowOrAnotherThreadStopsEveryCopy) {
  const std::pair<const char*, std::function<void()>> faults[] = {
      {"main flow", [] { endAfterFault("boom"); }},
      {"worker thread", [] { std::thread([] { throw std::runtime_error("boom"); }).join(); }},
  };
  for (const auto& [where, fault] : faults) {
    SCOPED_TRACE(where);
    quorlix::test::TempDir dir;
    const std::string copy = (dir.path() / "ciadpi_copy").string();
    fs::copy_file("/bin/sleep", copy);
    const std::string trackedCopy = (dir.path() / "run_copy").string();
    fs::copy_file("/bin/sleep", trackedCopy);
    const pid_t leftover = ::fork();
    ASSERT_GE(leftover, 0);
    if (leftover == 0) {
      ::execl(copy.c_str(), copy.c_str(), "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string pidFile = (dir.path() / "copy.pid").string();
    EXPECT_EXIT(
        {
          endUncaughtFaultsCleanly();
          // A sleep never listens: the start counts it as up after the liveness wait.
          constexpr engine::Port kQuietPort{1};
          auto started = engine::programProcessManager().start(Context(), trackedCopy, {"301"}, kQuietPort);
          if (!started) std::_Exit(3);
          // Left to the program's exit clean-up, which the fault must still run.
          std::ofstream(pidFile) << started->release().value;
          fault();
        },
        ::testing::ExitedWithCode(1), "\nProgram panicked: boom\n$");

    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 200 && reaped == 0; ++i) {
      reaped = ::waitpid(leftover, &status, WNOHANG);
      if (reaped == 0) std::this_thread::sleep_for(50ms);
    }
    if (reaped == 0) {
      ::kill(leftover, SIGKILL);
      ::waitpid(leftover, &status, 0);
      ADD_FAILURE() << "the other run's copy survived the fault";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    pid_t tracked = 0;
    std::ifstream(pidFile) >> tracked;
    ASSERT_GT(tracked, 0);
    EXPECT_TRUE(ended(tracked)) << "the run's own copy survived the fault";
  }
}

TEST(FinishMessages, CountsLostReportsAfterTheHeldMessages) {
  EXPECT_EXIT(
      {
        standardError().hold();
        standardError().write("first\n");
        const int status = finishMessages(2);
        std::exit(status == 1 ? 7 : 0);
      },
      ::testing::ExitedWithCode(7),
      "^first\nStrategy reports lost: 2 \\(they could not be saved to the result files\\)\n$");
  EXPECT_EXIT(std::exit(finishMessages(0) == 0 ? 7 : 0), ::testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace quorlix::app
