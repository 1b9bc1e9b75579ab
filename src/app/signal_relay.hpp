#pragma once
// Delivers SIGINT, SIGTERM and SIGHUP (the terminal was closed) to a queue with room for one instead of their
// default actions. A handler writes the signal number into a non-blocking
// pipe (async-signal-safe); a signal arriving while one waits is left unread.
// stop() gives the signals their default actions back and wakes a waiting
// reader with "closed".
#include <optional>

#include "core/wake_event.hpp"

namespace quorlix::app {

class SignalRelay {
 public:
  SignalRelay();
  ~SignalRelay();
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;

  // Installs the handlers. Only one relay may be active in a process.
  void start();
  // Blocks until a signal arrives (its number) or stop() was called (nullopt).
  std::optional<int> wait();
  // Restores the default actions and closes the queue. Idempotent.
  void stop();

 private:
  int signalPipe_[2] = {-1, -1};
  WakeEvent closed_;  // signalled by stop()
  bool active_ = false;
};

// "interrupt" for SIGINT, "terminated" for SIGTERM, "hangup" for SIGHUP.
const char* signalName(int signo);

}  // namespace quorlix::app
