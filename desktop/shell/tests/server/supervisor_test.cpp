#include <regex>

#include "server/backend_status.hpp"
#include "server/backend_supervisor.hpp"
#include "server/instance_id.hpp"
#include "server/respawn_state.hpp"
#include "server/restart_backend.hpp"
#include "server/server_guard.hpp"
#include "server/start_backend.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

using namespace std::chrono_literals;

class SupervisorTest : public ServerTest {
 protected:
  // Runs the real supervisor loop for `passes` passes on the test clock.
  // `at_sleep` runs at each of its sleeps, before the clock moves on: first
  // at the current time, then once after each pass, at that pass's time.
  // Returns the respawn lines printed.
  std::vector<std::string> run_supervisor(int passes, const std::function<void()>& at_sleep) {
    int sleeps = 0;
    clock.on_sleep = [&](std::chrono::milliseconds d) {
      EXPECT_EQ(d, server::kSupervisorInterval);
      at_sleep();
      if (++sleeps > passes) server::QUITTING() = true;
    };
    ::testing::internal::CaptureStderr();
    server::backend_supervisor(app);
    const auto err = ::testing::internal::GetCapturedStderr();
    clock.on_sleep = nullptr;
    server::QUITTING() = false;
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("backend_respawn") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(SupervisorTest, ServerDyingAtEveryStartBacksOff0_10_30_60_60) {
  install_server("LIFE_MS=0\n");
  server::start_backend();
  server::mark_backend_started();

  // The time of each pass that started a server, from pid changes.
  std::vector<std::uint64_t> start_times;
  std::optional<pid_t> last = held_pid();
  const auto lines = run_supervisor(21, [&] {
    const auto pid = held_pid();
    if (pid != last) start_times.push_back(clock.now_ms());
    last = pid;
    ASSERT_TRUE(held_child_ended());  // it dies at once, in real time
  });

  const std::vector<std::string> expected = {
      "[tovrin] backend_respawn attempt=1 reason=Exited delay_s=0",
      "[tovrin] backend_respawn attempt=2 reason=Exited delay_s=10",
      "[tovrin] backend_respawn attempt=3 reason=Exited delay_s=30",
      "[tovrin] backend_respawn attempt=4 reason=Exited delay_s=60",
      "[tovrin] backend_respawn attempt=5 reason=Exited delay_s=60",
  };
  EXPECT_EQ(lines, expected);
  // Found dead at 10 (respawned in that pass), 20 (+10), 40 (+30), 80 (+60), 150 (+60).
  EXPECT_EQ(start_times, (std::vector<std::uint64_t>{10'000, 30'000, 70'000, 140'000, 210'000}));
  EXPECT_EQ(started_pids().size(), 6u);
}

TEST_F(SupervisorTest, ARunOf120sFromTheLastStartResetsTheCount) {
  install_server("LIFE_MS=-1\n");
  {
    std::lock_guard g(server::RESPAWN_STATE().lock);
    auto& s = server::RESPAWN_STATE().state;
    s.attempts = 3;
    s.down_since = 0;
    s.reason = server::StartupFailureCause::Exited;
  }
  server::start_backend();
  server::mark_backend_started();  // respawned_at = 0

  std::vector<nlohmann::ordered_json> status;
  run_supervisor(12, [&] { status.push_back(server::get_backend_status()); });
  // status[k] is read after the pass at 10 s * k.
  ASSERT_EQ(status.size(), 13u);
  EXPECT_EQ(status[0]["state"], "recovering");
  EXPECT_EQ(status[1]["state"], "healthy");
  EXPECT_EQ(status[11]["attempts"], 3) << "110 s is not yet 120 s";
  EXPECT_EQ(status[11]["sinceMs"], 0);
  EXPECT_EQ(status[11]["cause"], nullptr);
  // The pass at 120 s resets.
  EXPECT_EQ(status[12]["attempts"], 0);
  EXPECT_TRUE(status[12]["sinceMs"].is_null());
  EXPECT_EQ(status[12]["state"], "healthy");
  ASSERT_TRUE(server_running_count(1));
  EXPECT_EQ(alive_servers(), 1);
  EXPECT_EQ(started_pids().size(), 1u);
}

TEST_F(SupervisorTest, RestartDuringAScheduledRespawnLeavesOneServer) {
  install_server("LIFE_MS=0\n");
  server::start_backend();
  server::mark_backend_started();
  // Passes at 10 (dead, respawned at once) and 20 (dead again, respawn due at 30).
  const auto lines = run_supervisor(2, [&] { ASSERT_TRUE(held_child_ended()); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("delay_s=10"), std::string::npos);

  set_server_conf("LIFE_MS=-1\n");
  server::restart_backend();
  ASSERT_TRUE(server_running_count(3));
  auto status = server::get_backend_status();
  EXPECT_EQ(status["alive"], true);
  EXPECT_EQ(status["attempts"], 2);
  EXPECT_EQ(status["state"], "recovering");  // measured from the first death at 10 s
  EXPECT_EQ(status["sinceMs"], 10'000);
  {
    std::lock_guard g(server::RESPAWN_STATE().lock);
    EXPECT_FALSE(server::RESPAWN_STATE().state.respawn_scheduled);
  }

  // Later passes find the new server running and start no other.
  const auto later = run_supervisor(3, [] {});
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(alive_servers(), 1);
  EXPECT_EQ(started_pids().size(), 3u);
  EXPECT_EQ(server::get_backend_status()["state"], "healthy");
}

// Each server start leaves a llama-server outside its tree (as a real server
// may) and a helper that left it; a crash of the server leaves both running.
TEST_F(SupervisorTest, TwoServerCrashesLeaveOneLlamaServer) {
  install_server("LIFE_MS=-1\nLLAMA=1\nHELPER=1\n");
  const auto ours = [] {
    std::vector<pid_t> llamas, others;
    for (pid_t pid : platform::processes_with_env(server::kInstanceVar, server::instance_id())) {
      const auto p = platform::inspect_process(pid);
      if (!p || p->argv.empty()) continue;
      (p->argv[0] == "llama-server" ? llamas : others).push_back(pid);
    }
    return std::pair{llamas, others};
  };
  // Waits for the start's llama-server and helper, then crashes its server.
  const auto crash = [&](std::size_t starts) {
    ASSERT_TRUE(server_running_count(starts));
    ASSERT_TRUE(eventually([&] {
      return fs::exists(server_folder / "helper.pid") && read_pid(data / ".llama-server.pid") &&
             ours().first.size() >= 1;
    }));
    fs::remove(server_folder / "helper.pid");
    const auto pid = held_pid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    ASSERT_TRUE(held_child_ended());
  };
  server::start_backend();
  server::mark_backend_started();

  crash(1);
  clock.now += 10'000;
  ASSERT_TRUE(server::supervisor_pass());  // found dead, respawned at once
  crash(2);
  clock.now += 10'000;
  ASSERT_TRUE(server::supervisor_pass());  // found dead, respawn due in 10 s
  clock.now += 10'000;
  ASSERT_TRUE(server::supervisor_pass());  // respawned
  ASSERT_TRUE(server_running_count(3));
  ASSERT_TRUE(eventually([&] {
    return fs::exists(server_folder / "helper.pid") && read_pid(data / ".llama-server.pid");
  }));

  const auto [llamas, others] = ours();
  EXPECT_EQ(llamas.size(), 1u) << "one llama-server, the running server's";
  EXPECT_EQ(alive_servers(), 1);
  // The running server, its helper and its llama-server carry the id; the
  // dead servers' helpers do not run any more.
  const auto helper = read_pid(server_folder / "helper.pid");
  for (pid_t pid : others) {
    EXPECT_TRUE(pid == held_pid() || pid == helper || ::getpgid(pid) == held_pid())
        << "process " << pid << " of a dead server still runs";
  }
  for (const auto& pids : {llamas, others}) {
    for (pid_t pid : pids) platform::kill_process_tree(pid, 0ms);
  }
}

TEST_F(SupervisorTest, SupervisorEndsAtTheFirstPassAfterQuitting) {
  install_server("LIFE_MS=0\n");
  int sleeps = 0;
  clock.on_sleep = [&](std::chrono::milliseconds) {
    if (++sleeps == 1) server::QUITTING() = true;
  };
  server::backend_supervisor(app);
  EXPECT_EQ(sleeps, 1);
  EXPECT_TRUE(started_pids().empty());
}

}  // namespace
}  // namespace tovrin::testing
