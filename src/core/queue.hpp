#pragma once
// A bounded blocking queue that can be closed: the channel between one feeding
// thread and several workers. Blocking calls also end when the context is cancelled.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/context.hpp"

namespace quorlix {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Waits for room; false when the queue was closed or ctx cancelled first.
  bool push(T value, const Context& ctx) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait(lock, ctx.token(), [&] { return closed_ || items_.size() < capacity_; })) return false;
    if (closed_) return false;
    items_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // Adds without waiting; false when full or closed.
  bool tryPush(T value) {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // Waits for an item; nullopt once the queue is closed and drained, or ctx cancelled.
  std::optional<T> pop(const Context& ctx) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait(lock, ctx.token(), [&] { return closed_ || !items_.empty(); })) return std::nullopt;
    return take(lock);
  }

  // Items already queued can still be taken; pushes fail from now on.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return value;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace quorlix
