#include "dashboard/tui.hpp"

#include <sys/eventfd.h>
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

Result<std::unique_ptr<TUI>> NewTUI(const Context& parent, const engine::GlobalStats& stats,
                                    const engine::StatsConfig& statsConfig, std::function<void()> shutdown,
                                    Completion& tuiDone, TerminalFds fds) {
  Result<std::unique_ptr<Terminal>> screen = Terminal::create(fds.input, fds.output);
  if (!screen) return fail(wrap("failed to create screen", screen.error()));
  if (Error err = (*screen)->initialize()) {
    (*screen)->finalize();
    return fail(wrap("failed to initialize screen", err));
  }
  return std::unique_ptr<TUI>(
      new TUI(std::move(*screen), parent, stats, statsConfig, std::move(shutdown), tuiDone));
}

TUI::TUI(std::unique_ptr<Terminal> screen_, const Context& parent, const engine::GlobalStats& stats_,
         const engine::StatsConfig& statsConfig_, std::function<void()> shutdown_, Completion& tuiDone_)
    : screen(std::move(screen_)),
      eventWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      ctx(parent.with_cancel()),
      stats(stats_),
      statsConfig(statsConfig_),
      shutdown(std::move(shutdown_)),
      tuiDone(tuiDone_) {
  ctxWake = ctx.on_cancel([this] {
    {
      std::lock_guard lock(drawMu);  // a draw thread about to wait sees the end
    }
    drawWake.notify_all();
    wakeEventThread();
  });
}

TUI::~TUI() {
  ctx.cancel();
  {
    std::lock_guard lock(drawMu);
    drawDone = true;
  }
  drawWake.notify_all();
  eventQuit.store(true);
  wakeEventThread();
  if (drawThread.joinable()) drawThread.join();
  if (eventThread.joinable()) eventThread.join();
  ctxWake = {};
  cleanup();  // a dashboard that never ran still hands the terminal back
  if (eventWakeFd >= 0) ::close(eventWakeFd);
}

void TUI::Run() {
  // Whatever happens here, the terminal is given back and tuiDone closed.
  struct CleanupOnExit {
    TUI& tui;
    ~CleanupOnExit() { tui.cleanup(); }
  } cleanupOnExit{*this};
  initScreen();
  startWorkers();
  ctx.wait();
  terminate();
}

void TUI::initScreen() { screen->prepare(); }

void TUI::startWorkers() {
  drawThread = std::jthread([this] { drawLoop(); });
  eventThread = std::jthread([this] { eventHandler(); });
}

void TUI::drawLoop() {
  auto nextTick = Clock::now() + kDrawInterval;
  std::unique_lock lock(drawMu);
  for (;;) {
    drawWake.wait_until(lock, ctx.token(), nextTick, [&] { return drawDone; });
    if (drawDone || ctx.cancelled()) return;
    const auto now = Clock::now();
    if (now < nextTick) continue;
    // Like a ticker, drop ticks that a slow redraw made us miss.
    nextTick += kDrawInterval;
    if (nextTick <= now) nextTick = now + kDrawInterval;
    lock.unlock();
    showCtrlC.store(true);
    drawScreen(showCtrlC.load());
    lock.lock();
  }
}

bool TUI::eventQuitClosed() const { return eventQuit.load(); }

void TUI::wakeEventThread() const {
  if (eventWakeFd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(eventWakeFd, &one, sizeof one);
}

void TUI::eventHandler() {
  while (!ctx.cancelled() && !eventQuitClosed()) {
    screen->waitForInput(kInputPollInterval, eventWakeFd);
    while (!ctx.cancelled() && !eventQuitClosed()) {
      std::optional<InputEvent> event = screen->readEvent();
      if (!event) break;
      switch (event->kind) {
        case InputEvent::Kind::Resize: screen->sync(); break;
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
    showCtrlC.store(false);
    if (shutdown) shutdown();
    ctx.cancel();
    return;
  }
  const std::optional<ScrollKey> scroll = scrollKeyFor(key);
  if (!scroll) return;
  const int rows = screen->size().rows;
  std::lock_guard lock(mu);
  offset = scrollByKey(*scroll, offset, totalLines, rows);
}

void TUI::handleMouseEvent(const InputEvent& event) {
  if (!event.wheelUp && !event.wheelDown) return;
  const int rows = screen->size().rows;
  std::lock_guard lock(mu);
  offset = scrollByWheel(event.wheelUp, offset, totalLines, rows);
}

void TUI::terminate() {
  {
    std::lock_guard lock(drawMu);
    drawDone = true;
  }
  drawWake.notify_all();
  showCtrlC.store(false);
  drawScreen(false);
  eventQuit.store(true);
  wakeEventThread();
}

void TUI::cleanup() {
  std::call_once(cleanupOnce, [this] {
    screen->finalize();
    tuiDone.close();
  });
}

void TUI::drawScreen(bool showCtrlCOffer) {
  const ScreenSize size = screen->size();
  const LayoutInput input{stats, statsConfig, Clock::now()};
  const ContentBuffer content = buildContent(input, size.columns, showCtrlCOffer);
  int visibleOffset = 0;
  {
    std::lock_guard lock(mu);
    totalLines = content.height();
    offset = clampScrollOffset(offset, totalLines, size.rows);
    visibleOffset = offset;
  }
  Frame frame = composeFrame(content, size.columns, size.rows, visibleOffset);
  if (size.rows < content.height()) drawScrollbar(frame, size.columns, size.rows, content.height(), visibleOffset);
  screen->show(frame);
}

int TUI::scrollOffset() const {
  std::lock_guard lock(mu);
  return offset;
}

int TUI::contentLines() const {
  std::lock_guard lock(mu);
  return totalLines;
}

}  // namespace quorlix::dashboard
