#include "engine/run_stats.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/text.hpp"

namespace quorlix::engine {
namespace {

TEST(TargetFileLabel, OnlyLowerCaseSchemesAreURLs) {
  EXPECT_EQ(targetFileLabel("https://example.com"), "false");
  EXPECT_EQ(targetFileLabel("http://"), "false");
  EXPECT_EQ(targetFileLabel("https://"), "false");
  EXPECT_EQ(targetFileLabel("targets/default.txt"), "targets/default.txt");
  EXPECT_EQ(targetFileLabel("HTTPS://EXAMPLE.COM"), "HTTPS://EXAMPLE.COM");
  EXPECT_EQ(targetFileLabel("http:/"), "http:/");
}

TEST(CountValidHTTPTLSPairs, LeavesOutHTTP3WithTLS12) {
  struct Case {
    std::string http, tls;
    int pairs;
  };
  for (const auto& c : std::vector<Case>{{"1.1+2+3", "1.2+1.3", 5},
                                         {"3", "1.2+AUTO", 1},
                                         {"2+3", "1.2+1.3", 3},
                                         {"3", "1.2", 0},
                                         {"3", "1.2+1.2", 0},
                                         {"3", "auto", 1}}) {
    EXPECT_EQ(countValidHTTPTLSPairs(splitPlus(c.http), splitPlus(c.tls)), c.pairs) << c.http << " / " << c.tls;
  }
}

TEST(PlannedTotalRequests, MultipliesPairsMethodsStrategiesAndTargets) {
  EXPECT_EQ(plannedTotalRequests("GET+POST", "1.1+2+3", "1.2+1.3", 10, 4), 400);
  EXPECT_EQ(plannedTotalRequests("GET", "3", "1.2", 10, 4), 0);
  EXPECT_EQ(plannedTotalRequests("GET+POST+HEAD+OPTIONS", "1.1+2+3", "1.2+1.3+auto", 1'000'000, 1000),
            std::numeric_limits<int32_t>::max());
}

TEST(InitializeStats, FillsSummaryAndStartsWithZeroCounters) {
  const StatsFlagValues flags{.target = "https://example.com",
                              .httpMethod = "GET+POST",
                              .httpVersion = "1.1+2+3",
                              .tlsVersion = "1.2+1.3",
                              .connectionTimeout = 5,
                              .timeout = 10,
                              .threads = 8,
                              .skipCertificateDomainCheck = true,
                              .skipSelfSignedCertificate = false,
                              .skipExpiredCertificate = true,
                              .skipCertificateCheck = false,
                              .strategiesFile = "strategies/a.txt"};
  const std::vector<std::string> targets = {"https://example.com"};
  const std::vector<std::string> strategies = {"--split 1", "--oob 2", "--tfo"};
  const auto before = Clock::now();
  const RunStats run = initializeStats(flags, targets, strategies);
  ASSERT_NE(run.stats, nullptr);
  const GlobalStats& s = *run.stats;

  EXPECT_GE(s.startTime, before);
  EXPECT_EQ(s.targets, 1);
  EXPECT_EQ(s.strategies, 3);
  EXPECT_EQ(s.httpMethods, 2);
  EXPECT_EQ(s.httpVersions, 3);
  EXPECT_EQ(s.tlsVersions, 2);
  EXPECT_EQ(s.strategiesChecked.load(), 0);
  EXPECT_EQ(s.totalRequests.load(), 0);
  EXPECT_EQ(s.totalRequestsTotal.load(), 0);
  for (const auto& bucket : s.histogram) EXPECT_EQ(bucket.load(), 0);
  EXPECT_FALSE(s.done.load());
  EXPECT_EQ(s.getEndTime(), Clock::time_point{});

  const StatsConfig& c = run.config;
  EXPECT_EQ(c.targetFile, "false");
  EXPECT_EQ(c.httpMethod, "GET+POST");
  EXPECT_EQ(c.httpVersion, "1.1+2+3");
  EXPECT_EQ(c.tlsVersion, "1.2+1.3");
  EXPECT_EQ(c.connectionTimeout, 5);
  EXPECT_EQ(c.timeout, 10);
  EXPECT_EQ(c.threads, 8);
  EXPECT_TRUE(c.skipCertificateDomainCheck);
  EXPECT_FALSE(c.skipSelfSignedCertificate);
  EXPECT_TRUE(c.skipExpiredCertificate);
  EXPECT_FALSE(c.skipCertificateCheck);
  EXPECT_EQ(c.strategiesFile, "strategies/a.txt");

  const RunStats fromFile = initializeStats({.target = "targets/list.txt"}, {}, {});
  EXPECT_EQ(fromFile.config.targetFile, "targets/list.txt");
  EXPECT_EQ(fromFile.stats->httpMethods, 1);  // an empty flag is one empty piece
}

TEST(GlobalStats, ConcurrentIncrementsAreAllCountedAndEndTimeIsShared) {
  GlobalStats stats(Clock::now(), 1, 36 * 100, 1, 1, 1);
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < 36; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i < 100; ++i) {
          stats.totalRequests.fetch_add(1);
          stats.histogram[static_cast<std::size_t>(w) % kHistogramBuckets].fetch_add(1);
          stats.strategiesChecked.fetch_add(1);
        }
      });
    }
    workers.emplace_back([&] {
      while (stats.strategiesChecked.load() < 36 * 100) (void)stats.getEndTime();
    });
  }
  int sum = 0;
  for (const auto& bucket : stats.histogram) sum += bucket.load();
  EXPECT_EQ(sum, stats.strategiesChecked.load());
  EXPECT_EQ(stats.totalRequests.load(), 3600);
  const auto end = Clock::now();
  stats.setEndTime(end);
  EXPECT_EQ(stats.getEndTime(), end);
}

}  // namespace
}  // namespace quorlix::engine
