/*
 * Sets up on disk and on loopback what a test needs to run the real program, and inspects what the
 * run leaves behind. A test normally starts the nginx target, hands its URL to the workspace
 * constructor and launches the program in the workspace directory with args(). Afterwards it reads
 * the result files back and scans /proc for proxy copies still running there. The constructor and
 * the report counter depend on the same strategy prefix, so the two must change together.
 */
#include "main_mode_workspace.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/support/ports.hpp"
#include "fixtures/support/standin.hpp"

namespace quorlix::dashboard::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads to the end of the stream and does not ask for a size, which suits /proc files, whose
// reported size is 0. A file that cannot be opened gives an empty string, so a process that has
// just exited reads as empty text.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr const char* kStrategyPrefix = "--split ";

}  // namespace

std::unique_ptr<NginxTarget> NginxTarget::start(std::string* whyNot) {
  const char* binary = "/usr/sbin/nginx";
  if (::access(binary, X_OK) != 0) {
    *whyNot = "nginx is not installed";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<NginxTarget> target(new NginxTarget());
  target->port_ = test::freeTcpPort();
  const std::string d = target->dir_.path().string();
  // Without daemon and master process, nginx stays one foreground process, so the pid held in
  // process_ is the server itself. The pid file, logs and temporary directories all go into the
  // target's own directory.
  target->dir_.write("nginx.conf",
                     "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                     "pid " +
                         d + "/nginx.pid;\nerror_log " + d +
                         "/error.log;\n"
                         "events { worker_connections 64; }\n"
                         "http {\n  access_log off;\n"
                         "  client_body_temp_path " +
                         d + "/body;\n  proxy_temp_path " + d +
                         "/proxy;\n"
                         "  fastcgi_temp_path " +
                         d + "/fastcgi;\n  uwsgi_temp_path " + d +
                         "/uwsgi;\n"
                         "  scgi_temp_path " +
                         d +
                         "/scgi;\n"
                         "  server {\n    listen 127.0.0.1:" +
                         std::to_string(target->port_) +
                         ";\n"
                         "    location / { return 200 \"ok\\n\"; }\n  }\n}\n");
  target->process_ = test::ChildProcess::start({binary, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
  // A negative pid skips the wait of up to 10 seconds. The error log is added to the reason
  // because a bad configuration is explained there.
  if (target->process_.pid() < 0 || !test::waitForTcpPort(target->port_, 10s)) {
    *whyNot = "nginx did not start: " + target->process_.error() + readWhole(target->dir_.path() / "error.log");
    return nullptr;
  }
  return target;
}

// SIGQUIT asks nginx for a graceful stop. It is sent before the members are destroyed, so the
// directory with its files still exists while nginx shuts down.
NginxTarget::~NginxTarget() { process_.stop(SIGQUIT); }

MainModeWorkspace::MainModeWorkspace(const std::string& targetUrl, int strategies) {
  const fs::path root = dir_.path();
  fs::create_directories(root / "byedpi");
  // The file name matters: noCopyRunning() finds the copies by "ciadpi_copy" in their command
  // line.
  fs::copy_file(test::kStandinProxyPath, root / "byedpi/ciadpi_copy");
  ::chmod((root / "byedpi/ciadpi_copy").c_str(), 0755);
  fs::create_directories(root / "results");
  // Only the names are taken from the template. The files start empty, so counting reports starts
  // from zero.
  for (const auto& file : fs::directory_iterator(QUORLIX_SOURCE_DIR "/workspace-template/results"))
    std::ofstream(root / "results" / file.path().filename());
  fs::create_directories(root / "strategies");
  fs::create_directories(root / "targets");

  // ordered_json keeps the template's key order when the file is written back.
  nlohmann::ordered_json config =
      nlohmann::ordered_json::parse(readWhole(QUORLIX_SOURCE_DIR "/workspace-template/config.json"));
  // Replaces each value under "byedpi" with a free port, so the run does not depend on the
  // template's ports.
  for (auto& [key, value] : config["byedpi"].items()) value = test::freeListenPort();
  std::ofstream(root / "config.json") << config.dump(2);

  std::ofstream(root / "targets/local.txt") << targetUrl << "\n";
  std::ofstream list(root / "strategies/list.txt");
  // Numbered from 1, so 3 strategies give "--split 1" to "--split 3" and each report can be traced
  // to its line.
  for (int i = 1; i <= strategies; ++i) list << kStrategyPrefix << i << "\n";
}

std::vector<std::string> MainModeWorkspace::args(int threads) const {
  return {"--target=local.txt",
          "--http-method=GET",
          "--http-version=1.1",
          "--tls-version=1.3",
          "--connection-timeout=5",
          "--timeout=5",
          "--threads=" + std::to_string(threads),
          "--strategies-file=list.txt"};
}

// Directory order is unspecified, so callers may count or search in this text but not rely on
// which file comes first.
std::string MainModeWorkspace::allResults() const {
  std::string text;
  for (const auto& entry : fs::directory_iterator(path() / "results")) text += readWhole(entry.path());
  return text;
}

int MainModeWorkspace::reportCount() const {
  const std::string text = allResults();
  int count = 0;
  // Counts occurrences of the prefix, not report frames; it equals the number of reports as long
  // as each one names its strategy once.
  for (std::size_t at = text.find(kStrategyPrefix); at != std::string::npos; at = text.find(kStrategyPrefix, at + 1))
    ++count;
  return count;
}

bool MainModeWorkspace::noCopyRunning() const {
  const std::string marker = (path() / "byedpi").string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = readWhole(entry.path() / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find("ciadpi_copy") == std::string::npos) continue;
    // A copy started here runs with this workspace as its working directory.
    std::error_code ec;
    // The link cannot be read once the process is gone or when access is denied; the error code
    // turns that into "not ours" instead of an exception.
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
    if (!ec && (cwd == path() || cwd.string().starts_with(marker))) return false;
  }
  return true;
}

long cpuTicks(pid_t pid) {
  const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself contain spaces or ")", so fields are
  // counted from the last ")". A process that no longer exists gives empty text and so -1.
  const auto afterName = stat.rfind(')');
  if (afterName == std::string::npos) return -1;
  std::istringstream fields(stat.substr(afterName + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields from the state on: utime and stime are the 12th and 13th of them.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    // The state is field 3 of the whole line, so the 12th field from there is field 14, utime.
    if (i == 12) utime = std::stol(field);
    if (i == 13) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace quorlix::dashboard::testing
