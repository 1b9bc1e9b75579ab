// Starts N proxy copies from N threads through one process manager and reports
// how close the run comes to the floor that serialised starts impose (N x the
// liveness wait), the peak memory, and whether threads and descriptors return
// to their start values once every copy is stopped.
//
//   process_manager_bench [copies=36] [program=/bin/sleep] [args...=600]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/process_manager.hpp"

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
  const std::string program = argc > 2 ? argv[2] : "/bin/sleep";
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty() && program == "/bin/sleep") args.emplace_back("600");

  const std::size_t threadsBefore = countEntries("/proc/self/task");
  const std::size_t fdsBefore = countEntries("/proc/self/fd");
  ChildProcessManager manager;
  const quorlix::Context run;
  std::vector<StartResult> results(static_cast<std::size_t>(copies));

  const auto begin = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < copies; ++i) {
      workers.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = manager.start(run, program, args); });
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const std::size_t threadsRunning = countEntries("/proc/self/task");
  for (const auto& r : results) {
    if (r.running) (void)manager.stop(r.pid);
  }
  const auto stopped = std::chrono::steady_clock::now();

  int running = 0;
  for (const auto& r : results) running += r.running ? 1 : 0;
  const double startSeconds = std::chrono::duration<double>(started - begin).count();
  const double floorSeconds = copies * std::chrono::duration<double>(kLivenessWait).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);

  std::printf("copies started:        %d of %d\n", running, copies);
  std::printf("starts wall time:      %.3f s (floor %.1f s, ratio %.4f)\n", startSeconds, floorSeconds,
              startSeconds / floorSeconds);
  std::printf("stops wall time:       %.3f s (%.1f ms per stop)\n",
              std::chrono::duration<double>(stopped - started).count(),
              std::chrono::duration<double, std::milli>(stopped - started).count() / copies);
  std::printf("threads while running: %zu (before %zu)\n", threadsRunning, threadsBefore);
  std::printf("threads after stops:   %zu\n", countEntries("/proc/self/task"));
  std::printf("descriptors:           before %zu, after %zu\n", fdsBefore, countEntries("/proc/self/fd"));
  std::printf("peak RSS:              %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
