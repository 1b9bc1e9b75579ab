#pragma once
// A temporary main-mode workspace for running the real quorlix: the stand-in
// proxy as byedpi/ciadpi_copy, config.json from the default template with
// free ports, a targets file, a strategies file, and a local nginx as target.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/support/process.hpp"
#include "fixtures/support/temp_dir.hpp"

namespace quorlix::dashboard::testing {

// nginx on a free loopback port answering every GET with 200 and a short body.
class NginxTarget {
 public:
  // nullptr with the reason in *whyNot when nginx is missing or does not come up.
  static std::unique_ptr<NginxTarget> start(std::string* whyNot);
  ~NginxTarget();
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }

 private:
  NginxTarget() = default;
  test::TempDir dir_;
  test::ChildProcess process_;
  int port_ = 0;
};

class MainModeWorkspace {
 public:
  // `strategies` lines in strategies/list.txt, the target in targets/local.txt.
  MainModeWorkspace(const std::string& targetUrl, int strategies);
  const std::filesystem::path& path() const { return dir_.path(); }
  // A complete main-mode command line for this workspace.
  std::vector<std::string> args(int threads) const;
  // Every result file's text, joined.
  std::string allResults() const;
  // Reports in the result files (each report names its strategy once).
  int reportCount() const;
  // True when no process on the machine runs ciadpi_copy from this workspace.
  bool noCopyRunning() const;
  bool copyRunning() const { return !noCopyRunning(); }

 private:
  test::TempDir dir_;
};

// CPU time (user + system) of a process in clock ticks, from /proc/PID/stat.
long cpuTicks(pid_t pid);

}  // namespace quorlix::dashboard::testing
