// Jobs for a service that may take a call and never answer (the desktop's
// notification service): they run in order on a thread of their own, never
// on the loop. A job held longer than the limit keeps its thread; the jobs
// after it move to a new thread, so the service's next answer is not queued
// behind the one it never gave. The move happens when the limit passes, not
// only when the next job is posted: a job already waiting never waits for
// another caller to come along.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  // Runs the callback once the duration has passed (on any thread).
  using After = std::function<void(std::chrono::steady_clock::duration, std::function<void()>)>;

  explicit SerialLane(
      std::chrono::milliseconds stuck_after,
      Clock now = [] { return std::chrono::steady_clock::now(); }, After after = sleep_then)
      : shared_(std::make_shared<Shared>()) {
    shared_->stuck_after = stuck_after;
    shared_->now = std::move(now);
    shared_->after = std::move(after);
  }
  // Threads still held by a job end once it returns; nothing waits for them.
  ~SerialLane() {
    std::lock_guard g(shared_->lock);
    if (shared_->current) shared_->current->abandoned = true;
    shared_->current.reset();
    shared_->ready.notify_all();
  }
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;

  void post(std::function<void()> job) {
    std::lock_guard g(shared_->lock);
    auto& lane = shared_->current;
    if (!lane || stuck(*shared_, *lane)) move_on(shared_);
    lane->jobs.push_back(std::move(job));
    watch(shared_, lane);
    shared_->ready.notify_all();
  }

 private:
  struct Lane {
    std::deque<std::function<void()>> jobs;
    std::optional<std::chrono::steady_clock::time_point> busy_since;
    std::uint64_t started = 0;             // jobs taken so far; tells one held job from the next
    std::optional<std::uint64_t> watched;  // the job a check is armed for
    bool abandoned = false;
  };
  struct Shared {
    std::mutex lock;
    std::condition_variable ready;
    std::shared_ptr<Lane> current;
    std::chrono::milliseconds stuck_after{0};
    Clock now;
    After after;
  };

  static void sleep_then(std::chrono::steady_clock::duration d, std::function<void()> fn) {
    std::thread([d, fn = std::move(fn)] {
      std::this_thread::sleep_for(d);
      fn();
    }).detach();
  }

  static bool stuck(const Shared& s, const Lane& lane) {
    return lane.busy_since && s.now() - *lane.busy_since >= s.stuck_after;
  }

  // Under the lock: the waiting jobs go to a fresh thread; the held one keeps its own.
  static void move_on(const std::shared_ptr<Shared>& shared) {
    auto fresh = std::make_shared<Lane>();
    if (auto& old = shared->current) {
      fresh->jobs = std::move(old->jobs);
      old->jobs.clear();
      old->abandoned = true;
    }
    shared->current = fresh;
    std::thread([shared, fresh] { run(shared, fresh); }).detach();
  }

  // Under the lock: when jobs wait behind a busy one, a check is armed for
  // the moment that one passes the limit.
  static void watch(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Lane>& lane) {
    if (!lane->busy_since || lane->jobs.empty() || lane->watched == lane->started) return;
    lane->watched = lane->started;
    const auto left = *lane->busy_since + shared->stuck_after - shared->now();
    const std::weak_ptr<Lane> weak = lane;
    shared->after(std::max(left, std::chrono::steady_clock::duration::zero()),
                  [shared, weak, job = lane->started] { check(shared, weak, job); });
  }

  static void check(const std::shared_ptr<Shared>& shared, const std::weak_ptr<Lane>& weak,
                    std::uint64_t job) {
    std::lock_guard g(shared->lock);
    auto lane = weak.lock();
    if (!lane || lane != shared->current || lane->started != job || !lane->busy_since) return;
    if (!stuck(*shared, *lane)) {
      lane->watched.reset();  // woken early: armed again for what is left
      watch(shared, lane);
      return;
    }
    if (!lane->jobs.empty()) move_on(shared);
  }

  static void run(std::shared_ptr<Shared> shared, std::shared_ptr<Lane> lane) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock g(shared->lock);
        lane->busy_since.reset();
        shared->ready.wait(g, [&] { return lane->abandoned || !lane->jobs.empty(); });
        if (lane->abandoned) return;
        job = std::move(lane->jobs.front());
        lane->jobs.pop_front();
        lane->busy_since = shared->now();
        ++lane->started;
        watch(shared, lane);
      }
      job();
    }
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace tovrin::webview
