#include "engine/run_stats.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

TEST(SplitFlag, KeepsEveryPieceInOrder) {
  EXPECT_EQ(splitFlag("GET+POST"), (std::vector<std::string>{"GET", "POST"}));
  EXPECT_EQ(splitFlag("GET"), (std::vector<std::string>{"GET"}));
  EXPECT_EQ(splitFlag(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitFlag("a++a+"), (std::vector<std::string>{"a", "", "a", ""}));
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
    EXPECT_EQ(countValidHTTPTLSPairs(splitFlag(c.http), splitFlag(c.tls)), c.pairs) << c.http << " / " << c.tls;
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
  ASSERT_NE(run.Stats, nullptr);
  const GlobalStats& s = *run.Stats;

  EXPECT_GE(s.StartTime, before);
  EXPECT_EQ(s.Targets, 1);
  EXPECT_EQ(s.Strategies, 3);
  EXPECT_EQ(s.HTTPMethods, 2);
  EXPECT_EQ(s.HTTPVersions, 3);
  EXPECT_EQ(s.TLSVersions, 2);
  EXPECT_EQ(s.StrategiesChecked.load(), 0);
  EXPECT_EQ(s.TotalRequests.load(), 0);
  EXPECT_EQ(s.TotalRequestsTotal.load(), 0);
  for (const auto& bucket : s.Histogram) EXPECT_EQ(bucket.load(), 0);
  EXPECT_FALSE(s.Done.load());
  EXPECT_EQ(s.GetEndTime(), Clock::time_point{});

  const StatsConfig& c = run.Config;
  EXPECT_EQ(c.TargetFile, "false");
  EXPECT_EQ(c.HTTPMethod, "GET+POST");
  EXPECT_EQ(c.HTTPVersion, "1.1+2+3");
  EXPECT_EQ(c.TLSVersion, "1.2+1.3");
  EXPECT_EQ(c.ConnectionTimeout, 5);
  EXPECT_EQ(c.Timeout, 10);
  EXPECT_EQ(c.Threads, 8);
  EXPECT_TRUE(c.SkipCertificateDomainCheck);
  EXPECT_FALSE(c.SkipSelfSignedCertificate);
  EXPECT_TRUE(c.SkipExpiredCertificate);
  EXPECT_FALSE(c.SkipCertificateCheck);
  EXPECT_EQ(c.StrategiesFile, "strategies/a.txt");

  const RunStats fromFile = initializeStats({.target = "targets/list.txt"}, {}, {});
  EXPECT_EQ(fromFile.Config.TargetFile, "targets/list.txt");
  EXPECT_EQ(fromFile.Stats->HTTPMethods, 1);  // an empty flag is one empty piece
}

TEST(GlobalStats, ConcurrentIncrementsAreAllCountedAndEndTimeIsShared) {
  GlobalStats stats(Clock::now(), 1, 36 * 100, 1, 1, 1);
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < 36; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i < 100; ++i) {
          stats.TotalRequests.fetch_add(1);
          stats.Histogram[static_cast<std::size_t>(w) % kHistogramBuckets].fetch_add(1);
          stats.StrategiesChecked.fetch_add(1);
        }
      });
    }
    workers.emplace_back([&] {
      while (stats.StrategiesChecked.load() < 36 * 100) (void)stats.GetEndTime();
    });
  }
  int sum = 0;
  for (const auto& bucket : stats.Histogram) sum += bucket.load();
  EXPECT_EQ(sum, stats.StrategiesChecked.load());
  EXPECT_EQ(stats.TotalRequests.load(), 3600);
  const auto end = Clock::now();
  stats.SetEndTime(end);
  EXPECT_EQ(stats.GetEndTime(), end);
}

}  // namespace
}  // namespace quorlix::engine
