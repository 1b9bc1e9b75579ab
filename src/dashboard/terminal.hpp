#pragma once
// The real terminal, through ncursesw: full-screen raw mode on a screen made
// with newterm for the given descriptors, frames copied into it, keys and the
// mouse wheel read without blocking. curses is not thread-safe: one thread at
// a time uses a Terminal (the dashboard's loop); after finalize() no call
// reaches curses any more.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "dashboard/color_mapping.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/style.hpp"

namespace quorlix::dashboard {

enum class Key { Other, CtrlC, Escape, Up, Down, PageUp, PageDown, Home, End };

struct InputEvent {
  enum class Kind { Key, Mouse, Resize };
  Kind kind = Kind::Key;
  Key key = Key::Other;
  bool wheelUp = false;
  bool wheelDown = false;
};

struct ScreenSize {
  int columns = 0;
  int rows = 0;
};

class Terminal {
 public:
  // Makes the screen for the terminal on these descriptors; both must be a
  // terminal. The terminal switches to the full screen here.
  static Result<std::unique_ptr<Terminal>> create(int inputFd, int outputFd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Raw mode, no echo, keypad keys, non-blocking reads, colours.
  Error initialize();
  // Clear, hide the cursor, report the mouse wheel, bracketed paste on.
  void prepare();

  ScreenSize size();
  // Replaces every cell of the screen with the frame and shows it.
  void show(const Frame& frame);
  // Repaints the whole terminal from what curses knows is on it.
  void sync();

  // Waits until input may be there, `wakeFd` is readable or the time is up.
  void waitForInput(std::chrono::milliseconds timeout, int wakeFd) const;
  // The next pending event, if any; never blocks for new input.
  std::optional<InputEvent> readEvent();

  // Gives the terminal back in its normal mode. Idempotent.
  void finalize();

 private:
  Terminal() = default;
  int pairFor(const Style& style);
  std::optional<InputEvent> translate(int status, unsigned int code);
  void drainPending();
  // Writes a control sequence that curses has no call for to the terminal.
  void writeControl(std::string_view sequence);

  struct ScreenHandle;
  std::unique_ptr<ScreenHandle> screen_;
  int inputFd_ = -1;
  bool utf8_ = true;
  bool inPaste_ = false;
  ColorCapabilities caps_{};
  std::map<std::pair<int, int>, int> pairs_;
};

// Puts the modes of a terminal that a Terminal still holds back as they were
// before it, without curses and without writing to the terminal: for an end
// of the program that cannot wait for the dashboard (its output may be
// blocked). Does nothing once the Terminal has been finalized.
void restoreTerminalModes();

}  // namespace quorlix::dashboard
