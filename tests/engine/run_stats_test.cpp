/*
 * Checks the figures that describe a run: the label of its target source, the number of requests
 * it plans, the first values of its statistics and the counters under many threads. optionsWith
 * builds the method, HTTP and TLS lists that the planning and the initialisation tests both pass
 * in. The last test constructs GlobalStats itself, shares it between threads, and compares the
 * sums once those threads have joined.
 */
#include "engine/run_stats.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/run_options.hpp"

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

RunOptions optionsWith(std::vector<HTTPMethod> methods, std::vector<HTTPVersion> httpVersions,
                       std::vector<TLSVersion> tlsVersions) {
  RunOptions options;
  options.httpMethods = std::move(methods);
  options.httpVersions = std::move(httpVersions);
  options.tlsVersions = std::move(tlsVersions);
  return options;
}

TEST(PlannedTotalRequests, MultipliesPairsMethodsStrategiesAndTargets) {
  using enum HTTPVersion;
  using enum TLSVersion;
  // HTTP/3 does not pair with TLS 1.2, so 3 versions and 2 TLS settings give 5 pairs, not 6: 5
  // pairs * 2 methods * 10 * 4 = 400.
  EXPECT_EQ(plannedTotalRequests(
                optionsWith({HTTPMethod::Get, HTTPMethod::Post}, {HTTP11, HTTP2, HTTP3}, {TLS12, TLS13}), 10, 4),
            400);
  EXPECT_EQ(plannedTotalRequests(optionsWith({HTTPMethod::Get}, {HTTP3}, {TLS12}), 10, 4), 0);
  // 4 methods times 1,000,000 * 1000 is already 4 billion before the pairs are counted, so the
  // total stops at the int32_t maximum instead of wrapping.
  EXPECT_EQ(plannedTotalRequests(optionsWith({HTTPMethod::Get, HTTPMethod::Post, HTTPMethod::Head, HTTPMethod::Options},
                                             {HTTP11, HTTP2, HTTP3}, {TLS12, TLS13, Auto}),
                                 1'000'000, 1000),
            std::numeric_limits<int32_t>::max());
}

TEST(InitializeStats, CountsTheListsAndStartsWithZeroCounters) {
  RunOptions options =
      optionsWith({HTTPMethod::Get, HTTPMethod::Post}, {HTTPVersion::HTTP11, HTTPVersion::HTTP2, HTTPVersion::HTTP3},
                  {TLSVersion::TLS12, TLSVersion::TLS13});
  options.target = "https://example.com";
  const std::vector<std::string> targets = {"https://example.com"};
  const std::vector<std::string> strategies = {"--split 1", "--oob 2", "--tfo"};
  const auto before = Clock::now();
  const std::unique_ptr<GlobalStats> made = initializeStats(options, targets, strategies);
  ASSERT_NE(made, nullptr);
  const GlobalStats& s = *made;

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
  // A default time_point is what getEndTime gives until setEndTime is called.
  EXPECT_EQ(s.getEndTime(), Clock::time_point{});

  // Repeated pieces count as often as they were given.
  const std::unique_ptr<GlobalStats> repeated = initializeStats(
      optionsWith({HTTPMethod::Get, HTTPMethod::Get}, {HTTPVersion::HTTP2}, {TLSVersion::Auto}), {}, {});
  EXPECT_EQ(repeated->httpMethods, 2);
}

TEST(GlobalStats, ConcurrentIncrementsAreAllCountedAndEndTimeIsShared) {
  GlobalStats stats(Clock::now(), 1, 36 * 100, 1, 1, 1);
  {
    // The jthreads join when this vector leaves the inner block, so the sums below are read after
    // the last increment.
    std::vector<std::jthread> workers;
    for (int w = 0; w < 36; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i < 100; ++i) {
          stats.totalRequests.fetch_add(1);
          // A worker stays on one bucket, and workers whose numbers differ by kHistogramBuckets
          // share it.
          stats.histogram[static_cast<std::size_t>(w) % kHistogramBuckets].fetch_add(1);
          stats.strategiesChecked.fetch_add(1);
        }
      });
    }
    // One more thread reads the end time while the others count. It stops once strategiesChecked
    // reaches 3600, which needs every one of the 36 * 100 increments to arrive.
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
