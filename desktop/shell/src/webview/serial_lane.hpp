// Jobs for a service that may take a call and never answer (the desktop's
// notification service): they run in order on a thread of their own, never
// on the loop. A job held longer than the limit keeps its thread; the jobs
// after it move to a new thread, so the service's next answer is not queued
// behind the one it never gave. The move happens when the limit passes, not
// only when the next job is posted: a job already waiting never waits for
// another caller to come along. A call whose caller stops waiting is dropped
// when it has not started, so the service never gets what nobody wants any
// more; the caller waits on its own thread, and one timer thread serves every
// limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tovrin::webview {

// One thread that runs callbacks when their time has come, for every timer
// of every lane: a waiting call costs no thread of its own.
class LaneTimers {
 public:
  static void after(std::chrono::steady_clock::duration d, std::function<void()> fn) {
    static auto* timers = new LaneTimers;  // lives as long as the process
    timers->add(std::chrono::steady_clock::now() + d, std::move(fn));
  }

 private:
  void add(std::chrono::steady_clock::time_point at, std::function<void()> fn) {
    std::lock_guard g(lock_);
    due_.emplace(at, std::move(fn));
    if (!running_) {
      running_ = true;
      std::thread([this] { run(); }).detach();
    }
    changed_.notify_one();
  }
  void run() {
    std::unique_lock g(lock_);
    for (;;) {
      if (due_.empty()) {
        changed_.wait(g);
        continue;
      }
      const auto first = due_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        changed_.wait_until(g, first->first);
        continue;
      }
      auto fn = std::move(first->second);
      due_.erase(first);
      g.unlock();
      fn();
      g.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool running_ = false;
};

class SerialLane {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Runs the callback once the duration has passed (on any thread).
  using After = std::function<void(std::chrono::steady_clock::duration, std::function<void()>)>;

  explicit SerialLane(
      std::chrono::milliseconds stuck_after,
      Clock now = [] { return std::chrono::steady_clock::now(); }, After after = LaneTimers::after)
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

  // Runs `fn` on the lane and answers its value, or nullopt once `limit` has
  // passed (by the lane's clock) without one. Given up before the lane took
  // it, `fn` never runs; given up while it runs, its value goes to `abandon`
  // (to undo or release what it did). An exception of `fn` is the caller's.
  template <class T>
  std::optional<T> call(std::function<T()> fn, std::chrono::milliseconds limit,
                        std::function<void(T&)> abandon = nullptr) {
    auto ticket = std::make_shared<Ticket<T>>();
    ticket->deadline = shared_->now() + limit;
    post([ticket, fn = std::move(fn), abandon = std::move(abandon)] {
      {
        std::lock_guard g(ticket->lock);
        if (ticket->state != TicketState::Waiting) return;  // nobody wants it any more
        ticket->state = TicketState::Running;
      }
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(fn());
      } catch (...) {
        error = std::current_exception();
      }
      std::unique_lock g(ticket->lock);
      if (ticket->state == TicketState::GivenUp) {
        g.unlock();
        if (value && abandon) abandon(*value);
        return;
      }
      ticket->value = std::move(value);
      ticket->error = error;
      ticket->state = TicketState::Answered;
      ticket->changed.notify_all();
    });
    give_up_at_deadline(shared_, ticket);
    std::unique_lock g(ticket->lock);
    ticket->changed.wait(g, [&] {
      return ticket->state == TicketState::Answered || ticket->state == TicketState::GivenUp;
    });
    if (ticket->state == TicketState::GivenUp) return std::nullopt;
    if (ticket->error) std::rethrow_exception(ticket->error);
    return std::move(ticket->value);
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

  enum class TicketState { Waiting, Running, Answered, GivenUp };
  template <class T>
  struct Ticket {
    std::mutex lock;
    std::condition_variable changed;
    TicketState state = TicketState::Waiting;
    std::chrono::steady_clock::time_point deadline;
    std::optional<T> value;
    std::exception_ptr error;
  };

  // The caller stops waiting once the lane's clock has reached the deadline;
  // a timer that wakes early is armed again for what is left.
  template <class T>
  static void give_up_at_deadline(const std::shared_ptr<Shared>& shared,
                                  const std::shared_ptr<Ticket<T>>& ticket) {
    const auto left = ticket->deadline - shared->now();
    shared->after(std::max(left, std::chrono::steady_clock::duration::zero()), [shared, ticket] {
      if (shared->now() < ticket->deadline) return give_up_at_deadline(shared, ticket);
      std::lock_guard g(ticket->lock);
      if (ticket->state == TicketState::Waiting || ticket->state == TicketState::Running) {
        ticket->state = TicketState::GivenUp;
        ticket->changed.notify_all();
      }
    });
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
