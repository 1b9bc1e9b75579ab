// Starts N proxy copies from N threads through one process manager, each as
// `program --ip 127.0.0.1 --port <port> args...` on a port of its own, and
// reports how long the starts took (against N x the liveness wait, what
// starts that were serialised across their liveness wait used to cost), how
// many came up (a copy comes up only once seen listening), the peak memory, and whether threads and
// descriptors return to their start values once every copy is stopped.
//
//   process_manager_bench [copies=36] [program=the test stand-in proxy] [args...=--split 1+s]
#include "engine/process_manager.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <ratio>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/port.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"

namespace {

std::size_t countEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorlix::engine;
  const int copies = argc > 1 ? std::stoi(argv[1]) : 36;
  const std::string program = argc > 2 ? argv[2] : quorlix::test::kStandinProxyPath;
  std::vector<std::string> extra;
  for (int i = 3; i < argc; ++i) extra.emplace_back(argv[i]);
  if (extra.empty()) extra = {"--split", "1+s"};
  std::vector<Port> ports;
  std::vector<std::vector<std::string>> args;
  for (int i = 0; i < copies; ++i) {
    ports.push_back(Port{static_cast<std::uint16_t>(quorlix::test::freeListenPort())});
    args.push_back({"--ip", "127.0.0.1", "--port", std::to_string(ports.back().value)});
    args.back().insert(args.back().end(), extra.begin(), extra.end());
  }

  const std::size_t threadsBefore = countEntries("/proc/self/task");
  const std::size_t fdsBefore = countEntries("/proc/self/fd");
  CopySentinel sentinel;
  ChildProcessManager manager(sentinel);
  const quorlix::Context run;
  std::vector<std::optional<std::expected<RunningCopy, StartFailure>>> results(static_cast<std::size_t>(copies));

  const auto begin = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < copies; ++i) {
      const auto at = static_cast<std::size_t>(i);
      workers.emplace_back([&, at] { results[at].emplace(manager.start(run, program, args[at], ports[at])); });
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const std::size_t threadsRunning = countEntries("/proc/self/task");
  int running = 0;
  for (const auto& r : results) {
    if (r && *r) ++running;
  }
  for (auto& r : results) r.reset();  // each copy stops as its value ends
  const auto stopped = std::chrono::steady_clock::now();
  const double startSeconds = std::chrono::duration<double>(started - begin).count();
  const double serialisedSeconds = copies * std::chrono::duration<double>(kLivenessWait).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);

  std::printf("program:               %s\n", program.c_str());
  std::printf("copies started:        %d of %d, each seen listening\n", running, copies);
  std::printf("starts wall time:      %.3f s (serialised liveness waits: %.1f s, %.0f x that)\n", startSeconds,
              serialisedSeconds, serialisedSeconds / startSeconds);
  std::printf("stops wall time:       %.3f s (%.1f ms per stop)\n",
              std::chrono::duration<double>(stopped - started).count(),
              std::chrono::duration<double, std::milli>(stopped - started).count() / copies);
  std::printf("threads while running: %zu (before %zu)\n", threadsRunning, threadsBefore);
  std::printf("threads after stops:   %zu\n", countEntries("/proc/self/task"));
  std::printf("descriptors:           before %zu, after %zu\n", fdsBefore, countEntries("/proc/self/fd"));
  std::printf("peak RSS:              %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
