#pragma once
// The run's shared counters (GlobalStats) and the run summary (StatsConfig)
// that the dashboard shows. Workers advance the counters by atomic increments;
// the lock guards only the end time.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"

namespace quorlix::engine {

inline constexpr std::size_t kHistogramBuckets = 12;

struct GlobalStats {
  GlobalStats(Clock::time_point startTime, int32_t targets, int32_t strategies, int httpMethods, int httpVersions,
              int tlsVersions)
      : startTime(startTime),
        targets(targets),
        strategies(strategies),
        httpMethods(httpMethods),
        httpVersions(httpVersions),
        tlsVersions(tlsVersions) {}
  GlobalStats(const GlobalStats&) = delete;
  GlobalStats& operator=(const GlobalStats&) = delete;

  // Written once, before the record is shared; read without the lock.
  const Clock::time_point startTime;
  const int32_t targets;
  const int32_t strategies;
  const int httpMethods;
  const int httpVersions;
  const int tlsVersions;

  std::atomic<int32_t> strategiesChecked{0};
  // Probes sent, plus one per strategy whose proxy copy failed to start.
  std::atomic<int32_t> totalRequests{0};
  std::atomic<int32_t> totalRequestsTotal{0};
  std::array<std::atomic<int32_t>, kHistogramBuckets> histogram{};
  // Reports that could not be written to their result file.
  std::atomic<int32_t> reportsLost{0};
  std::atomic<bool> done{false};

  // endTime_ is zero (a default time point) until the last worker has finished.
  void setEndTime(Clock::time_point endTime) {
    std::lock_guard lock(mu_);
    endTime_ = endTime;
  }
  Clock::time_point getEndTime() const {
    std::lock_guard lock(mu_);
    return endTime_;
  }

 private:
  mutable std::mutex mu_;
  Clock::time_point endTime_{};
};

// The run's settings as the user gave them; filled once, then only read.
struct StatsConfig {
  std::string targetFile{};  // the target flag, or "false" when it is a URL
  std::string httpMethod{};
  std::string httpVersion{};
  std::string tlsVersion{};
  int connectionTimeout = 0;
  int timeout = 0;
  int threads = 0;
  bool skipCertificateDomainCheck = false;
  bool skipSelfSignedCertificate = false;
  bool skipExpiredCertificate = false;
  bool skipCertificateCheck = false;
  std::string strategiesFile{};
};

// The flag values the statistics are made from, handed down by the program.
struct StatsFlagValues {
  std::string target{};
  std::string httpMethod{};
  std::string httpVersion{};
  std::string tlsVersion{};
  int connectionTimeout = 0;
  int timeout = 0;
  int threads = 0;
  bool skipCertificateDomainCheck = false;
  bool skipSelfSignedCertificate = false;
  bool skipExpiredCertificate = false;
  bool skipCertificateCheck = false;
  std::string strategiesFile{};
};

struct RunStats {
  std::unique_ptr<GlobalStats> stats;
  StatsConfig config;
};

// Makes the counters (all zero, Done false, startTime now) and the run summary.
RunStats initializeStats(const StatsFlagValues& flags, std::span<const std::string> targets,
                         std::span<const std::string> strategies);

// "false" when the value begins with "http://" or "https://" (exact case), else the value.
std::string targetFileLabel(std::string_view target);

// Pairs of one HTTP and one TLS version, without HTTP "3" with TLS "1.2" (exact texts).
int countValidHTTPTLSPairs(std::span<const std::string> httpVersions, std::span<const std::string> tlsVersions);

// Probes the whole run plans: methods x valid version pairs x strategies x
// targets, held at the int32 maximum rather than wrapping.
int32_t plannedTotalRequests(std::string_view httpMethod, std::string_view httpVersion, std::string_view tlsVersion,
                             std::size_t strategies, std::size_t targets);

}  // namespace quorlix::engine
