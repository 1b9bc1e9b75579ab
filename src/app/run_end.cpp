#include "app/run_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/completion.hpp"
#include "core/held_output.hpp"

namespace quorlix::app {

int finishMessages(int32_t reportsLost) {
  HeldOutput& err = standardError();
  if (reportsLost > 0) {
    err.write(fmt::format("Strategy reports lost: {} (they could not be saved to the result files)\n", reportsLost));
  }
  err.release();
  return reportsLost > 0 ? 1 : 0;
}

void reportFault(std::string_view what) {
  standardError().write(fmt::format("\nProgram panicked: {}\n", what));
  standardError().release();
  std::fflush(nullptr);
  std::_Exit(1);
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
