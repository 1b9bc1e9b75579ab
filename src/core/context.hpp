#pragma once
// Cancellation shared between threads. A Context is a cheap handle to shared
// state: copies observe the same cancellation. Children are cancelled with their
// parent; a deadline cancels the context when it passes (a process-wide timer
// thread fires it, so onCancel callbacks run at the deadline too).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/error.hpp"

namespace quorlix {

using Clock = std::chrono::steady_clock;

inline const Error ErrContextCanceled = Error::fixed("context canceled");
inline const Error ErrDeadlineExceeded = Error::fixed("context deadline exceeded");

class Context {
 public:
  // A root context that is never cancelled unless cancel() is called on it.
  Context();

  // A child that is cancelled when this one is, or by its own cancel().
  Context withCancel() const;
  // A child that is also cancelled when the deadline passes (the earlier of
  // this context's deadline and the given one).
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const;

  // Idempotent and safe from any thread.
  void cancel() const;
  bool cancelled() const;
  // Why the context ended: ErrContextCanceled or ErrDeadlineExceeded; empty while live.
  Error err() const;
  std::optional<Clock::time_point> deadline() const;
  // Time left until the deadline (zero when passed); nullopt without a deadline.
  std::optional<Clock::duration> remaining() const;

  // Sleeps until cancelled or the time has passed; true when cancelled.
  bool waitFor(Clock::duration timeout) const;
  // Blocks until cancelled.
  void wait() const;

  // Token that is stopped when the context is cancelled (for condition_variable_any).
  std::stop_token token() const;

  // Runs `callback` once on cancellation (at once when already cancelled), from
  // the cancelling thread. Destroying the registration unregisters it and waits
  // for a running callback to finish.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    ~Registration() = default;

   private:
    friend class Context;
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
  };
  [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quorlix
