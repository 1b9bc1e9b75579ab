// Cost of rendering one strategy's report and of appending it to a result file,
// alone and with 36 workers appending to the same file.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "core/run_options.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "report/report_file_appender.hpp"
#include "report/report_text.hpp"

namespace {

using quorlix::HTTPMethod;
using quorlix::HTTPVersion;
using quorlix::TLSVersion;
using quorlix::probe::ProbeOutcome;

// A typical strategy: 2 targets x 4 methods x 5 version pairs.
std::vector<ProbeOutcome> typicalResults() {
  std::vector<ProbeOutcome> results;
  for (const char* url : {"https://example.com/", "https://www.example.org/some/longer/path"}) {
    for (const auto method : {HTTPMethod::Get, HTTPMethod::Post, HTTPMethod::Head, HTTPMethod::Options}) {
      for (const auto& [http, tls] : {std::pair{HTTPVersion::HTTP11, TLSVersion::TLS12},
                                      {HTTPVersion::HTTP11, TLSVersion::TLS13},
                                      {HTTPVersion::HTTP2, TLSVersion::TLS12},
                                      {HTTPVersion::HTTP2, TLSVersion::TLS13},
                                      {HTTPVersion::HTTP3, TLSVersion::TLS13}}) {
        // Every outcome starts as a 200 answer, 2 x 4 x 5 = 40 of them. The URL is the outermost
        // loop and the version pair the innermost, and the index used below depends on that order.
        results.push_back({.kind = quorlix::probe::ProbeKind{method, http, tls},
                           .url = url,
                           .result = quorlix::probe::Ok{.status = 200}});
      }
    }
  }
  // Index 3 is the first URL, GET, fourth version pair (HTTP/2 with TLS 1.3). Turning it into a
  // failure gives the renderer one entry with a detail text beside 39 successes.
  results[3].result = quorlix::probe::Failure{.cls = quorlix::probe::FailureClass::ProxyUnreachable,
                                              .detail = "SOCKS5 proxy connection error: connection refused"};
  return results;
}

void bmFormatReport(benchmark::State& state) {
  const auto results = typicalResults();
  for (auto _ : state) {
    // The outcomes are built before the loop, so the time is that of rendering. DoNotOptimize
    // keeps the compiler from dropping a string nobody reads.
    benchmark::DoNotOptimize(quorlix::report::formatReport("--split 1+s --disorder 3 --tlsrec 1+s", results, 95));
  }
}
BENCHMARK(bmFormatReport);

void bmSaveResults(benchmark::State& state) {
  // The function runs once in each thread. Static locals give them all the same path and appender,
  // and the process id keeps two bench processes out of each other's file.
  static const std::string kPath =
      (std::filesystem::temp_directory_path() / fmt::format("quorlix-report-bench-{}.txt", ::getpid())).string();
  // One appender for every thread, as the program has.
  static quorlix::report::ReportFileAppender appender;
  const auto results = typicalResults();
  for (auto _ : state) {
    const auto err = appender.append(kPath, quorlix::report::formatReport("--split 1+s", results, 95));
    if (err) state.SkipWithError(err.message().c_str());
  }
  // Threads leave the timed loop together, so no append is still under way when thread 0 removes
  // the file.
  if (state.thread_index() == 0) std::remove(kPath.c_str());
}
// With 36 threads contending for one file, much of the cost may be waiting, which CPU time would
// not show, hence real time.
BENCHMARK(bmSaveResults)->Threads(1)->Threads(36)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
