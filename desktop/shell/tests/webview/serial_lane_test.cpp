#include "webview/serial_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace tovrin::webview {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct TestClock {
  std::atomic<std::int64_t> ms{0};
  SerialLane::Clock fn() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); };
  }
};

// Timers the test fires by hand once it has moved the clock.
struct TestTimers {
  std::mutex lock;
  std::vector<std::function<void()>> armed;
  SerialLane::After fn() {
    return [this](std::chrono::steady_clock::duration, std::function<void()> f) {
      std::lock_guard g(lock);
      armed.push_back(std::move(f));
    };
  }
  // Fires every armed timer; each may arm new ones, fired on a later call.
  std::size_t fire() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard g(lock);
      due.swap(armed);
    }
    for (auto& f : due) f();
    return due.size();
  }
};

// Set by a job; shared with it, so a job that ends after the test is harmless.
using Signal = std::shared_ptr<std::promise<void>>;
Signal signal() { return std::make_shared<std::promise<void>>(); }
bool arrives(const Signal& s, std::chrono::milliseconds within) {
  return s->get_future().wait_for(within) == std::future_status::ready;
}

TEST(SerialLane, JobsRunInTheOrderPosted) {
  TestClock clock;
  TestTimers timers;
  SerialLane lane(5000ms, clock.fn(), timers.fn());
  auto order = std::make_shared<std::vector<int>>();  // touched by the lane's one thread only
  auto all = signal();
  for (int i = 0; i < 20; ++i) {
    lane.post([order, all, i] {
      order->push_back(i);
      if (i == 19) all->set_value();
    });
  }
  ASSERT_TRUE(arrives(all, 10s));
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(*order, expected);
}

// A job held past the limit: the jobs after it (those already waiting and a
// later one) run once the service answers them, while the held one still waits.
TEST(SerialLane, AJobHeldPastTheLimitNoLongerHoldsUpTheRest) {
  TestClock clock;
  TestTimers timers;
  SerialLane lane(5000ms, clock.fn(), timers.fn());
  auto release = signal();
  std::shared_future<void> released = release->get_future().share();
  auto taken = signal();
  lane.post([taken, released] {
    taken->set_value();
    released.wait();
  });
  ASSERT_TRUE(arrives(taken, 10s));
  auto queued = signal(), later = signal();
  lane.post([queued] { queued->set_value(); });
  clock.ms = 4999;
  auto queued_done = queued->get_future();
  EXPECT_EQ(queued_done.wait_for(50ms), std::future_status::timeout) << "in order, behind it";
  clock.ms = 5000;
  lane.post([later] { later->set_value(); });
  EXPECT_EQ(queued_done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(arrives(later, 10s));
  release->set_value();
}

// Calls already waiting behind a held one start once it passes the limit,
// without another call arriving; a call that starts with others behind it
// and is held in turn is watched the same way.
TEST(SerialLane, WaitingJobsMoveOnByThemselvesOnceTheHeadPassesTheLimit) {
  TestClock clock;
  TestTimers timers;
  SerialLane lane(5000ms, clock.fn(), timers.fn());
  auto release = signal();
  std::shared_future<void> released = release->get_future().share();
  auto held = [released](Signal taken) {
    return [taken, released] {
      taken->set_value();
      released.wait();
    };
  };
  auto head = signal();
  lane.post([] {});  // answered at once
  lane.post(held(head));
  ASSERT_TRUE(arrives(head, 10s));
  clock.ms = 1000;
  auto next = signal(), last = signal();
  lane.post(held(next));
  lane.post([last] { last->set_value(); });
  auto next_taken = next->get_future();
  auto last_done = last->get_future();
  clock.ms = 4999;
  timers.fire();  // early: nothing moves, the check is armed again
  EXPECT_EQ(next_taken.wait_for(50ms), std::future_status::timeout) << "in order, behind it";
  clock.ms = 5000;
  timers.fire();
  ASSERT_EQ(next_taken.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(last_done.wait_for(50ms), std::future_status::timeout) << "behind the next one";
  clock.ms = 10000;
  timers.fire();
  EXPECT_EQ(last_done.wait_for(10s), std::future_status::ready);
  release->set_value();
}

}  // namespace
}  // namespace tovrin::webview
