/*
 * Builds a throwaway directory for each pool test, moves the test into it, and on the way out
 * checks that no proxy copy or zombie is left before deleting it. Result files are read back by a
 * strict line parser that fails the test on a malformed report. The two recording classes stand
 * between the pool and its process manager or request executor: they note each call under a mutex
 * and do the slow work outside it, so calls from several threads still overlap as they would
 * without the recording.
 */
#include "pool_workspace.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "core/run_options.hpp"
#include "core/text.hpp"
#include "engine/port.hpp"
#include "engine/process_id.hpp"
#include "engine/process_manager.hpp"
#include "engine/run_stats.hpp"
#include "engine/running_copy.hpp"
#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"
#include "probe/probe.hpp"
#include "probe/probe_kind.hpp"
#include "probe/probe_outcome.hpp"
#include "socks5/address.hpp"

namespace quorlix::engine::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kResultFiles[] = {
    "results_0.txt",     "results_1_10.txt",  "results_11_20.txt", "results_21_30.txt",
    "results_31_40.txt", "results_41_50.txt", "results_51_60.txt", "results_61_70.txt",
    "results_71_80.txt", "results_81_90.txt", "results_91_99.txt", "results_100.txt",
};

// Takes the line off the text only on a full match that ends in a newline; otherwise the text
// stays as it was. With "-----" expected, "-----\nabc" becomes "abc", while "-----x" or a final
// "-----" without a newline gives false.
bool consumeLine(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected) || text.size() <= expected.size() || text[expected.size()] != '\n') return false;
  text.remove_prefix(expected.size() + 1);
  return true;
}

// A last line without a newline is returned whole and leaves the text empty.
std::string_view takeLine(std::string_view& text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) {
    std::string_view line = text;
    text = {};
    return line;
  }
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

}  // namespace

