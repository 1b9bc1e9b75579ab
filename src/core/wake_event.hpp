#pragma once
// One eventfd used only to wake a poll(): signal() makes it readable and it
// stays readable. WakeOnCancel signals one when any of its contexts ends, for
// the time of one wait.
#include <initializer_list>
#include <vector>

#include "core/context.hpp"

namespace quorlix {

class WakeEvent {
 public:
  // Opens the eventfd (close-on-exec, non-blocking); see valid().
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // False when the eventfd could not be made; creationErrno() says why.
  bool valid() const { return fd_ >= 0; }
  int creationErrno() const { return creationErrno_; }
  // For a pollfd with POLLIN; -1 when not valid, which poll() ignores.
  int fd() const { return fd_; }
  // Makes fd() readable. Async-signal-safe; does nothing when not valid.
  void signal() const noexcept;

 private:
  int fd_;
  int creationErrno_ = 0;
};

class WakeOnCancel {
 public:
  // Registers with each context; a context already ended signals at once.
  explicit WakeOnCancel(const Context& ctx) : WakeOnCancel({&ctx}) {}
  WakeOnCancel(const Context& first, const Context& second) : WakeOnCancel({&first, &second}) {}
  WakeOnCancel(const WakeOnCancel&) = delete;
  WakeOnCancel& operator=(const WakeOnCancel&) = delete;

  const WakeEvent& event() const { return event_; }

 private:
  explicit WakeOnCancel(std::initializer_list<const Context*> contexts);

  WakeEvent event_;
  // Declared after event_, so they end first: a callback running on another
  // thread is waited for before the descriptor is closed.
  std::vector<Context::Registration> registrations_;
};

}  // namespace quorlix
