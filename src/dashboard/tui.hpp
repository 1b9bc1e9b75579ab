#pragma once
// The full-screen dashboard of the main mode. newTUI takes over the terminal;
// Run draws every 200 ms from the shared counters on a draw thread, handles
// scroll keys, the wheel and the two stop keys (Ctrl-C, Escape) on an event
// thread, and when the context ends gives the terminal back and closes the
// completion signal.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/completion.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "core/wake_event.hpp"
#include "dashboard/terminal.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {

inline constexpr auto kDrawInterval = std::chrono::milliseconds(200);

// The terminal the dashboard runs on: standard input and output by default.
struct TerminalFds {
  int input = 0;
  int output = 1;
};

class TUI {
 public:
  ~TUI();
  TUI(const TUI&) = delete;
  TUI& operator=(const TUI&) = delete;

  // Blocks until the context ends, then tears down: a last redraw, the
  // terminal restored, tuiDone_ closed.
  void run();

  // The scroll position and content height, for observers and tests.
  int scrollOffset() const;
  int contentLines() const;

 private:
  friend Result<std::unique_ptr<TUI>> newTUI(const Context&, const engine::GlobalStats&, const RunOptions&,
                                             std::function<void()>, Completion&, TerminalFds);
  TUI(std::unique_ptr<Terminal> screen, const Context& parent, const engine::GlobalStats& stats,
      const RunOptions& options, std::function<void()> shutdown, Completion& tuiDone);

  void initScreen();
  void startWorkers();
  void drawLoop();
  void eventHandler();
  void handleKeyEvent(Key key);
  void handleMouseEvent(const InputEvent& event);
  void terminate();
  void cleanup();
  void drawScreen(bool showCtrlC);
  void wakeEventThread() const;
  bool eventQuitClosed() const;

  std::unique_ptr<Terminal> screen_;
  // The draw ticker and drawDone_ share one lock so that stopping the ticker
  // wakes the draw thread at once.
  std::mutex drawMu_;
  std::condition_variable_any drawWake_;
  bool drawDone_ = false;
  std::atomic<bool> eventQuit_{false};
  WakeEvent eventWake_;  // stops the event thread's wait for input
  Context ctx_;
  Context::Registration ctxWake_;
  std::atomic<bool> showCtrlC_{false};
  const engine::GlobalStats& stats_;
  const RunOptions& options_;
  std::function<void()> shutdown_;
  Completion& tuiDone_;
  mutable std::mutex mu_;
  int totalLines_ = 0;
  int offset_ = 0;

  std::once_flag cleanupOnce_;
  std::jthread drawThread_;
  std::jthread eventThread_;
};

// Takes over the terminal: "failed to create screen: %w" when there is no
// usable terminal, "failed to initialize screen: %w" when it cannot be put in
// raw mode. No thread runs until Run.
Result<std::unique_ptr<TUI>> newTUI(const Context& parent, const engine::GlobalStats& stats,
                                    const RunOptions& options, std::function<void()> shutdown,
                                    Completion& tuiDone, TerminalFds fds = {});

}  // namespace quorlix::dashboard
