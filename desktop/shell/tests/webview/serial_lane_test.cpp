#include "webview/serial_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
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

// A caller that gives up on a call the lane has not taken yet: the call is
// dropped, so the service never gets it once it answers again.
TEST(SerialLane, ACallGivenUpOnBeforeItStartsIsNeverRun) {
  TestClock clock;
  TestTimers timers;
  SerialLane lane(5000ms, clock.fn(), timers.fn());
  auto release = signal();
  std::shared_future<void> released = release->get_future().share();
  auto taken = signal();
  lane.post([taken, released] {
    taken->set_value();
    released.wait();  // the service holds this one
  });
  ASSERT_TRUE(arrives(taken, 10s));
  clock.ms = 3000;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto answer = std::async(std::launch::async, [&lane, ran] {
    return lane.call<int>(
        [ran] {
          *ran = true;
          return 7;
        },
        1000ms);
  });
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout) << "waits for its limit";
  clock.ms = 4000;
  while (answer.wait_for(5ms) != std::future_status::ready) timers.fire();
  EXPECT_EQ(answer.get(), std::nullopt);
  // The held one passes the lane's limit, then the service answers it: the
  // lane goes on past the dropped call to the next one.
  clock.ms = 5000;
  timers.fire();
  release->set_value();
  auto next = signal();
  lane.post([next] { next->set_value(); });
  ASSERT_TRUE(arrives(next, 10s));
  EXPECT_FALSE(*ran) << "the service got a call nobody waited for any more";
}

// A call the service takes and answers after its caller gave up: the late
// value goes to `abandon` (a notification shown then is closed again); one
// answered in time is the caller's, and so is its exception.
TEST(SerialLane, ACallAnsweredLateGoesToAbandonAndOneInTimeToItsCaller) {
  TestClock clock;
  TestTimers timers;
  SerialLane lane(5000ms, clock.fn(), timers.fn());
  EXPECT_EQ(lane.call<int>([] { return 1; }, 5000ms), 1);
  EXPECT_THROW(lane.call<int>([]() -> int { throw std::runtime_error("refused"); }, 5000ms),
               std::runtime_error);

  auto release = signal();
  std::shared_future<void> released = release->get_future().share();
  auto taken = signal();
  auto abandoned = std::make_shared<std::promise<int>>();
  auto answer = std::async(std::launch::async, [&] {
    return lane.call<int>(
        [taken, released] {
          taken->set_value();
          released.wait();
          return 42;
        },
        5000ms, [abandoned](int& late) { abandoned->set_value(late); });
  });
  ASSERT_TRUE(arrives(taken, 10s));
  clock.ms = 4999;
  timers.fire();  // early: it waits on
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  clock.ms = 5000;
  while (answer.wait_for(5ms) != std::future_status::ready) timers.fire();
  EXPECT_EQ(answer.get(), std::nullopt);
  release->set_value();
  auto late = abandoned->get_future();
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(late.get(), 42);
}

}  // namespace
}  // namespace tovrin::webview
