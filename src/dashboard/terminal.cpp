#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "dashboard/terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <stdio.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <curses.h>
#include <fmt/core.h>
#include <term.h>

#include "core/error.hpp"
#include "dashboard/color_mapping.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/style.hpp"

// term.h defines macros named like terminfo capabilities; the few that clash
// with ordinary words must not leak into the code below.
#undef lines
#undef columns

namespace quorlix::dashboard {
namespace {

// Escape waits this long for the rest of a key sequence (curses' default is a
// whole second, which would make Escape feel broken).
constexpr int kEscapeDelayMs = 25;
// Key codes for the bracketed-paste markers, above every curses key code.
constexpr int kPasteBegin = KEY_MAX + 1;
constexpr int kPasteEnd = KEY_MAX + 2;
constexpr const char* kBracketedPasteOn = "\033[?2004h";
constexpr const char* kBracketedPasteOff = "\033[?2004l";

bool localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Without a UTF-8 locale curses cannot write other characters: ASCII stand-ins.
wchar_t printable(char32_t ch, bool utf8) {
  if (utf8 || ch < 0x80) return static_cast<wchar_t>(ch);
  if (ch == kScrollTrack) return L'|';
  if (ch == kScrollThumb) return L'#';
  return L'?';
}

// The modes of the terminal before curses changed them, kept apart from
// curses so that restoreTerminalModes works while a curses call is stuck
// (from another thread, which must not touch the Terminal itself).
struct ModesBefore {
  std::mutex mu;
  int fd = -1;
  termios modes{};
};

ModesBefore& modesBefore() {
  static ModesBefore saved;
  return saved;
}

// Of the terminal description newterm has just loaded.
bool canMoveCursor() {
  const char* cup = tigetstr(const_cast<char*>("cup"));
  return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

void keepModesBefore(int fd) {
  ModesBefore& saved = modesBefore();
  std::lock_guard lock(saved.mu);
  saved.fd = ::tcgetattr(fd, &saved.modes) == 0 ? fd : -1;
}

void forgetModesBefore() {
  ModesBefore& saved = modesBefore();
  std::lock_guard lock(saved.mu);
  saved.fd = -1;
}

}  // namespace

void restoreTerminalModes() {
  ModesBefore& saved = modesBefore();
  std::lock_guard lock(saved.mu);
  if (saved.fd >= 0) ::tcsetattr(saved.fd, TCSANOW, &saved.modes);
  saved.fd = -1;
}

struct Terminal::ScreenHandle {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  ~ScreenHandle() {
    if (screen) delscreen(screen);
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
};

Result<std::unique_ptr<Terminal>> Terminal::create(int inputFd, int outputFd) {
  if (!isatty(inputFd)) return fail(Error::plain("standard input is not a terminal"));
  if (!isatty(outputFd)) return fail(Error::plain("standard output is not a terminal"));
  // Characters outside ASCII (file names, the scrollbar) need the user's
  // character set; only the character classes are taken from the locale.
  std::setlocale(LC_CTYPE, "");

  auto handle = std::make_unique<ScreenHandle>();
  // curses owns its FILE streams and closes them; give it copies of the
  // descriptors so that standard input and output stay open afterwards.
  for (auto [fd, mode, slot] : {std::tuple{inputFd, "r", &handle->in}, std::tuple{outputFd, "w", &handle->out}}) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(Error::system("dup", "terminal", errno));
    *slot = fdopen(copy, mode);
    if (*slot == nullptr) {
      const int err = errno;
      close(copy);
      return fail(Error::system("fdopen", "terminal", err));
    }
  }
  keepModesBefore(inputFd);
  handle->screen = newterm(nullptr, handle->out, handle->in);
  if (handle->screen == nullptr) {
    forgetModesBefore();
    return fail(Error::plain("terminal type is unset or has no terminfo description"));
  }
  // Without cursor addressing (TERM=dumb) every frame would be written after
  // the last one as one run-together line.
  if (!canMoveCursor()) {
    const std::string type = termname();
    handle.reset();
    restoreTerminalModes();
    return fail(Error::plain(fmt::format("terminal type \"{}\" cannot move the cursor", type)));
  }

