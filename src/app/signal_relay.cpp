#include "app/signal_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

namespace quorlix::app {
namespace {

// Global because a signal handler gets nothing but the signal number: the
// relay's write end must be reachable from it.
std::atomic<int> gWriteFd{-1};

// The signals that end a run in order: interrupt, termination, and the
// terminal going away.
constexpr int kRelayedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void relaySignal(int signo) {
  int saved = errno;
  int fd = gWriteFd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(fd, &byte, 1);  // a full pipe drops the signal
  }
  errno = saved;
}

}  // namespace

const char* signalName(int signo) {
  switch (signo) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    case SIGHUP:
      return "hangup";
    default:
      return strsignal(signo);
  }
}

SignalRelay::SignalRelay() {
  if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe_[0] = signalPipe_[1] = -1;
  // Room for one: the smallest pipe the kernel allows still holds many bytes,
  // so the reader takes only the first one and ignores the rest.
}

SignalRelay::~SignalRelay() {
  stop();
  for (int fd : signalPipe_)
    if (fd >= 0) ::close(fd);
}

void SignalRelay::start() {
  gWriteFd.store(signalPipe_[1]);
  struct sigaction sa{};
  sa.sa_handler = relaySignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : kRelayedSignals) ::sigaction(signo, &sa, nullptr);
  active_ = true;
}

void SignalRelay::stop() {
  if (active_) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int signo : kRelayedSignals) ::sigaction(signo, &sa, nullptr);
    gWriteFd.store(-1);
    active_ = false;
  }
  closed_.signal();
}

std::optional<int> SignalRelay::wait() {
  pollfd fds[2] = {{signalPipe_[0], POLLIN, 0}, {closed_.fd(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (fds[1].revents) return std::nullopt;
    if (fds[0].revents & POLLIN) {
      unsigned char byte = 0;
      if (::read(signalPipe_[0], &byte, 1) == 1) return byte;
    }
  }
}

}  // namespace quorlix::app
