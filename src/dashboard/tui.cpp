#include "dashboard/tui.hpp"

#include <unistd.h>

#include <cstdint>

#include "dashboard/frame.hpp"
#include "dashboard/layout.hpp"
#include "dashboard/scroll.hpp"

namespace quorlix::dashboard {
namespace {

// Upper bound of one wait for input: curses reports a terminal resize as a
// key it queues itself, which no descriptor announces.
constexpr auto kInputPollInterval = std::chrono::milliseconds(100);

std::optional<ScrollKey> scrollKeyFor(Key key) {
  switch (key) {
    case Key::Up: return ScrollKey::Up;
    case Key::Down: return ScrollKey::Down;
    case Key::PageUp: return ScrollKey::PageUp;
    case Key::PageDown: return ScrollKey::PageDown;
    case Key::Home: return ScrollKey::Home;
    case Key::End: return ScrollKey::End;
    default: return std::nullopt;
  }
}

}  // namespace

Result<std::unique_ptr<TUI>> newTUI(const Context& parent, const engine::GlobalStats& stats,
                                    const RunOptions& options, std::function<void()> shutdown,
                                    Completion& tuiDone, TerminalFds fds) {
  Result<std::unique_ptr<Terminal>> screen = Terminal::create(fds.input, fds.output);
  if (!screen) return fail(wrap("failed to create screen", screen.error()));
  if (Error err = (*screen)->initialize()) {
    (*screen)->finalize();
    return fail(wrap("failed to initialize screen", err));
  }
  return std::unique_ptr<TUI>(
      new TUI(std::move(*screen), parent, stats, options, std::move(shutdown), tuiDone));
}

TUI::TUI(std::unique_ptr<Terminal> screen, const Context& parent, const engine::GlobalStats& stats,
         const RunOptions& options, std::function<void()> shutdown, Completion& tuiDone)
    : screen_(std::move(screen)),
      ctx_(parent.withCancel()),
      stats_(stats),
      options_(options),
      shutdown_(std::move(shutdown)),
      tuiDone_(tuiDone) {
  ctxWake_ = ctx_.onCancel([this] {
    {
      std::lock_guard lock(drawMu_);  // a draw thread about to wait sees the end
    }
    drawWake_.notify_all();
    wakeEventThread();
  });
}

TUI::~TUI() {
  ctx_.cancel();
  {
    std::lock_guard lock(drawMu_);
    drawDone_ = true;
  }
  drawWake_.notify_all();
  eventQuit_.store(true);
  wakeEventThread();
  if (drawThread_.joinable()) drawThread_.join();
  if (eventThread_.joinable()) eventThread_.join();
  ctxWake_ = {};
  cleanup();  // a dashboard that never ran still hands the terminal back
}

void TUI::run() {
  // Whatever happens here, the terminal is given back and tuiDone_ closed.
  struct CleanupOnExit {
    TUI& tui;
    ~CleanupOnExit() { tui.cleanup(); }
  } cleanupOnExit{*this};
  initScreen();
  startWorkers();
  ctx_.wait();
  terminate();
}

void TUI::initScreen() { screen_->prepare(); }

void TUI::startWorkers() {
  drawThread_ = std::jthread([this] { drawLoop(); });
  eventThread_ = std::jthread([this] { eventHandler(); });
}

void TUI::drawLoop() {
  auto nextTick = Clock::now() + kDrawInterval;
  std::unique_lock lock(drawMu_);
  for (;;) {
    drawWake_.wait_until(lock, ctx_.token(), nextTick, [&] { return drawDone_; });
    if (drawDone_ || ctx_.cancelled()) return;
    const auto now = Clock::now();
    if (now < nextTick) continue;
    // Like a ticker, drop ticks that a slow redraw made us miss.
    nextTick += kDrawInterval;
    if (nextTick <= now) nextTick = now + kDrawInterval;
    lock.unlock();
    showCtrlC_.store(true);
    drawScreen(showCtrlC_.load());
    lock.lock();
  }
}

bool TUI::eventQuitClosed() const { return eventQuit_.load(); }

void TUI::wakeEventThread() const {
  eventWake_.signal();
}

void TUI::eventHandler() {
  while (!ctx_.cancelled() && !eventQuitClosed()) {
    screen_->waitForInput(kInputPollInterval, eventWake_.fd());
    while (!ctx_.cancelled() && !eventQuitClosed()) {
      std::optional<InputEvent> event = screen_->readEvent();
      if (!event) break;
      switch (event->kind) {
        case InputEvent::Kind::Resize: screen_->sync(); break;
        case InputEvent::Kind::Key: handleKeyEvent(event->key); break;
        case InputEvent::Kind::Mouse: handleMouseEvent(*event); break;
      }
    }
  }
}

void TUI::handleKeyEvent(Key key) {
  if (key == Key::CtrlC || key == Key::Escape) {
    // Not under mu: shutdown waits for the dashboard to finish, and the final
    // redraw takes mu.
    showCtrlC_.store(false);
    if (shutdown_) shutdown_();
    ctx_.cancel();
    return;
  }
  const std::optional<ScrollKey> scroll = scrollKeyFor(key);
  if (!scroll) return;
  const int rows = screen_->size().rows;
  std::lock_guard lock(mu_);
  offset_ = scrollByKey(*scroll, offset_, totalLines_, rows);
}

void TUI::handleMouseEvent(const InputEvent& event) {
  if (!event.wheelUp && !event.wheelDown) return;
  const int rows = screen_->size().rows;
  std::lock_guard lock(mu_);
  offset_ = scrollByWheel(event.wheelUp, offset_, totalLines_, rows);
}

void TUI::terminate() {
  {
    std::lock_guard lock(drawMu_);
    drawDone_ = true;
  }
  drawWake_.notify_all();
  showCtrlC_.store(false);
  drawScreen(false);
  eventQuit_.store(true);
  wakeEventThread();
}

void TUI::cleanup() {
  std::call_once(cleanupOnce_, [this] {
    screen_->finalize();
    tuiDone_.close();
  });
}

void TUI::drawScreen(bool showCtrlCOffer) {
  const ScreenSize size = screen_->size();
  const LayoutInput input{stats_, options_, Clock::now()};
  const ContentBuffer content = buildContent(input, size.columns, showCtrlCOffer);
  int visibleOffset = 0;
  {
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

int TUI::contentLines() const {
  std::lock_guard lock(mu_);
  return totalLines_;
}

}  // namespace quorlix::dashboard
