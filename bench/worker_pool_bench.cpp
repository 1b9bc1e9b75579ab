// A main-mode run end to end: the stand-in proxy as byedpi/ciadpi_copy, the
// real probe client, a local caddy (HTTP/1.1, HTTP/2, HTTP/3 over TLS) and a
// local nginx (plain HTTP) as targets, every probe in HTTP/1.1, 2 and 3. Prints the wall time of a run
// against the probes' own time (the sum of every probe's duration divided by
// the workers, plus the time to the first probe, one start) and against what
// starts serialised across a 2 s liveness wait used to cost (strategies x 2 s),
// the process's peak memory with 36 workers, and descriptors and threads
// before and after.
//
//   worker_pool_bench [strategies=40] [workers=8] [big-run-strategies=36]
#include "engine/worker_pool.hpp"

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_log.hpp"
#include "engine/run_services.hpp"
#include "engine/run_stats.hpp"
#include "fixtures/support/caddy_server.hpp"
#include "fixtures/support/nginx_server.hpp"
#include "fixtures/support/outcome_words.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/targets.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "fixtures/support/test_certificates.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/probe.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/request_executor.hpp"
#include "report/result_files_sink.hpp"
#include "socks5/address.hpp"
#include "workspace/byedpi_config.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorlix;
using Seconds = std::chrono::duration<double>;

// Resident memory now, from /proc/self/status, in MB.
double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label is six characters long; stod skips the blanks after it and stops before the unit.
    // "VmRSS:   20480 kB" gives 20480 / 1024 = 20.0.
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  // Reached when the status file can't be read or has no such line.
  return 0;
}

// Listing /proc/self/fd opens a descriptor that may itself be counted. Before and after are both
// taken this way, so it cancels out in the comparison.
std::size_t countEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

// Times every probe of the real executor, so that the last strategy's
// probing time is known.
class TimedExecutor final : public probe::RequestExecutor {
 public:
  explicit TimedExecutor(const ProbeSettings& settings) : real_(settings) {}

  // Called from several workers at once. The lock is taken after the real probe has returned;
  // holding it during the probe would run the probes one after another and spoil the wall time
  // being measured.
  probe::ProbeOutcome execute(const Context& ctx, const probe::Probe& probe) override {
    const auto begin = Clock::now();
    probe::ProbeOutcome result = real_.execute(ctx, probe);
    std::lock_guard lock(mu_);
    probes_.push_back(
        {probe.proxy.toString(), begin, Clock::now(), result.succeeded(), quorlix::test::failureText(result)});
    return result;
  }

  // The sum of every probe's duration.
  Seconds totalProbing() const {
    // Probes that overlap count in full: eight parallel probes of 1 s add up to 8 s, which is why
    // runOnce divides by the number of workers.
    std::lock_guard lock(mu_);
    Seconds total(0);
    for (const auto& p : probes_) total += p.end - p.begin;
    return total;
  }

  // When the first probe began: the run's first start was over by then.
  Clock::time_point firstProbe() const {
    std::lock_guard lock(mu_);
    // Without any probe the present moment stands in, so the time to the first probe becomes the
    // whole run so far instead of a read of an empty vector.
    if (probes_.empty()) return Clock::now();
    // Records are added as probes finish, so the first element need not be the one that began
    // first.
    return std::ranges::min_element(probes_, {}, &Probe::begin)->begin;
  }

  // Each distinct probe error with its count.
  std::map<std::string, int> errors() const {
    std::lock_guard lock(mu_);
    std::map<std::string, int> counts;
    // Successful probes are skipped, so the counts here add up to failures().
    for (const auto& p : probes_) {
      if (!p.ok) ++counts[p.error];
    }
    return counts;
  }

  std::size_t failures() const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::ranges::count(probes_, false, &Probe::ok));
  }

 private:
  // One finished probe, kept as its own strings and times so that the record doesn't depend on the
  // probe or outcome it came from.
  struct Probe {
    std::string proxy;
    Clock::time_point begin, end;
    bool ok;
    std::string error;
  };
  probe::DefaultRequestExecutor real_;
  // Guards probes_; mutable because the const readers lock it too.
  mutable std::mutex mu_;
  std::vector<Probe> probes_;
};

