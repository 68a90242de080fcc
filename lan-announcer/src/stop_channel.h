#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tovrin::announcer {

// Unbounded channel of unit messages: any thread sends, one thread waits for the first.
class StopChannel {
 public:
  void send() {
    std::lock_guard lock(mutex_);
    ++pending_;
    changed_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_ > 0; });
    --pending_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;
};

}  // namespace tovrin::announcer
