#include "core/context.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "core/error.hpp"

namespace quorlix {

struct Context::State {
  std::stop_source source;
  mutable std::mutex mutex;
  std::condition_variable cv;
  Error reason;  // guarded by mutex; set once
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps the parent's state alive for the link below
  std::unique_ptr<std::stop_callback<std::function<void()>>> parentLink;

  void finish(const Error& why) {
    {
      std::lock_guard lock(mutex);
      if (reason) return;
      reason = why;
    }
    cv.notify_all();
    source.request_stop();
  }
};

namespace {

// One thread for every deadline of the process: it cancels a context when its
// deadline passes. Entries hold weak references so a finished context is not kept.
class DeadlineTimer {
 public:
  static DeadlineTimer& instance() {
    static DeadlineTimer timer;
    return timer;
  }

  void add(Clock::time_point when, const std::shared_ptr<Context::State>& state) {
    {
      std::lock_guard lock(mutex_);
      entries_.emplace(when, state);
    }
    cv_.notify_one();
  }

 private:
  DeadlineTimer() : thread_([this](std::stop_token stop) { loop(stop); }) {}

  void loop(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (entries_.empty()) {
        cv_.wait(lock, stop, [&] { return !entries_.empty(); });
        continue;
      }
      auto first = entries_.begin();
      if (const Clock::time_point when = first->first; when > Clock::now()) {
        // A deadline added meanwhile that comes sooner ends the wait: it is
        // the one to wait for now.
        cv_.wait_until(lock, stop, when, [&] { return !entries_.empty() && entries_.begin()->first < when; });
        continue;
      }
      auto state = first->second.lock();
      entries_.erase(first);
      if (state) {
        lock.unlock();
        state->finish(ErrDeadlineExceeded);
        lock.lock();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::multimap<Clock::time_point, std::weak_ptr<Context::State>> entries_;
  std::jthread thread_;  // last member: started after the others exist
};

std::shared_ptr<Context::State> makeChild(const std::shared_ptr<Context::State>& parent) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  child->deadline = parent->deadline;
  std::weak_ptr<Context::State> weak = child;
  child->parentLink = std::make_unique<std::stop_callback<std::function<void()>>>(
      parent->source.get_token(), std::function<void()>([weak, parentRaw = parent.get()] {
        Error why;
        {
          std::lock_guard lock(parentRaw->mutex);
          why = parentRaw->reason;
        }
        if (auto c = weak.lock()) c->finish(why ? why : ErrContextCanceled);
      }));
  return child;
}

}  // namespace

Context::Context() : state_(std::make_shared<State>()) {}

Context Context::withCancel() const { return Context(makeChild(state_)); }

Context Context::withDeadline(Clock::time_point deadline) const {
  auto child = makeChild(state_);
  if (!child->deadline || deadline < *child->deadline) child->deadline = deadline;
  if (Clock::now() >= *child->deadline) {
    child->finish(ErrDeadlineExceeded);
  } else {
    DeadlineTimer::instance().add(*child->deadline, child);
  }
  return Context(child);
}

Context Context::withTimeout(Clock::duration timeout) const { return withDeadline(Clock::now() + timeout); }

void Context::cancel() const { state_->finish(ErrContextCanceled); }

bool Context::cancelled() const {
  if (state_->source.stop_requested()) return true;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->reason) return true;
  }
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    state_->finish(ErrDeadlineExceeded);
    return true;
  }
  return false;
}

Error Context::err() const {
  cancelled();  // fires a passed deadline that the timer thread has not reached yet
  std::lock_guard lock(state_->mutex);
  return state_->reason;
}

std::optional<Clock::time_point> Context::deadline() const { return state_->deadline; }

std::optional<Clock::duration> Context::remaining() const {
  if (!state_->deadline) return std::nullopt;
  auto left = *state_->deadline - Clock::now();
  return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

bool Context::waitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  std::unique_lock lock(state_->mutex);
  // The reason is set before the stop is requested: decide from the reason
  // seen under the lock, not from a stop flag that may not be raised yet.
  bool ended = state_->cv.wait_until(lock, until, [&] { return static_cast<bool>(state_->reason); });
  lock.unlock();
  return ended || cancelled();
}

void Context::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return static_cast<bool>(state_->reason); });
}

std::stop_token Context::token() const { return state_->source.get_token(); }

Context::Registration Context::onCancel(std::function<void()> callback) const {
  Registration r;
  r.callback_ =
      std::make_unique<std::stop_callback<std::function<void()>>>(state_->source.get_token(), std::move(callback));
  return r;
}

}  // namespace quorlix