// Reads reports one after another and stops at the first malformed one, returning those completed
// before it. For example "<=====", "STRATEGY: -a", "-----", "x", "-----", "50%", "=====>", each on
// its own line, gives strategy "-a", the single line "x" and score 50.
std::vector<ParsedReport> parseReports(const std::string& whole) {
  std::vector<ParsedReport> reports;
  std::string_view text = whole;
  while (!text.empty()) {
    ParsedReport report;
    if (!consumeLine(text, "<=====")) {
      ADD_FAILURE() << "report does not start with <=====: " << text.substr(0, 80);
      return reports;
    }
    std::string_view strategyLine = takeLine(text);
    if (!strategyLine.starts_with("STRATEGY: ")) {
      ADD_FAILURE() << "no STRATEGY line: " << strategyLine;
      return reports;
    }
    // "STRATEGY: " is 10 characters long, so the rest of the line is the strategy.
    report.strategy = std::string(strategyLine.substr(10));
    if (!consumeLine(text, "-----")) {
      ADD_FAILURE() << "no opening ----- after " << report.strategy;
      return reports;
    }
    for (;;) {
      // Needed to end the loop on a report without its closing dashes, because takeLine on empty
      // text would return empty lines forever.
      if (text.empty()) {
        ADD_FAILURE() << "report cut off: " << report.strategy;
        return reports;
      }
      std::string_view line = takeLine(text);
      if (line == "-----") break;
      report.lines.emplace_back(line);
    }
    std::string_view scoreLine = takeLine(text);
    if (!scoreLine.ends_with('%')) {
      ADD_FAILURE() << "no score line: " << scoreLine;
      return reports;
    }
    report.score = std::stoi(std::string(scoreLine.substr(0, scoreLine.size() - 1)));
    if (!consumeLine(text, "=====>")) {
      ADD_FAILURE() << "report does not end with =====>: " << report.strategy;
      return reports;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

// The condition is asked before the clock is read, so it is tried at least once even with a zero
// limit, and again after the last sleep.
bool waitUntil(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Finds children by comparing the parent pid in each /proc stat entry with our own. A zombie child
// counts whatever its name; a live one counts only if its name contains ciadpi_copy.
bool noChildLeft() {
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold blanks, so read from its end.
    const auto close = stat.rfind(')');
    // A process can end between the directory listing and the read, so an entry without a name is
    // skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != self) continue;
    const std::string comm = stat.substr(0, close);
    if (state == "Z" || comm.find("ciadpi_copy") != std::string::npos) return false;
  }
  return true;
}

// Matches on the working directory, which a copy inherits from the test running inside the
// workspace. The link in /proc holds the resolved path, so dir must be canonical, as SetUp makes
// root_.
bool noCopyRunningUnder(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = readFile(entry.path() / "cmdline");
    if (cmdline.find("ciadpi_copy") == std::string::npos) continue;
    std::error_code cwdError;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", cwdError);
    // A process whose link cannot be read, because it has ended or belongs to another user, is
    // passed over.
    if (!cwdError && cwd == dir) return false;
  }
  return true;
}

// The old directory is saved before anything can fail, since TearDown returns to it. The change
// into the workspace comes last, when the proxy, result files and ports are in place.
void PoolWorkspace::SetUp() {
  previous_ = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "qx_pool_XXXXXX").string();
  // mkdtemp writes the final name over the X's in the string itself, so pattern holds the real
  // path afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = fs::canonical(pattern);
  fs::create_directories(root_ / "byedpi");
  fs::copy_file(test::kStandinProxyPath, root_ / "byedpi" / "ciadpi_copy");
  fs::create_directories(root_ / "results");
  for (const char* name : kResultFiles) std::ofstream(root_ / "results" / name);
  for (auto& port : config_.byedpi.threadPorts) port = test::freeListenPort();
  fs::current_path(root_);
}

// The checks come before the removal: once the directory is deleted, a leftover copy's cwd link
// would no longer equal root_ and the copy would go unnoticed.
void PoolWorkspace::TearDown() {
  fs::current_path(previous_);
  EXPECT_EQ(processes_.size(), 0u) << "a proxy copy is still tracked";
  EXPECT_TRUE(noCopyRunningUnder(root_)) << "a proxy copy is still running";
  EXPECT_TRUE(noChildLeft()) << "a child process or zombie is left";
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::map<std::string, std::vector<ParsedReport>> PoolWorkspace::allReports() const {
  std::map<std::string, std::vector<ParsedReport>> reports;
  for (const char* name : kResultFiles) {
    auto parsed = parseReports(resultFile(name));
    if (!parsed.empty()) reports[name] = std::move(parsed);
  }
  return reports;
}

std::string PoolWorkspace::resultFile(const std::string& name) const { return readFile(root_ / "results" / name); }

namespace {

// Pieces are upper-cased before the lookup, so "get" and "GET" give the same value. An unknown
// piece fails the test and is left out of the list.
template <typename Value>
std::vector<Value> namedList(std::string_view text, std::optional<Value> (*named)(std::string_view)) {
  std::vector<Value> values;
  for (const std::string& piece : splitPlus(text)) {
    const std::optional<Value> value = named(toUpperAscii(piece));
    if (value) {
      values.push_back(*value);
    } else {
      ADD_FAILURE() << "not a list value: " << piece;
    }
  }
  return values;
}

}  // namespace

RunOptions runOptions(std::string_view methods, std::string_view httpVersions, std::string_view tlsVersions,
                      int threads) {
  RunOptions options;
  options.httpMethods = namedList<HTTPMethod>(methods, methodNamed);
  options.httpVersions = namedList<HTTPVersion>(httpVersions, httpVersionNamed);
  options.tlsVersions = namedList<TLSVersion>(tlsVersions, tlsVersionNamed);
  options.threads = threads;
  return options;
}

// Only the numbers of targets and strategies count here, so both lists are filled with empty
// strings. The reference is good until the next makeStats call, which replaces the object.
GlobalStats& PoolWorkspace::makeStats(std::size_t targets, std::size_t strategies, const RunOptions& options) {
  stats_ = initializeStats(options, std::vector<std::string>(targets), std::vector<std::string>(strategies));
  return *stats_;
}

// The real start runs without the lock, so parallel starts do not wait for each other. Failed
// starts are recorded too, with an empty pid, and passed on unchanged.
std::expected<RunningCopy, StartFailure> RecordingProcessManager::start(const Context& ctx, const std::string& path,
                                                                        const std::vector<std::string>& args,
                                                                        Port port) {
  const Clock::time_point called = Clock::now();
  std::expected<RunningCopy, StartFailure> started = real_.start(ctx, path, args, port);
  {
    std::lock_guard lock(mu_);
    starts_.push_back({.args = args,
                       .pid = started ? started->pid() : Pid{},
                       .cancelled = !started && is(started.error().reason, ErrContextCanceled),
                       .called = called,
                       .returned = Clock::now()});
  }
  if (!started) return started;
  // Ownership moves from the real manager's copy to one bound to this manager; without the release
  // and rewrap its stop would go past the record. The hook runs after the lock is dropped, so it
  // may call starts() and finds this start already there.
  RunningCopy copy(*this, started->release(), port);
  if (afterStart) afterStart(copy);
  return copy;
}

// The stop is noted before it is carried out, so stops() shows the request even while the real
// stop is still waiting.
Error RecordingProcessManager::stop(Pid pid) {
  {
    std::lock_guard lock(mu_);
    stops_.push_back(pid);
  }
  return real_.stop(pid);
}

std::optional<WaitResult> RecordingProcessManager::exitStatus(Pid pid, Clock::duration grace) const {
  return real_.exitStatus(pid, grace);
}

std::vector<RecordingProcessManager::StartRecord> RecordingProcessManager::starts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

std::vector<Pid> RecordingProcessManager::stops() const {
  std::lock_guard lock(mu_);
  return stops_;
}

// The lookups are dereferenced unchecked, so the call must hold names they know, such as those
// execute() writes; a hand-made Call needs the same spelling.
probe::ProbeKind kindOf(const RecordingExecutor::Call& call) {
  return {.method = *methodNamed(call.method),
          .httpVersion = *httpVersionNamed(call.httpVersion),
          .tlsVersion = *tlsVersionNamed(call.tlsVersion)};
}

// Version "1.1" is answered as HTTP/1.1 and any other as HTTP/2.0.
probe::ProbeOutcome successFor(const RecordingExecutor::Call& call) {
  return {.kind = kindOf(call),
          .url = call.url,
          .result = probe::Ok{
              .status = 200, .version = call.httpVersion == "1.1" ? "HTTP/1.1" : "HTTP/2.0", .redirect = std::nullopt}};
}

// The call's number is taken under the same lock as its entry, so n is also its index in calls().
// The rule runs outside the lock: it may block or call calls(), but must itself cope with being
// run by several threads at once.
probe::ProbeOutcome RecordingExecutor::execute(const Context& ctx, const probe::Probe& probe) {
  Call call{probe.target->url, std::string(methodName(probe.kind.method)),
            std::string(versionName(probe.kind.httpVersion)), std::string(versionName(probe.kind.tlsVersion)),
            probe.proxy.toString()};
  int n = 0;
  {
    std::lock_guard lock(mu_);
    n = static_cast<int>(calls_.size());
    calls_.push_back(call);
  }
  return answer ? answer(ctx, call, n) : successFor(call);
}

std::vector<RecordingExecutor::Call> RecordingExecutor::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace quorlix::engine::testing
