#pragma once
// Runs the built quorlix in a given working directory and collects what it
// printed and how it ended.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/support/temp_dir.hpp"

namespace quorlix::testing {

struct RunOutput {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// `whileRunning`, when given, is called with quorlix's pid once it has been
// started, before its output is read (it may signal the process).
RunOutput runQuorlix(const std::string& workdir, const std::vector<std::string>& args, int timeoutSeconds = 60,
                     const std::function<void(pid_t)>& whileRunning = {});

// Runs quorlix through the shell in workdir, as `<wrapper> quorlix <args>
// <redirections>` (each argument quoted), for what only a shell sets up: a
// namespace of its own, a stream on a device. Gives the exit status, or -1.
int runQuorlixInShell(const std::string& workdir, const std::string& wrapper, const std::vector<std::string>& args,
                      const std::string& redirections);

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  quorlix::test::TempDir dir_;
  std::string path_ = dir_.path().string();
};

// A complete workspace: byedpi/ciadpi_copy (0755 script), results/ with the
// twelve files, strategies/, targets/ and the given config.json text.
void makeWorkspace(const std::string& dir, const std::string& configJson = "{}");

using quorlix::test::readFile;
void writeFile(const std::string& path, const std::string& content);

}  // namespace quorlix::testing
