#include "webview/gtk/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// A private runtime folder, where the instance socket and lock file live.
class SingleInstanceTest : public ::testing::Test {
 protected:
  tovrin::testing::TempDir runtime;
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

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
  while (done < starts) g_main_context_iteration(nullptr, FALSE);
  for (auto& t : threads) t.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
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
  while (!done) g_main_context_iteration(nullptr, FALSE);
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
  while (handed_over == 0 || !done) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(trickling) << "the hand-over waited for the slow client";
  stop = true;
  second.join();
  trickle.join();
  close(slow);
}

}  // namespace
}  // namespace tovrin::webview::gtk
