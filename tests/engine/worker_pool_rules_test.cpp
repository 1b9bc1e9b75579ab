// The pool's pure rules: scores, buckets, proxy arguments, failed-start
// messages, ports, the log line.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/port.hpp"
#include "engine/process_manager.hpp"
#include "engine/proxy_args.hpp"
#include "engine/run_log.hpp"
#include "engine/run_stats.hpp"
#include "engine/strategy_score.hpp"
#include "engine/worker_pool.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "pool_workspace.hpp"
#include "report/score_bucket.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/config.hpp"

namespace quorlix::engine {
namespace {

// The counts are 64-bit so that the last row, with billions of probes, fits.
struct ScoreCase {
  int64_t successes;
  int64_t planned;
  int score;
  const char* file;
};

// The percentage is cut, not rounded: 3 of 7 is 42.86 and scores 42, and 2 of 3 scores 66. So 99
// of 100 stays out of results_100.txt, and 1 of 1000 falls to 0 and shares a file with a complete
// failure. Nothing planned also scores 0, without a division by zero.
TEST(StrategyScore, DropsTheFractionAndPicksTheBucketFile) {
  const ScoreCase cases[] = {
      {3, 7, 42, "results_41_50.txt"},
      {99, 100, 99, "results_91_99.txt"},
      {100, 100, 100, "results_100.txt"},
      {1, 1000, 0, "results_0.txt"},
      {0, 0, 0, "results_0.txt"},
      {1, 100, 1, "results_1_10.txt"},
      {10, 100, 10, "results_1_10.txt"},
      {11, 100, 11, "results_11_20.txt"},
      {90, 100, 90, "results_81_90.txt"},
      {91, 100, 91, "results_91_99.txt"},
      {1, 2, 50, "results_41_50.txt"},
      {2, 3, 66, "results_61_70.txt"},
      // Far more probes than an int holds times 100.
      {3'000'000'000LL, 4'000'000'000LL, 75, "results_71_80.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.successes << "/" << c.planned);
    const int score = calculateSuccessPercentage(c.successes, c.planned);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(report::resultFileName(score), c.file);
  }
}

// 0 and 100 have bins of their own, 0 and 11. Between them a bin spans ten scores and starts just
// after a multiple of ten: 1-10 is bin 1, 11-20 is bin 2, and 91-99 is bin 10, one score shorter
// because 100 is apart.
TEST(StrategyScore, HistogramBinsFollowTheBucketEdges) {
  const std::pair<int, int> cases[] = {{0, 0},  {1, 1},  {10, 1}, {11, 2},  {20, 2},  {21, 3},  {50, 5},
                                       {51, 6}, {81, 9}, {90, 9}, {91, 10}, {99, 10}, {100, 11}};
  for (const auto& [score, bin] : cases) EXPECT_EQ(report::scoreBucket(score), bin) << score;
}

TEST(ProxyArgs, LoopbackAddressAndPortComeFirstThenTheTokensUnchanged) {
  const std::vector<std::string> expected = {"--ip", "127.0.0.1", "--port", "1080", "--split", "1+s", "--tlsrec", "3"};
  EXPECT_EQ(buildProcessArgs("--split 1+s --tlsrec 3", Port{1080}), expected);
  // Runs of spaces and tabs count as one separator, and the trailing tab adds no empty argument.
  EXPECT_EQ(buildProcessArgs("--split  1+s \t--tlsrec   3\t", Port{1080}), expected);
  // No quoting is understood; non-breaking and ideographic spaces separate too.
  EXPECT_EQ(buildProcessArgs("--fake-data ':a b'\xC2\xA0--ttl\xE3\x80\x80"
                             "5",
                             Port{7}),
            (std::vector<std::string>{"--ip", "127.0.0.1", "--port", "7", "--fake-data", "':a", "b'", "--ttl", "5"}));
  // A strategy's own address comes later, so the proxy takes it.
  EXPECT_EQ(buildProcessArgs("--ip 0.0.0.0", Port{0}),
            (std::vector<std::string>{"--ip", "127.0.0.1", "--port", "0", "--ip", "0.0.0.0"}));
  EXPECT_EQ(proxyPath(), "byedpi/ciadpi_copy");
}

// A busy port only for the words of a taken address; otherwise the proxy's
// own first line follows the not-running text.
TEST(ProxyArgs, FailedStartMessageNamesABusyPortOnlyForItsTexts) {
  // The busy text is chosen for "address already in use" in any letter case, or for 10013. Any
  // other output adds its first line that is not blank, trimmed, with control characters turned
  // into spaces: "a\tb\x1b[31m" becomes "a b [31m". Output that is blank throughout adds nothing,
  // not even the colon.
  const std::pair<std::string, std::string> cases[] = {
      {"bind: Address already in use\n", "ciadpi port 1080 is busy. Please change port"},
      {"listen: address already in use", "ciadpi port 1080 is busy. Please change port"},
      {"Bind: Address Already In Use", "ciadpi port 1080 is busy. Please change port"},
      {"error 10013", "ciadpi port 1080 is busy. Please change port"},
      {"", "ciadpi not running after 2 seconds"},
      {"\n  \n", "ciadpi not running after 2 seconds"},
      {"bind: Permission denied\n", "ciadpi not running after 2 seconds: bind: Permission denied"},
      {"byedpi/ciadpi_copy: unrecognized option '--bogus'\nUsage: ...\n",
       "ciadpi not running after 2 seconds: byedpi/ciadpi_copy: unrecognized option '--bogus'"},
      {"\n\tinvalid value: -s \"1\"\r\n", "ciadpi not running after 2 seconds: invalid value: -s \"1\""},
      {"a\tb\x1b[31m", "ciadpi not running after 2 seconds: a b [31m"},
  };
  for (const auto& [output, message] : cases) {
    EXPECT_EQ(generateProcessErrorMessage(Port{1080}, output), message) << output;
  }
  // At most 200 bytes of it, never cut inside a character.
  const std::string longLine = std::string(199, 'x') + "\xC3\xBC" + std::string(50, 'y');
  // The two-byte character would fill bytes 200 and 201, so the cut falls back to 199 bytes
  // instead of keeping half of it.
  EXPECT_EQ(firstOutputLine(longLine), std::string(199, 'x'));
  EXPECT_EQ(firstOutputLine(std::string(300, 'z')), std::string(kProxyWordsLimit, 'z'));
}

// Slot i of the result is slot i of the config, up to the last one, 35. A port of 0 and a port
// that repeats slot 0 both pass through, so extractPorts does not vouch that the ports are usable
// or distinct.
TEST(WorkerPoolSetup, PortsKeepConfigOrderUnchecked) {
  workspace::Config config;
  for (int i = 0; i < workspace::kMaxThreads; ++i) config.byedpi.threadPorts[static_cast<std::size_t>(i)] = 10000 + i;
  config.byedpi.threadPorts[3] = 0;
  config.byedpi.threadPorts[4] = 10000;
  const auto ports = extractPorts(config.byedpi);
  EXPECT_EQ(ports[0], Port{10000});
  EXPECT_EQ(ports[3], Port{0});
  EXPECT_EQ(ports[4], Port{10000});
  EXPECT_EQ(ports[35], Port{10035});
}

TEST(WorkerPoolSetup, ThreadsCappedAt36AndQueueHoldsTwicePerWorker) {
  workspace::Config config;
  GlobalStats stats(Clock::now(), 0, 0, 1, 1, 1);
  // Declared before the manager that is built on it, so it is destroyed after it.
  CopySentinel sentinel;
  ChildProcessManager processes(sentinel);
  // Each pair is the requested thread count and the one the pool settles on. Asking for 40 gives
  // 36 workers, and the queue follows the capped number: 72 places, not 80.
  for (const auto& [flag, threads] : std::vector<std::pair<int, int>>{{1, 1}, {4, 4}, {36, 36}, {40, 36}}) {
    RunOptions settings;
    settings.threads = flag;
    auto pool = newWorkerPool(Context(), config.byedpi, {}, stats, processes,
                              std::make_shared<testing::RecordingExecutor>(), settings);
    EXPECT_EQ(pool->threads(), threads);
    EXPECT_EQ(pool->queueCapacity(), 2u * static_cast<std::size_t>(threads));
  }
}

// println adds the line feed only where the text lacks one: the first message gets it, the second
// brings its own and must not be followed by an empty line.
TEST(RunLog, LineCarriesLocalDateAndTimeAndEndsInOneLineFeed) {
  const test::TempDir dir;
  const std::string path = (dir.path() / "run.log").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  Logger logger(fd);
  logger.println("Failed to save results for strategy --split 1: boom");
  logger.println("already ends\n");
  ::close(fd);
  const std::string text = testing::readFile(path);
  // The line breaks inside this raw string are part of the pattern. Date and time are matched by
  // their digits alone, since they change with each run, and regex_match leaves no room for extra
  // text before or after the two lines.
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to save results for strategy --split 1: boom
\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} already ends
)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

}  // namespace
}  // namespace quorlix::engine
