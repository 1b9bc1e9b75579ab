/*
 * Pins down which worker ports are accepted for a given thread count and the exact error text for
 * the rest. One test takes JSON through parseConfig into validateWorkerPorts; the other fills
 * ByedpiConfig directly to reach the last slot.
 */
#include "workspace/port_check.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/config.hpp"
#include "workspace/config_reader.hpp"

namespace quorlix::workspace {
namespace {

// A port that no copy can listen on, or that two workers would share, makes
// every strategy of the run fail; the first bad key in worker order is named.
TEST(WorkerPorts, FirstBadKeyAmongTheWorkersInUseIsNamed) {
  struct Case {
    std::string byedpi;
    int threads;
    std::string message;  // empty: the ports pass
  };
  // With three threads and just thread_1_port set, workers 2 and 3 both lack a port, yet the
  // message names thread_2_port alone.
  const std::vector<Case> cases = {
      {R"({"thread_1_port": 1, "thread_2_port": 65535})", 2, ""},
      {R"({"thread_1_port": 10801, "thread_2_port": 70000})", 1, ""},  // worker 2 is not used
      {R"({"thread_1_port": 10801, "thread_2_port": 10801})", 1, ""},
      {R"({"thread_1_port": 0})", 1,
       "invalid_port: thread_1_port in config.json is missing or 0; a port must be between 1 and 65535"},
      {R"({"thread_1_port": 10801})", 3,
       "invalid_port: thread_2_port in config.json is missing or 0; a port must be between 1 and 65535"},
      {R"({"thread_1_port": 10801, "thread_2_port": 70000})", 2,
       "invalid_port: thread_2_port in config.json is 70000; a port must be between 1 and 65535"},
      {R"({"thread_1_port": -1})", 1,
       "invalid_port: thread_1_port in config.json is -1; a port must be between 1 and 65535"},
      {R"({"thread_1_port": 10801, "thread_2_port": 10802, "thread_3_port": 10801})", 3,
       "invalid_port: thread_3_port in config.json is 10801, the same as thread_1_port; each worker needs its own "
       "port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byedpi + " threads " + std::to_string(c.threads));
    // Parsing must let 70000 and -1 through unchanged, since the range is judged later and the
    // message quotes the value.
    auto config = parseConfig(R"({"byedpi": )" + c.byedpi + "}");
    // A failed parse ends the whole test here, before config is dereferenced below.
    ASSERT_TRUE(config) << config.error().message();
    Error e = validateWorkerPorts(config->byedpi, c.threads);
    // Accepted ports give an empty message, so one comparison covers both outcomes.
    EXPECT_EQ(e.message(), c.message);
  }
}

TEST(WorkerPorts, AllThirtySixAreChecked) {
  ByedpiConfig byedpi;
  // Gives distinct ports from 20000 to 20035, index 0 being thread_1_port.
  for (std::size_t i = 0; i < byedpi.threadPorts.size(); ++i) byedpi.threadPorts[i] = 20000 + static_cast<int>(i);
  EXPECT_FALSE(validateWorkerPorts(byedpi, kMaxThreads));
  // Clashing the last slot with the first catches a check that stops early or compares only
  // neighbours.
  byedpi.threadPorts.back() = 20000;
  EXPECT_EQ(validateWorkerPorts(byedpi, kMaxThreads).message(),
            "invalid_port: thread_36_port in config.json is 20000, the same as thread_1_port; each worker needs its "
            "own port");
}

}  // namespace
}  // namespace quorlix::workspace
