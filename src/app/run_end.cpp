#include "app/run_end.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "app/exit_cleanup.hpp"
#include "app/program_services.hpp"
#include "core/completion.hpp"
#include "core/held_output.hpp"
#include "dashboard/terminal.hpp"

namespace quorlix::app {

int finishMessages(HeldOutput& standardError, int32_t reportsLost) {
  if (reportsLost > 0) {
    standardError.write(
        fmt::format("Strategy reports lost: {} (they could not be saved to the result files)\n", reportsLost));
  }
  standardError.release();
  return reportsLost > 0 ? 1 : 0;
}

void endAfterFault(ProgramServices& services, std::string_view what) {
  services.standardError.write(fmt::format("\nProgram panicked: {}\n", what));
  services.standardError.release();
  std::fflush(nullptr);
  // The fault may have struck with a lock of the process manager held.
  runBounded([&services] { runExitCleanup(services); }, kForcedCleanupLimit);
  std::_Exit(1);
}

namespace {

// What an uncaught fault ends with. Global because std::set_terminate's
// handler takes no argument to carry it.
std::atomic<ProgramServices*> faultServices{nullptr};

[[noreturn]] void endOnUncaughtFault() {
  // The dashboard may still hold the terminal on its own thread.
  dashboard::restoreTerminalModes();
  std::string what = "unknown fault";
  if (std::exception_ptr fault = std::current_exception()) {
    try {
      std::rethrow_exception(fault);
    } catch (const std::exception& caught) {
      what = caught.what();
    } catch (...) {  // not an std::exception: nothing more to say
    }
  }
  endAfterFault(*faultServices.load(), what);
}

}  // namespace

void endUncaughtFaultsCleanly(ProgramServices& services) {
  faultServices.store(&services);
  std::set_terminate(endOnUncaughtFault);
}

bool runBounded(std::function<void()> cleanup, std::chrono::milliseconds limit) {
  auto done = std::make_shared<Completion>();
  std::thread([cleanup = std::move(cleanup), done] {
    cleanup();
    done->close();
  }).detach();
  return done->waitFor(limit);
}

}  // namespace quorlix::app
