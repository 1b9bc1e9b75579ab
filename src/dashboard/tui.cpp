/*
 * Runs the dashboard as a single loop on the thread that calls run(). Each pass waits for input, a
 * cancel or the next draw tick, then handles the queued events, and redraws if the tick is due.
 * Key and wheel events change just the scroll offset, which the next redraw clamps and shows.
 * Cancelling the context, from the parent or by a stop key, ends the loop; a last frame is drawn,
 * the terminal handed back, and the shutdown callback run if a stop key was the cause.
 */
#include "dashboard/tui.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/completion.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/run_options.hpp"
#include "dashboard/content_buffer.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/layout.hpp"
#include "dashboard/scroll.hpp"
#include "dashboard/terminal.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {
namespace {

std::optional<ScrollKey> scrollKeyFor(Key key) {
  switch (key) {
    case Key::Up:
      return ScrollKey::Up;
    case Key::Down:
      return ScrollKey::Down;
    case Key::PageUp:
      return ScrollKey::PageUp;
    case Key::PageDown:
      return ScrollKey::PageDown;
    case Key::Home:
      return ScrollKey::Home;
    case Key::End:
      return ScrollKey::End;
    default:
      return std::nullopt;
  }
}

bool isStopKey(const InputEvent& event) {
  return event.kind == InputEvent::Kind::Key && (event.key == Key::CtrlC || event.key == Key::Escape);
}

}  // namespace

// On either failure no TUI exists yet, so tuiDone stays unclosed and shutdown is not called.
Result<std::unique_ptr<TUI>> newTUI(const Context& parent, const engine::GlobalStats& stats, const RunOptions& options,
                                    std::function<void()> shutdown, Completion& tuiDone, TerminalFds fds) {
  Result<std::unique_ptr<Terminal>> screen = Terminal::create(fds.input, fds.output);
  if (!screen) return fail(wrap("failed to create screen", screen.error()));
  if (Error err = (*screen)->initialize()) {
    (*screen)->finalize();
    return fail(wrap("failed to initialize screen", err));
  }
  return std::unique_ptr<TUI>(new TUI(std::move(*screen), parent, stats, options, std::move(shutdown), tuiDone));
}

TUI::TUI(std::unique_ptr<Terminal> screen, const Context& parent, const engine::GlobalStats& stats,
         const RunOptions& options, std::function<void()> shutdown, Completion& tuiDone)
    : screen_(std::move(screen)),
      ctx_(parent.withCancel()),
      stats_(stats),
      options_(options),
      shutdown_(std::move(shutdown)),
      tuiDone_(tuiDone) {
  // Without this wake-up, a cancel from the parent would go unnoticed until the current wait for
  // input timed out, up to one draw interval later.
  ctxWake_ = ctx_.onCancel([this] { wake_.signal(); });
}

TUI::~TUI() {
  ctx_.cancel();
  ctxWake_ = {};  // waits for a wake-up under way, so the descriptor can go
  handBackTerminal();
}

void TUI::run() {
  // Whatever happens here, the terminal is given back and tuiDone_ closed.
  struct HandBackOnExit {
    TUI& tui;
    ~HandBackOnExit() { tui.handBackTerminal(); }
  } handBackOnExit{*this};
  screen_->prepare();

  bool stopKeyPressed = false;
  // The first frame is due one full interval after the start, not at once.
  auto nextTick = Clock::now() + kDrawInterval;
  while (!ctx_.cancelled()) {
    // A resize reaches us as a key that curses queues when it is next read,
    // which the events below do before every redraw.
    const auto untilTick = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
    // Rounding up turns 0.4 ms left into a 1 ms wait instead of a busy loop of zero waits. An
    // overdue tick is clamped to zero because poll takes a negative timeout as no limit.
    screen_->waitForInput(std::max(untilTick, std::chrono::milliseconds::zero()), wake_.fd());
    stopKeyPressed = handlePendingInput();
    if (ctx_.cancelled()) break;
    const auto now = Clock::now();
    if (now < nextTick) continue;
    // Like a ticker, drop ticks that a slow redraw made us miss.
    nextTick += kDrawInterval;
    // With a tick due at 200 ms and now at 650, the step to 400 is still past, so the next becomes
    // 850; with now at 210, 400 stands.
    if (nextTick <= now) nextTick = now + kDrawInterval;
    drawScreen(true);
  }
  // Has to come before the hand-back, after which the screen ignores show().
  drawScreen(false);
  handBackTerminal();
  // Only now: the shutdown may wait for the terminal to be back.
  if (stopKeyPressed && shutdown_) shutdown_();
}

bool TUI::handlePendingInput() {
  while (!ctx_.cancelled()) {
    const std::optional<InputEvent> event = screen_->readEvent();
    if (!event) break;
    if (isStopKey(*event)) {
      // Cancelling here makes run() leave its loop right after this returns, so the true result is
      // not overwritten by a later pass. Events queued behind the stop key stay unread.
      ctx_.cancel();
      return true;
    }
    switch (event->kind) {
      case InputEvent::Kind::Resize:
        screen_->sync();
        break;
      case InputEvent::Kind::Key:
        handleKeyEvent(event->key);
        break;
      case InputEvent::Kind::Mouse:
        handleMouseEvent(*event);
        break;
    }
  }
  return false;
}

void TUI::handleKeyEvent(Key key) {
  const std::optional<ScrollKey> scroll = scrollKeyFor(key);
  if (!scroll) return;
  const int rows = screen_->size().rows;
  std::lock_guard lock(mu_);
  offset_ = scrollByKey(*scroll, offset_, totalLines_, rows);
}

void TUI::handleMouseEvent(const InputEvent& event) {
  // Without this check an event with neither flag set would be taken as a scroll down.
  if (!event.wheelUp && !event.wheelDown) return;
  const int rows = screen_->size().rows;
  std::lock_guard lock(mu_);
  offset_ = scrollByWheel(event.wheelUp, offset_, totalLines_, rows);
}

void TUI::handBackTerminal() {
  if (handedBack_) return;
  handedBack_ = true;
  // The terminal is restored before the signal closes, so whoever waits on tuiDone_ finds it
  // usable.
  screen_->finalize();
  tuiDone_.close();
}

void TUI::drawScreen(bool showCtrlCOffer) {
  const ScreenSize size = screen_->size();
  const LayoutInput input{stats_, options_, Clock::now()};
  const ContentBuffer content = buildContent(input, size.columns, showCtrlCOffer);
  int visibleOffset = 0;
  {
    // The content may have shrunk or the window grown since the last draw, so the offset is
    // clamped anew. The copy lets composing and output run outside the lock with one consistent
    // offset.
    std::lock_guard lock(mu_);
    totalLines_ = content.height();
    offset_ = clampScrollOffset(offset_, totalLines_, size.rows);
    visibleOffset = offset_;
  }
  Frame frame = composeFrame(content, size.columns, size.rows, visibleOffset);
  if (size.rows < content.height()) drawScrollbar(frame, size.columns, size.rows, content.height(), visibleOffset);
  screen_->show(frame);
}

int TUI::scrollOffset() const {
  std::lock_guard lock(mu_);
  return offset_;
}

// Zero until the first redraw has measured the content.
int TUI::contentLines() const {
  std::lock_guard lock(mu_);
  return totalLines_;
}

}  // namespace quorlix::dashboard
