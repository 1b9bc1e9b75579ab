#pragma once
// A completion signal without payload: closed once, waited on by any number of
// threads. Closing wakes every waiter; later waits return at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/context.hpp"

namespace quorlix {

class Completion {
 public:
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void wait() const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_; });
  }

  // True when closed within the time.
  bool waitFor(Clock::duration timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return closed_; });
  }

  // Waits until closed or ctx is cancelled; true when closed.
  bool wait(const Context& ctx) const {
    std::unique_lock lock(mutex_);
    return cv_.wait(lock, ctx.token(), [&] { return closed_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any cv_;
  bool closed_ = false;
};

}  // namespace quorlix
