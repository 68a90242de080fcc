// Jobs for a service that may take a call and never answer (the desktop's
// notification service): they run in order on a thread of their own, never
// on the loop. A job held longer than the limit keeps its thread; the jobs
// after it move to a new thread, so the service's next answer is not queued
// behind the one it never gave.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tovrin::webview {

class SerialLane {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit SerialLane(
      std::chrono::milliseconds stuck_after,
      Clock now = [] { return std::chrono::steady_clock::now(); })
      : shared_(std::make_shared<Shared>()), stuck_after_(stuck_after), now_(std::move(now)) {}
  // Threads still held by a job end once it returns; nothing waits for them.
  ~SerialLane() {
    std::lock_guard g(shared_->lock);
    if (lane_) lane_->abandoned = true;
    shared_->ready.notify_all();
  }
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;

  void post(std::function<void()> job) {
    std::lock_guard g(shared_->lock);
    if (!lane_ || (lane_->busy_since && now_() - *lane_->busy_since >= stuck_after_)) {
      auto fresh = std::make_shared<Lane>();
      if (lane_) {
        fresh->jobs = std::move(lane_->jobs);
        lane_->jobs.clear();
        lane_->abandoned = true;
      }
      lane_ = fresh;
      std::thread([shared = shared_, fresh, now = now_] { run(shared, fresh, now); }).detach();
    }
    lane_->jobs.push_back(std::move(job));
    shared_->ready.notify_all();
  }

 private:
  struct Lane {
    std::deque<std::function<void()>> jobs;
    std::optional<std::chrono::steady_clock::time_point> busy_since;
    bool abandoned = false;
  };
  struct Shared {
    std::mutex lock;
    std::condition_variable ready;
  };
  static void run(std::shared_ptr<Shared> shared, std::shared_ptr<Lane> lane, Clock now) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock g(shared->lock);
        lane->busy_since.reset();
        shared->ready.wait(g, [&] { return lane->abandoned || !lane->jobs.empty(); });
        if (lane->abandoned) return;
        job = std::move(lane->jobs.front());
        lane->jobs.pop_front();
        lane->busy_since = now();
      }
      job();
    }
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Lane> lane_;
  std::chrono::milliseconds stuck_after_;
  Clock now_;
};

}  // namespace tovrin::webview
