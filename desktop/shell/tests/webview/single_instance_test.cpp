#include "webview/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "support/fake_app_handle.hpp"

namespace tovrin::webview::gtk {
namespace {

TEST(Handover, RoundTripsArgumentsAndFolder) {
  Handover h{{"tovrin-sync-ai", "--x", "ü"}, "/tmp/some where"};
  Handover back;
  ASSERT_TRUE(parse_handover(encode_handover(h), &back));
  EXPECT_EQ(back.args, h.args);
  EXPECT_EQ(back.cwd, h.cwd);
}

TEST(Handover, RejectsWhatIsNotOne) {
  const char* bad[] = {"",
                       "null",
                       "[]",
                       R"({"args":"x","cwd":"/"})",
                       R"({"args":[1],"cwd":"/"})",
                       R"({"args":[]})",
                       R"({"cwd":"/"})",
                       "{\"args\":[],\"cwd\":\"/\"",
                       "\xff"};
  for (const char* text : bad) {
    Handover h;
    EXPECT_FALSE(parse_handover(text, &h)) << text;
  }
}

// Runs the loop (where the first instance takes hand-overs) until `cond`
// holds; false when it does not within the bound.
template <typename Cond>
bool loop_until(Cond cond, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A private runtime folder, where the instance socket and lock file live.
// The lock file lives in the data folder.
class SingleInstanceTest : public ::testing::Test {
 protected:
  tovrin::testing::TempDir runtime;
  tovrin::testing::TempDir data;
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_DATA_HOME");
  }

  sockaddr_un socket_of(const std::string& identifier) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (runtime.path() / (identifier + ".instance")).c_str());
    return addr;
  }
};

// Starts that race for the first place, each with its own socket and lock
// file description, as separate processes have.
std::vector<InstanceRole> race(const std::string& identifier, int starts,
                               std::atomic<int>& handed_over) {
  std::vector<std::unique_ptr<SingleInstance>> instances;
  for (int i = 0; i < starts; ++i) instances.push_back(std::make_unique<SingleInstance>());
  std::vector<InstanceRole> roles(starts);
  std::barrier sync(starts);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < starts; ++i) {
    threads.emplace_back([&, i] {
      sync.arrive_and_wait();
      roles[i] = instances[i]->hand_over_or_listen(identifier, {{"start", std::to_string(i)}, "/"},
                                                   [&](const Handover&) { ++handed_over; });
      ++done;
    });
  }
  // The first one's hand-overs are delivered on this loop.
  EXPECT_TRUE(loop_until([&] { return done == starts; })) << "a start never finished";
  for (auto& t : threads) t.join();
  EXPECT_TRUE(loop_until([&] { return handed_over == starts - 1; }))
      << handed_over << " hand-overs reached the first instance";
  return roles;
}

TEST_F(SingleInstanceTest, ExactlyOneOfManySimultaneousStartsRuns) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> handed_over{0};
    const auto roles = race("com.example.race" + std::to_string(round), 6, handed_over);
    int first = 0, handed = 0;
    for (auto r : roles) {
      first += r == InstanceRole::First;
      handed += r == InstanceRole::HandedOver;
    }
    EXPECT_EQ(first, 1) << "round " << round;
    EXPECT_EQ(handed, 5) << "round " << round;
    EXPECT_EQ(handed_over, 5) << "round " << round;
  }
}

TEST_F(SingleInstanceTest, ALeftoverSocketFileDoesNotStopTheNextStart) {
  // A crashed instance's socket file: bound once, nobody listening.
  const auto addr = socket_of("com.example.left");
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(addr.sun_path));
  SingleInstance next;
  EXPECT_EQ(next.hand_over_or_listen("com.example.left", {{}, "/"}, nullptr), InstanceRole::First);
  SingleInstance later;
  std::atomic<bool> done{false};
  InstanceRole role = InstanceRole::First;
  std::thread start([&] {
    role = later.hand_over_or_listen("com.example.left", {{}, "/"}, nullptr);
    done = true;
  });
  EXPECT_TRUE(loop_until([&] { return done.load(); }));
  start.join();
  EXPECT_EQ(role, InstanceRole::HandedOver);
}