// Plain values copied out at the end of a run, so they stay valid after runOnce has destroyed its
// executor and statistics.
struct RunFigures {
  Seconds wall;
  Seconds probesOwn;   // probe durations / workers + the first start
  Seconds serialised;  // strategies x the liveness wait
  std::size_t failures;
  int32_t checked;
  std::map<std::string, int> errors;
  std::array<int32_t, engine::kHistogramBuckets> histogram;
};

// With 40 strategies, a 2 s wait, a wall time of 12 s and 10 s of the probes' own, this prints 12
// / 10 = 1.200 and 80 / 12 = 6.7.
void printTimes(const RunFigures& figures, int strategyCount) {
  std::printf("  wall time:   %.3f s\n", figures.wall.count());
  std::printf("  probes' own: %.3f s (probe durations / workers + first start), wall / that %.3f (goal <= 1.3)\n",
              figures.probesOwn.count(), figures.wall.count() / figures.probesOwn.count());
  std::printf("  serialised:  %.3f s (%d starts x %.1f s liveness wait), that / wall %.1f\n",
              figures.serialised.count(), strategyCount, Seconds(engine::kLivenessWait).count(),
              figures.serialised.count() / figures.wall.count());
}

void printOutcome(const RunFigures& figures) {
  std::printf("  checked:     %d, failed probes: %zu\n", figures.checked, figures.failures);
  std::printf("  histogram:  ");
  for (int32_t n : figures.histogram) std::printf(" %d", n);
  std::printf("\n");
  for (const auto& [error, count] : figures.errors) std::printf("  %4d x %s\n", count, error.c_str());
}

// Needs a workspace with a results directory in it. It changes the working directory of the whole
// process while it runs, so two calls must not overlap.
RunFigures runOnce(const fs::path& workspace, int strategyCount, int workers, const std::vector<std::string>& targets) {
  workspace::ByedpiConfig config;
  for (auto& port : config.threadPorts) port = test::freeListenPort();
  std::vector<std::string> strategies;
  // The split position makes each strategy different: "--split 1+s" for the first, "--split 40+s"
  // for the fortieth.
  for (int i = 0; i < strategyCount; ++i) strategies.push_back(fmt::format("--split {}+s --disorder 1", i + 1));

  RunOptions settings;
  settings.target = "bench.txt";
  // One method, three HTTP versions and one TLS version; main prints 3 probes per target on the
  // strength of this, so change both together.
  settings.httpMethods = {HTTPMethod::Get};
  settings.httpVersions = {HTTPVersion::HTTP11, HTTPVersion::HTTP2, HTTPVersion::HTTP3};
  settings.tlsVersions = {TLSVersion::TLS13};
  settings.threads = workers;
  settings.probe.timeout = std::chrono::seconds(10);
  settings.probe.connectionTimeout = std::chrono::seconds(5);

  const std::unique_ptr<engine::GlobalStats> stats = engine::initializeStats(settings, targets, strategies);
  // Shared with the run, while this pointer keeps the recorded probes readable after it.
  auto executor = std::make_shared<TimedExecutor>(settings.probe);

  const fs::path previous = fs::current_path();
  fs::current_path(workspace);
  // Both runs use the same workspace. Without this, the scan for start failures below would print
  // the first run's lines again after the second.
  for (const auto& entry : fs::directory_iterator("results")) fs::resize_file(entry.path(), 0);
  const auto begin = Clock::now();
  // The manager refers to the sentinel, so the sentinel is declared first and destroyed last. Both
  // are gone when this function returns, before main counts descriptors and threads again.
  engine::CopySentinel sentinel;
  engine::ChildProcessManager processes(sentinel);
  report::ResultFilesSink reports;
  engine::Logger log(STDERR_FILENO);
  const engine::RunServices services{.processManager = processes, .reports = reports, .log = log};
  // A fatal error is reported but doesn't stop the bench; the figures then cover what ran until
  // that point.
  if (Error fatal = engine::runByeDPICheck(Context(), config, strategies, test::targetsOf(targets), *stats, settings,
                                           services, executor)) {
    std::fprintf(stderr, "the run ended early: %s\n", fatal.message().c_str());
  }
  const Seconds wall = Clock::now() - begin;
  fs::current_path(previous);
  // Reports of this run only: the file is emptied before each run.
  std::ifstream zero(workspace / "results" / "results_0.txt");
  for (std::string line; std::getline(zero, line);) {
    // If the results file doesn't exist, the stream fails at once and nothing is printed.
    if (line.starts_with("000") && line.find("ciadpi") != std::string::npos)
      std::printf("  start failure: %s\n", line.c_str());
  }

  const Seconds firstStart = executor->firstProbe() - begin;
  // What the run would take if the workers were busy probing from the first probe on: 64 s of
  // probes, 8 workers and a first start of 0.3 s give 8.3 s.
  const Seconds probesOwn = executor->totalProbing() / workers + firstStart;
  const Seconds serialised = strategyCount * Seconds(engine::kLivenessWait);
  std::array<int32_t, engine::kHistogramBuckets> histogram{};
  for (std::size_t i = 0; i < histogram.size(); ++i) histogram[i] = stats->histogram[i].load();
  // The values are matched by position, so they must keep the order of the fields in RunFigures.
  return {wall,     probesOwn, serialised, executor->failures(), stats->strategiesChecked.load(), executor->errors(),
          histogram};
}

}  // namespace

