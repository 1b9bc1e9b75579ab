// A fault that leaves the main flow or a thread of the run: its text goes to
// standard error after the messages held while the dashboard was up, the
// exit-time clean-up still stops the run's proxy copies and orphaned ones,
// and the status is 1.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/exit_cleanup.hpp"
#include "app/program_services.hpp"
#include "app/run_end.hpp"
#include "core/context.hpp"
#include "core/held_output.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/temp_dir.hpp"

namespace quorlix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FaultReport, FollowsTheHeldMessagesOnStandardErrorWithStatus1) {
  EXPECT_EXIT(
      {
        ProgramServices services;
        services.standardError.hold();
        services.standardError.write("Received signal: terminated\n");
        endAfterFault(services, "vector::_M_range_check");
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

// Three proxy copies: one orphaned by a run that is gone (a program named
// ciadpi_copy whose parent is no Quorlix run: the sweep's target), one of
// another live run (its parent runs the same program as this one) and one
// this run started through its process manager (under another name, so that
// no other run's sweep on this machine takes it during its start). After the
// fault the orphan and this run's copy are gone; the other run's copy lives.
TEST(FaultReport, FaultOnTheMainFlowOrAnotherThreadStopsTheRunsAndOrphanedCopies) {
  const std::pair<const char*, std::function<void(ProgramServices&)>> faults[] = {
      {"main flow", [](ProgramServices& services) { endAfterFault(services, "boom"); }},
      {"worker thread", [](ProgramServices&) { std::thread([] { throw std::runtime_error("boom"); }).join(); }},
  };
  for (const auto& [where, fault] : faults) {
    SCOPED_TRACE(where);
    quorlix::test::TempDir dir;
    const std::string copy = (dir.path() / "ciadpi_copy").string();
    fs::copy_file("/bin/sleep", copy);
    const std::string trackedCopy = (dir.path() / "run_copy").string();
    const engine::Port port{static_cast<std::uint16_t>(quorlix::test::freeListenPort())};
    std::ofstream(trackedCopy) << "#!/bin/sh\nexec '" << QUORLIX_STANDIN_PROXY << "' --ip 127.0.0.1 --port "
                               << port.value << "\n";
    fs::permissions(trackedCopy, fs::perms::owner_all);

    // The orphan's parent is a plain sleep, which never reaps it: its end
    // shows as a zombie.
    const std::string orphanFile = (dir.path() / "orphan.pid").string();
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      const pid_t orphan = ::fork();
      if (orphan == 0) {
        ::execl(copy.c_str(), copy.c_str(), "300", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      std::ofstream(orphanFile) << orphan;
      ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const pid_t otherRun = ::fork();
    ASSERT_GE(otherRun, 0);
    if (otherRun == 0) {
      ::execl(copy.c_str(), copy.c_str(), "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_t orphan = 0;
    for (int i = 0; i < 200 && orphan == 0; ++i) {
      std::ifstream(orphanFile) >> orphan;
      if (orphan == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(orphan, 0);

    const std::string pidFile = (dir.path() / "copy.pid").string();
    EXPECT_EXIT(
        {
          static ProgramServices services;  // as main's, it lives until the process ends
          endUncaughtFaultsCleanly(services);
          sweepOrphanedCopiesAtExit(services);  // a main-mode run has begun
          auto started = services.processManager.start(Context(), trackedCopy, {}, port);
          if (!started) std::_Exit(3);
          // Left to the program's exit clean-up, which the fault must still run.
          std::ofstream(pidFile) << started->release().value;
          fault(services);
        },
        ::testing::ExitedWithCode(1), "\nProgram panicked: boom\n$");

    EXPECT_TRUE(ended(orphan)) << "the orphaned copy survived the fault";
    pid_t tracked = 0;
    std::ifstream(pidFile) >> tracked;
    ASSERT_GT(tracked, 0);
    EXPECT_TRUE(ended(tracked)) << "the run's own copy survived the fault";
    int status = 0;
    EXPECT_EQ(::waitpid(otherRun, &status, WNOHANG), 0) << "another live run's copy was stopped";
    for (const pid_t pid : {otherRun, holder}) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
}

TEST(FinishMessages, CountsLostReportsAfterTheHeldMessages) {
  EXPECT_EXIT(
      {
        HeldOutput standardError(STDERR_FILENO);
        standardError.hold();
        standardError.write("first\n");
        const int status = finishMessages(standardError, 2);
        std::exit(status == 1 ? 7 : 0);
      },
      ::testing::ExitedWithCode(7),
      "^first\nStrategy reports lost: 2 \\(they could not be saved to the result files\\)\n$");
  EXPECT_EXIT(
      {
        HeldOutput standardError(STDERR_FILENO);
        std::exit(finishMessages(standardError, 0) == 0 ? 7 : 0);
      },
      ::testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace quorlix::app
