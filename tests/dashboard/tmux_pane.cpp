/*
 * Runs the program in a tmux server of its own and lets a test watch its screen, send it keys and
 * read what it left behind. The constructor writes a shell script into the work directory and
 * starts it in a detached session, without waiting for the program. Screen and keys then go
 * through tmux commands, while pid, exit status, terminal modes and error output come back through
 * files in that directory. Once exitStatus gives a value, the other files are complete.
 */
#include "tmux_pane.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

namespace quorlix::dashboard::testing {
namespace {

using namespace std::chrono_literals;

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until the file exists and is not empty.
std::optional<std::string> waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    // On an error file_size returns the largest value, not zero, so ec must be checked too. The
    // size matters because the shell creates a file before echo fills it.
    if (std::filesystem::file_size(path, ec) > 0 && !ec) return readWhole(path);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

TmuxPane::TmuxPane(const std::filesystem::path& workdir, int columns, int rows, const std::vector<std::string>& args,
                   const PaneOptions& options)
    : dir_(workdir), socket_(workdir / "tmux.sock") {
  // The first word becomes $0 of the inner shell and the rest $@. That shell writes its own pid
  // and then execs the words, so the pid stays valid for the launcher and for whatever it execs in
  // turn.
  std::string command;
  for (const auto& word : options.launcher) command += shellQuote(word) + " ";
  command += shellQuote(QUORLIX_BINARY);
  for (const auto& arg : args) command += " " + shellQuote(arg);
  if (!options.stderrOnPane) command += " 2> stderr.txt";
  // The status file is written last, so its presence means everything is there.
  const std::string script =
      "#!/bin/sh\n"
      "cd " +
      shellQuote(dir_.string()) +
      " || exit 1\n"
      "stty -g > stty_before.txt\n"
      "sh -c 'echo $$ > quorlix.pid; exec \"$0\" \"$@\"' " +
      command +
      "\n"
      "status=$?\n"
      "stty -g > stty_after.txt\n"
      "echo $status > status.tmp && mv status.tmp status.txt\n"
      "exec sleep 600\n";
  // The temporary stream closes at the end of this statement, so the script is whole before it is
  // run. Its final sleep keeps the pane open, so the last screen can still be captured after the
  // program has ended.
  std::ofstream(dir_ / "run.sh") << script;
  ::chmod((dir_ / "run.sh").c_str(), 0755);
  // The path is quoted twice, once for the shell of popen and once for the shell that tmux starts.
  tmux(fmt::format("new-session -d -x {} -y {} ", columns, rows) +
       shellQuote("env TERM=tmux-256color LANG=C.UTF-8 " + shellQuote((dir_ / "run.sh").string())));
}

TmuxPane::~TmuxPane() {
  // Ends the server, its pane and anything still running in it.
  tmux("kill-server");
}

std::string TmuxPane::tmux(const std::string& arguments) const {
  // The private socket keeps other tmux servers out of reach, and /dev/null replaces the user's
  // configuration. Errors are dropped, so a failed command looks like empty output.
  const std::string command = "tmux -S " + shellQuote(socket_.string()) + " -f /dev/null " + arguments + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return output;
}

std::string TmuxPane::screen() const { return tmux("capture-pane -p"); }
// With -J tmux joins wrapped rows, so a text longer than the pane is wide can be matched.
std::string TmuxPane::joinedScreen() const { return tmux("capture-pane -p -J"); }
void TmuxPane::closeTerminal() const { tmux("kill-server"); }
void TmuxPane::resize(int columns, int rows) const { tmux(fmt::format("resize-window -x {} -y {}", columns, rows)); }

bool TmuxPane::waitForText(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Looks before checking the time, so even a zero limit gets one look. Text wrapped over two
    // rows is not found.
    if (screen().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The keys are not quoted: the shell splits them, so one call can send several.
void TmuxPane::sendKeys(const std::string& keys) const { tmux("send-keys " + keys); }
void TmuxPane::sendBytes(const std::string& hexBytes) const { tmux("send-keys -H " + hexBytes); }

std::optional<pid_t> TmuxPane::pid(std::chrono::milliseconds limit) const {
  auto text = waitForFile(dir_ / "quorlix.pid", limit);
  if (!text) return std::nullopt;
  return static_cast<pid_t>(std::stol(*text));
}

std::optional<int> TmuxPane::exitStatus(std::chrono::milliseconds limit) const {
  auto text = waitForFile(dir_ / "status.txt", limit);
  if (!text) return std::nullopt;
  return std::stoi(*text);
}

std::string TmuxPane::sttyBefore() const { return readWhole(dir_ / "stty_before.txt"); }
std::string TmuxPane::sttyAfter() const { return readWhole(dir_ / "stty_after.txt"); }
std::string TmuxPane::standardError() const { return readWhole(dir_ / "stderr.txt"); }

}  // namespace quorlix::dashboard::testing
