#pragma once
// Counts running tasks; Wait blocks until the count is back at zero.
#include <condition_variable>
#include <mutex>

namespace quorlix::engine {

class WaitGroup {
 public:
  void add(int n) {
    std::lock_guard lock(mu_);
    count_ += n;
  }
  void done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    zero_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace quorlix::engine