int main(int argc, char** argv) {
  const int strategyCount = argc > 1 ? std::atoi(argv[1]) : 40;
  const int workers = argc > 2 ? std::atoi(argv[2]) : 8;
  const int bigRunStrategies = argc > 3 ? std::atoi(argv[3]) : 36;

  std::string whyNot;
  test::TempDir certDir;
  std::shared_ptr<const test::TestCertificates> certs = test::TestCertificates::create(certDir.path(), &whyNot);
  // Each step runs if the one before it succeeded, otherwise the null is passed on. Testing caddy
  // alone therefore covers all three, and whyNot can hold the reason of the step that failed.
  auto nginx = certs ? test::NginxServer::start(&whyNot, certs) : nullptr;
  auto caddy = nginx ? test::CaddyServer::start(certs->good, &whyNot) : nullptr;
  if (!caddy) {
    std::fprintf(stderr, "test servers did not start: %s\n", whyNot.c_str());
    return 1;
  }
  ::setenv("SSL_CERT_FILE", certs->caFile.c_str(), 1);
  const std::vector<std::string> targets = {caddy->url("/hello"),
                                            fmt::format("http://127.0.0.1:{}/hello", nginx->plainPort())};

  test::TempDir workspace;
  fs::create_directories(workspace.path() / "byedpi");
  // The copy keeps the file's permissions, so the proxy stays executable under its new name.
  fs::copy_file(test::kStandinProxyPath, workspace.path() / "byedpi" / "ciadpi_copy");
  fs::create_directories(workspace.path() / "results");

  // Counted once the servers are up, so what they hold open in this process is part of the
  // baseline and doesn't look like a leak of the run.
  const std::size_t fdsBefore = countEntries("/proc/self/fd");
  const std::size_t threadsBefore = countEntries("/proc/self/task");
  std::printf("RSS before the runs: %.1f MB\n", residentMegabytes());

  // The smaller run also warms up the process: whatever it leaves allocated is part of the big
  // run's memory figure.
  const RunFigures small = runOnce(workspace.path(), strategyCount, workers, targets);
  std::printf("run of %d strategies, %d workers, %zu probes each\n", strategyCount, workers, 3 * targets.size());
  printTimes(small, strategyCount);
  printOutcome(small);
  std::printf("  descriptors: before %zu, after %zu\n", fdsBefore, countEntries("/proc/self/fd"));
  std::printf("  threads:     before %zu, after %zu\n", threadsBefore, countEntries("/proc/self/task"));

  // Zero skips the second run, and so does an argument that isn't a number, since atoi turns it
  // into 0.
  if (bigRunStrategies > 0) {
    const RunFigures big = runOnce(workspace.path(), bigRunStrategies, 36, targets);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("run of %d strategies, 36 workers\n", bigRunStrategies);
    printTimes(big, bigRunStrategies);
    printOutcome(big);
    // The peak is a high-water mark since the process began, so it includes the first run and the
    // setup. It is given in kilobytes on Linux and leaves out child processes such as the proxy
    // copies.
    std::printf("  peak RSS:    %.1f MB (whole process, goal < 20 MB)\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    // Compared with the counts from before the first run, so anything left behind by either run
    // shows here.
    std::printf("  descriptors: before %zu, after %zu\n", fdsBefore, countEntries("/proc/self/fd"));
    std::printf("  threads:     before %zu, after %zu\n", threadsBefore, countEntries("/proc/self/task"));
  }
  return 0;
}
