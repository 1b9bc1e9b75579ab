#include "engine/run_stats.hpp"

#include <limits>

#include "core/text.hpp"

namespace quorlix::engine {
namespace {

int32_t saturatedInt32(long double value) {
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  return value >= static_cast<long double>(kMax) ? kMax : static_cast<int32_t>(value);
}

}  // namespace

std::string targetFileLabel(std::string_view target) {
  if (target.starts_with("http://") || target.starts_with("https://")) return "false";
  return std::string(target);
}

int countValidHTTPTLSPairs(std::span<const std::string> httpVersions, std::span<const std::string> tlsVersions) {
  int pairs = 0;
  for (const auto& http : httpVersions) {
    for (const auto& tls : tlsVersions) {
      if (!(http == "3" && tls == "1.2")) ++pairs;
    }
  }
  return pairs;
}

int32_t plannedTotalRequests(std::string_view httpMethod, std::string_view httpVersion, std::string_view tlsVersion,
                             std::size_t strategies, std::size_t targets) {
  const auto pairs = countValidHTTPTLSPairs(splitPlus(httpVersion), splitPlus(tlsVersion));
  const auto methods = splitPlus(httpMethod).size();
  return saturatedInt32(static_cast<long double>(pairs) * methods * strategies * targets);
}

RunStats initializeStats(const StatsFlagValues& flags, std::span<const std::string> targets,
                         std::span<const std::string> strategies) {
  std::string targetFile = targetFileLabel(flags.target);
  const auto startTime = Clock::now();
  const auto methods = static_cast<int>(splitPlus(flags.httpMethod).size());
  const auto httpVersions = static_cast<int>(splitPlus(flags.httpVersion).size());
  const auto tlsVersions = static_cast<int>(splitPlus(flags.tlsVersion).size());

  RunStats run;
  run.stats = std::make_unique<GlobalStats>(startTime, saturatedInt32(targets.size()),
                                            saturatedInt32(strategies.size()), methods, httpVersions, tlsVersions);
  run.config = StatsConfig{
      .targetFile = std::move(targetFile),
      .httpMethod = flags.httpMethod,
      .httpVersion = flags.httpVersion,
      .tlsVersion = flags.tlsVersion,
      .connectionTimeout = flags.connectionTimeout,
      .timeout = flags.timeout,
      .threads = flags.threads,
      .skipCertificateDomainCheck = flags.skipCertificateDomainCheck,
      .skipSelfSignedCertificate = flags.skipSelfSignedCertificate,
      .skipExpiredCertificate = flags.skipExpiredCertificate,
      .skipCertificateCheck = flags.skipCertificateCheck,
      .strategiesFile = flags.strategiesFile,
  };
  return run;
}

}  // namespace quorlix::engine
