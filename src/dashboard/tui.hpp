#pragma once
// The full-screen dashboard of the main mode. newTUI takes over the terminal;
// run() is the dashboard's one loop, on the thread that calls it: it waits for
// input or the next 200 ms draw tick, handles scroll keys, the wheel, resizes
// and the two stop keys (Ctrl-C, Escape), redraws from the shared counters on
// every tick, and when the context ends gives the terminal back and closes the
// completion signal.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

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
  // Gives the terminal back if run() never did.
  ~TUI();
  TUI(const TUI&) = delete;
  TUI& operator=(const TUI&) = delete;

  // Runs the dashboard until the context ends, then tears down: a last
  // redraw, the terminal restored, tuiDone_ closed. A stop key cancels the
  // context; once the terminal is back it calls `shutdown`. Call once.
  void run();

  // The scroll position and content height, for observers and tests.
  int scrollOffset() const;
  int contentLines() const;

 private:
  friend Result<std::unique_ptr<TUI>> newTUI(const Context&, const engine::GlobalStats&, const RunOptions&,
                                             std::function<void()>, Completion&, TerminalFds);
  TUI(std::unique_ptr<Terminal> screen, const Context& parent, const engine::GlobalStats& stats,
      const RunOptions& options, std::function<void()> shutdown, Completion& tuiDone);

  // Handles every pending input event; true when a stop key was among them.
  bool handlePendingInput();
  void handleKeyEvent(Key key);
  void handleMouseEvent(const InputEvent& event);
  void drawScreen(bool showCtrlCOffer);
  // The terminal back in its normal mode and tuiDone_ closed; once.
  void handBackTerminal();

  std::unique_ptr<Terminal> screen_;
  // Ends the loop: cancelled with the parent or by a stop key.
  Context ctx_;
  WakeEvent wake_;  // signalled when ctx_ is cancelled: ends the loop's wait for input
  Context::Registration ctxWake_;
  const engine::GlobalStats& stats_;
  const RunOptions& options_;
  std::function<void()> shutdown_;
  Completion& tuiDone_;
  bool handedBack_ = false;
  // The scroll state; the loop writes it, observers read it.
  mutable std::mutex mu_;
  int totalLines_ = 0;
  int offset_ = 0;
};

// Takes over the terminal: "failed to create screen: <cause>" when there is no
// usable terminal, "failed to initialize screen: <cause>" when it cannot be put in
// raw mode. Nothing runs until run().
Result<std::unique_ptr<TUI>> newTUI(const Context& parent, const engine::GlobalStats& stats, const RunOptions& options,
                                    std::function<void()> shutdown, Completion& tuiDone, TerminalFds fds = {});

}  // namespace quorlix::dashboard