TEST_F(SingleInstanceTest, ASlowSenderDoesNotHoldUpTheLoop) {
  std::atomic<int> handed_over{0};
  SingleInstance first;
  ASSERT_EQ(first.hand_over_or_listen("com.example.slow", {{}, "/"},
                                      [&](const Handover&) { ++handed_over; }),
            InstanceRole::First);
  // A client that trickles bytes and never finishes its hand-over.
  std::atomic<bool> trickling{true};
  std::atomic<bool> stop{false};
  const auto addr = socket_of("com.example.slow");
  const int slow = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(connect(slow, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  std::thread trickle([&] {
    for (int i = 0; i < 30 && !stop; ++i) {
      [[maybe_unused]] auto n = send(slow, "{", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    trickling = false;
  });
  g_main_context_iteration(nullptr, FALSE);  // takes the slow client's connection

  std::atomic<bool> done{false};
  std::thread second([&] {
    SingleInstance s;
    s.hand_over_or_listen("com.example.slow", {{"again"}, "/"}, nullptr);
    done = true;
  });
  EXPECT_TRUE(loop_until([&] { return handed_over > 0 && done; }));
  EXPECT_TRUE(trickling) << "the hand-over waited for the slow client";
  stop = true;
  second.join();
  trickle.join();
  close(slow);
}

// A first instance that takes a connection but never acknowledges it (hung,
// or gone meanwhile): the later start must not report a hand-over. Once the
// lock is free it runs itself.
TEST_F(SingleInstanceTest, AHandOverCountsOnlyWhenTheFirstAcknowledgesIt) {
  const std::string id = "com.example.silent";
  std::filesystem::create_directories(data.path() / id);
  const auto lock_path = data.path() / id / (id + ".instance.lock");
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const auto addr = socket_of(id);
  const std::string where = std::string("socket file:") + addr.sun_path + "\n";
  ASSERT_EQ(::write(lock, where.data(), where.size()), static_cast<ssize_t>(where.size()));
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  std::atomic<bool> done{false};
  InstanceRole role = InstanceRole::HandedOver;
  SingleInstance later;
  std::thread start([&] {
    role = later.hand_over_or_listen(id, {{"again"}, "/"}, nullptr);
    done = true;
  });
  // It connects and says its piece; the silent first closes without a word.
  // A start that never connects (the lock no longer holds it back) fails here
  // in time instead of leaving accept to wait forever.
  pollfd connecting{listener, POLLIN, 0};
  if (::poll(&connecting, 1, 10'000) != 1) {
    ::close(listener);
    ::close(lock);
    start.join();
    FAIL() << "the later start never reached the running instance (it returned "
           << (done ? "at once" : "nothing") << ")";
  }
  const int c = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(c, 0);
  char buf[256];
  while (::read(c, buf, sizeof buf) > 0) {
  }
  ::close(c);
  EXPECT_FALSE(loop_until([&] { return done.load(); }, std::chrono::seconds(1)))
      << "an unacknowledged hand-over is no hand-over";
  // The silent first ends.
  ::close(listener);
  ::close(lock);
  ASSERT_TRUE(loop_until([&] { return done.load(); }));
  start.join();
  EXPECT_EQ(role, InstanceRole::First);
}

// A start while the running instance is ending (its quit has begun) is not
// swallowed: it waits for that instance to end, then runs.
TEST_F(SingleInstanceTest, AStartWhileTheFirstIsEndingRunsAfterIt) {
  std::atomic<int> handed_over{0};
  auto first = std::make_unique<SingleInstance>();
  ASSERT_EQ(first->hand_over_or_listen("com.example.ending", {{}, "/"},
                                       [&](const Handover&) { ++handed_over; }),
            InstanceRole::First);
  first->refuse_hand_overs();
  std::atomic<bool> done{false};
  InstanceRole role = InstanceRole::HandedOver;
  SingleInstance later;
  std::thread start([&] {
    role = later.hand_over_or_listen("com.example.ending", {{"again"}, "/"}, nullptr);
    done = true;
  });
  EXPECT_FALSE(loop_until([&] { return done.load(); }, std::chrono::seconds(1)))
      << "the later start waits while the first is still there";
  first.reset();  // the first instance's process ends
  ASSERT_TRUE(loop_until([&] { return done.load(); }));
  start.join();
  EXPECT_EQ(role, InstanceRole::First);
  EXPECT_EQ(handed_over, 0);
  // The start that ran now takes later starts itself.
  std::atomic<bool> third_done{false};
  InstanceRole third_role = InstanceRole::First;
  std::thread third([&] {
    SingleInstance s;
    third_role = s.hand_over_or_listen("com.example.ending", {{}, "/"}, nullptr);
    third_done = true;
  });
  ASSERT_TRUE(loop_until([&] { return third_done.load(); }));
  third.join();
  EXPECT_EQ(third_role, InstanceRole::HandedOver);
}

// Without a runtime folder of the user's own the socket's name is abstract,
// open to every user; the lock that decides lives in the user's data folder.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheLockInTheDataFolderDecides) {
  ::unsetenv("XDG_RUNTIME_DIR");
  std::atomic<int> handed_over{0};
  const std::string id = "com.example.abstract" + std::to_string(::getpid());
  const auto roles = race(id, 4, handed_over);
  EXPECT_EQ(std::count(roles.begin(), roles.end(), InstanceRole::First), 1);
  EXPECT_EQ(std::count(roles.begin(), roles.end(), InstanceRole::HandedOver), 3);
  EXPECT_TRUE(std::filesystem::exists(data.path() / id / (id + ".instance.lock")));
}

// A start with a runtime folder and one without (after su, sudo -u, some
// session managers) meet at the one lock in the data folder, and the later
// one finds where the first listens, whichever came first.
TEST_F(SingleInstanceTest, AStartWithAndOneWithoutARuntimeFolderMakeOneInstance) {
  const std::string runtime_dir = runtime.path().string();
  for (bool first_has_runtime : {true, false}) {
    SCOPED_TRACE(first_has_runtime ? "first with XDG_RUNTIME_DIR" : "first without it");
    const std::string id =
        "com.example.mixed" + std::to_string(::getpid()) + (first_has_runtime ? "a" : "b");
    const auto runtime_for = [&](bool with) {
      if (with) {
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
      } else {
        ::unsetenv("XDG_RUNTIME_DIR");
      }
    };
    std::atomic<int> handed_over{0};
    runtime_for(first_has_runtime);
    SingleInstance first;
    ASSERT_EQ(first.hand_over_or_listen(id, {{}, "/"}, [&](const Handover&) { ++handed_over; }),
              InstanceRole::First);
    runtime_for(!first_has_runtime);
    std::atomic<bool> done{false};
    InstanceRole role = InstanceRole::First;
    std::thread later([&] {
      SingleInstance s;
      role = s.hand_over_or_listen(id, {{"again"}, "/"}, nullptr);
      done = true;
    });
    EXPECT_TRUE(loop_until([&] { return done.load() && handed_over == 1; }));
    later.join();
    EXPECT_EQ(role, InstanceRole::HandedOver);
    EXPECT_EQ(handed_over, 1);
  }
}

}  // namespace
}  // namespace tovrin::webview::gtk