  std::unique_ptr<Terminal> terminal(new Terminal());
  terminal->screen_ = std::move(handle);
  terminal->inputFd_ = inputFd;
  terminal->utf8_ = localeIsUtf8();
  return terminal;
}

Terminal::~Terminal() { finalize(); }

Error Terminal::initialize() {
  set_term(screen_->screen);
  if (raw() == ERR) return Error::plain("cannot enter raw mode");
  if (noecho() == ERR || keypad(stdscr, TRUE) == ERR || nodelay(stdscr, TRUE) == ERR) {
    return Error::plain("cannot set the input modes");
  }
  nonl();
  set_escdelay(kEscapeDelayMs);
  define_key("\033[200~", kPasteBegin);
  define_key("\033[201~", kPasteEnd);
  if (has_colors() && start_color() == OK) {
    use_default_colors();
    caps_.colors = COLORS;
    // A terminal description with the RGB flag and 2^24 colours takes
    // colour numbers as 0xRRGGBB.
    caps_.direct = COLORS >= 0x1000000 && tigetflag(const_cast<char*>("RGB")) > 0;
  }
  return {};
}

void Terminal::prepare() {
  if (!screen_) return;
  werase(stdscr);
  curs_set(0);
  mousemask(BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
  mouseinterval(0);
  wrefresh(stdscr);
  writeControl(kBracketedPasteOn);
}

ScreenSize Terminal::size() {
  if (!screen_) return {};
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  return {cols, rows};
}

int Terminal::pairFor(const Style& style) {
  const int fg = terminalColor(style.foreground, caps_);
  const int bg = terminalColor(style.background, caps_);
  if (fg == kTerminalDefaultColor && bg == kTerminalDefaultColor) return 0;
  const auto key = std::pair{fg, bg};
  if (auto found = pairs_.find(key); found != pairs_.end()) return found->second;
  const int pair = alloc_pair(fg, bg);
  return pairs_[key] = pair < 0 ? 0 : pair;
}

void Terminal::show(const Frame& frame) {
  if (!screen_) return;
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  werase(stdscr);
  // The frame was made for the size of a moment ago; a resize since then
  // leaves cells outside the screen, which are skipped.
  for (int y = 0; y < std::min(rows, frame.rows); ++y) {
    for (int x = 0; x < std::min(cols, frame.width); ++x) {
      const Cell& cell = frame.at(x, y);
      const wchar_t text[2] = {printable(cell.ch, utf8_), L'\0'};
      int pair = pairFor(cell.style);
      cchar_t cc{};
      setcchar(&cc, text, cell.style.bold ? A_BOLD : A_NORMAL, 0, &pair);
      // The bottom-right cell reports an error (the cursor cannot move on)
      // but is written all the same.
      mvwadd_wch(stdscr, y, x, &cc);
    }
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void Terminal::sync() {
  if (!screen_) return;
  wrefresh(curscr);
}

void Terminal::writeControl(std::string_view sequence) {
  // curses has flushed its own output by now; this goes straight after it.
  const int fd = fileno(screen_->out);
  while (!sequence.empty()) {
    const ssize_t written = ::write(fd, sequence.data(), sequence.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    sequence.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Terminal::waitForInput(std::chrono::milliseconds timeout, int wakeFd) const {
  pollfd fds[2] = {{inputFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
}

void Terminal::drainPending() {
  wint_t code = 0;
  while (wget_wch(stdscr, &code) != ERR) {
  }
}

std::optional<InputEvent> Terminal::translate(int status, unsigned int code) {
  if (status == KEY_CODE_YES) {
    switch (code) {
      case kPasteBegin:
        inPaste_ = true;
        return InputEvent{};
      case kPasteEnd:
        inPaste_ = false;
        return InputEvent{};
      case KEY_RESIZE:
        return InputEvent{.kind = InputEvent::Kind::Resize};
      default:
        break;
    }
    if (inPaste_) return InputEvent{};
    switch (code) {
      case KEY_UP:
        return InputEvent{.key = Key::Up};
      case KEY_DOWN:
        return InputEvent{.key = Key::Down};
      case KEY_PPAGE:
        return InputEvent{.key = Key::PageUp};
      case KEY_NPAGE:
        return InputEvent{.key = Key::PageDown};
      case KEY_HOME:
        return InputEvent{.key = Key::Home};
      case KEY_END:
        return InputEvent{.key = Key::End};
      case KEY_MOUSE: {
        MEVENT mouse{};
        if (getmouse(&mouse) != OK) return InputEvent{.kind = InputEvent::Kind::Mouse};
        return InputEvent{.kind = InputEvent::Kind::Mouse,
                          .wheelUp = (mouse.bstate & BUTTON4_PRESSED) != 0,
                          .wheelDown = (mouse.bstate & BUTTON5_PRESSED) != 0};
      }
      default:
        return InputEvent{};
    }
  }
  // Pasted text is data, never a command: a pasted Escape or Ctrl-C does nothing.
  if (inPaste_) return InputEvent{};
  if (code == 0x03) return InputEvent{.key = Key::CtrlC};
  if (code == 0x1b) {
    // Escape followed at once by more bytes is a key sequence curses does not
    // know (or Alt with a key), not the Escape key.
    wint_t next = 0;
    if (wget_wch(stdscr, &next) == ERR) return InputEvent{.key = Key::Escape};
    drainPending();
  }
  return InputEvent{};
}

std::optional<InputEvent> Terminal::readEvent() {
  if (!screen_) return std::nullopt;
  wint_t code = 0;
  const int status = wget_wch(stdscr, &code);
  if (status == ERR) return std::nullopt;
  return translate(status, static_cast<unsigned int>(code));
}

void Terminal::finalize() {
  if (!screen_) return;
  set_term(screen_->screen);
  writeControl(kBracketedPasteOff);
  mousemask(0, nullptr);
  curs_set(1);
  endwin();
  screen_.reset();
  forgetModesBefore();
}

}  // namespace quorlix::dashboard
