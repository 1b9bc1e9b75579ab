#pragma once
// The real quorlix in a tmux pane of a private tmux server: the test types
// keys into it and reads the screen back, as a user would see it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlix::dashboard::testing {

struct PaneOptions {
  // Standard error on the pane itself, as a user running quorlix sees it,
  // instead of in stderr.txt.
  bool stderrOnPane = false;
  // A command that runs quorlix ("$0" "$@" of a shell, say) in place of
  // running it directly; quorlix.pid then holds the launcher's pid.
  std::vector<std::string> launcher;
};

class TmuxPane {
 public:
  // Runs quorlix with `args` in `workdir` on a pane of columns x rows. Around
  // it a small script records `stty -g` before and after, quorlix's pid, its
  // standard error and its exit status, all in `workdir`.
  TmuxPane(const std::filesystem::path& workdir, int columns, int rows, const std::vector<std::string>& args,
           const PaneOptions& options = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The visible text of the pane, one line per row.
  std::string screen() const;
  // The same with lines that wrapped at the pane's edge joined again.
  std::string joinedScreen() const;
  // Closes the pane's terminal as closing a terminal window does: the
  // processes on it get SIGHUP.
  void closeTerminal() const;
  // Resizes the pane's terminal, as resizing a terminal window does (SIGWINCH).
  void resize(int columns, int rows) const;
  // True once the text shows on screen within the time.
  bool waitForText(const std::string& text, std::chrono::milliseconds limit) const;
  // tmux key names ("Escape", "C-c", "End") or, with hex, raw bytes ("1b 5b 4d 61 21 21").
  void sendKeys(const std::string& keys) const;
  void sendBytes(const std::string& hexBytes) const;

  // quorlix's pid once it has started.
  std::optional<pid_t> pid(std::chrono::milliseconds limit) const;
  // quorlix's exit status once it has ended within the time.
  std::optional<int> exitStatus(std::chrono::milliseconds limit) const;
  std::string sttyBefore() const;
  std::string sttyAfter() const;
  std::string standardError() const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::filesystem::path dir_;
  std::filesystem::path socket_;
};

}  // namespace quorlix::dashboard::testing
