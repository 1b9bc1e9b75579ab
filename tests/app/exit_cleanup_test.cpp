// The normal end's clean-up stops every copy that the program's process
// manager still tracks, whoever started it.
#include "app/exit_cleanup.hpp"

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_services.hpp"
#include "core/context.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "fixtures/support/ports.hpp"

namespace quorlix::app {
namespace {

bool processGone(engine::Pid pid) { return ::kill(pid.value, 0) != 0 && errno == ESRCH; }

TEST(ExitCleanup, StopsEveryCopyTheServicesStillTrack) {
  ProgramServices services;
  std::vector<engine::Pid> left;
  for (int i = 0; i < 2; ++i) {
    const engine::Port port{static_cast<std::uint16_t>(test::freeListenPort())};
    auto started = services.processManager.start(Context(), QUORLIX_STANDIN_PROXY,
                                                 {"--ip", "127.0.0.1", "--port", std::to_string(port.value)}, port);
    ASSERT_TRUE(started) << started.error().reason.message();
    left.push_back(started->release());  // its stop is the clean-up's now
  }
  ASSERT_EQ(services.processManager.size(), 2u);
  runExitCleanup(services);
  EXPECT_EQ(services.processManager.size(), 0u);
  for (const engine::Pid pid : left) EXPECT_TRUE(processGone(pid)) << pid.value;
}

}  // namespace
}  // namespace quorlix::app
