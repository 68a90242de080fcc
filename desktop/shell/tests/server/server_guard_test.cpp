// The guard program: when the shell's end of its input closes (the shell has
// ended, however), every process carrying the shell's instance id ends with
// its tree; nothing else does.
#include "server/server_guard.hpp"

#include <unistd.h>

#include "server/instance_id.hpp"
#include "server/start_backend.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

using namespace std::chrono_literals;

// A process of its own session carrying `instance`, with a child in its group
// and one that left for a session of its own but keeps the environment.
struct Carrier {
  platform::Child child;
  pid_t in_group = 0, own_session = 0;
};

Carrier spawn_carrier(const std::string& instance, const fs::path& pids) {
  platform::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", "sleep 100000 & echo $! > \"$1\"; setsid sleep 100000 & echo $! >> \"$1\"; wait",
            "sh", pids.string()};
  o.env = {{server::kInstanceVar, instance}};
  o.new_process_group = true;
  auto r = platform::spawn(o);
  EXPECT_TRUE(r.child) << r.error;
  Carrier c{std::move(*r.child)};
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(pids);
    long a = 0, b = 0;
    if (!(in >> a >> b)) return false;
    c.in_group = static_cast<pid_t>(a);
    c.own_session = static_cast<pid_t>(b);
    return true;
  }));
  return c;
}

TEST(ServerGuard, EndsEveryCarrierOfTheIdWhenItsInputEndsAndNothingElse) {
  TempDir tmp;
  const std::string mine = "18a2b3c4d5e6f7-1", other = "18a2b3c4d5e6f7-2";
  auto ours = spawn_carrier(mine, tmp.path() / "ours.pids");
  auto theirs = spawn_carrier(other, tmp.path() / "theirs.pids");

  platform::SpawnOptions o;
  o.program = TOVRIN_GUARD_BIN;
  o.args = {server::kInstanceVar};
  o.env = {{server::kGuardValueVar, mine}};
  o.stdin_mode = platform::Stdio::Pipe;
  o.stderr_mode = platform::Stdio::Pipe;
  auto guard = platform::spawn(o);
  ASSERT_TRUE(guard.child) << guard.error;
  const int feed = guard.child->take_stdin();
  const int err = guard.child->take_stderr();

  ::close(feed);  // the shell has ended
  const auto status = guard.child->wait_for(10s);
  ASSERT_TRUE(status) << "the guard ends once it has done its work";
  EXPECT_TRUE(status->success());
  std::string said(4096, '\0');
  said.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(err, said.data(), said.size()))));
  ::close(err);

  EXPECT_TRUE(ours.child.try_wait());
  for (pid_t pid : {ours.in_group, ours.own_session}) {
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(pid); }, 5s)) << pid;
  }
  EXPECT_NE(said.find("the shell ended without stopping its server; ending"), std::string::npos)
      << said;
  EXPECT_NE(said.find(std::to_string(ours.child.pid())), std::string::npos) << said;

  EXPECT_FALSE(theirs.child.try_wait()) << "another shell's processes stay";
  for (pid_t pid : {theirs.in_group, theirs.own_session}) {
    EXPECT_TRUE(platform::process_alive(pid)) << pid;
  }
  platform::kill_process_trees({theirs.child.pid(), theirs.own_session}, 0ms);
  theirs.child.wait();
  ours.child.wait();
}

TEST(ServerGuard, AfterAnOrderlyQuitItFindsNothingAndSaysNothing) {
  platform::SpawnOptions o;
  o.program = TOVRIN_GUARD_BIN;
  o.args = {server::kInstanceVar};
  o.env = {{server::kGuardValueVar, "18a2b3c4d5e6f7-3"}};
  o.stdin_mode = platform::Stdio::Pipe;
  o.stderr_mode = platform::Stdio::Pipe;
  auto guard = platform::spawn(o);
  ASSERT_TRUE(guard.child) << guard.error;
  ::close(guard.child->take_stdin());
  const int err = guard.child->take_stderr();
  const auto status = guard.child->wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  char c;
  EXPECT_EQ(::read(err, &c, 1), 0);
  ::close(err);
}

// The shell's guard: started with the instance id out of every command line,
// and replaced when it ends while the shell runs, ever more slowly when it
// keeps ending.
class ServerGuardWatch : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    fs::copy_file(TOVRIN_GUARD_BIN, tmp.path() / "install" / server::kGuardProgramName);
  }
  void TearDown() override {
    // The quit: the last guard ends and the watch with it.
    server::QUITTING() = true;
    if (auto pid = server::server_guard_pid()) ::kill(*pid, SIGKILL);
    EXPECT_TRUE(eventually([] { return !server::server_guard_pid(); }));
    ServerTest::TearDown();
  }
  // Waits for a guard other than `old`; answers it.
  std::optional<pid_t> next_guard(pid_t old) {
    std::optional<pid_t> now;
    eventually([&] {
      now = server::server_guard_pid();
      return now && *now != old && platform::inspect_process(*now);
    });
    return now && *now != old ? now : std::nullopt;
  }
};

TEST_F(ServerGuardWatch, NoProcessCarriesTheInstanceIdOnItsCommandLine) {
  install_server("LIFE_MS=-1\nLLAMA=1\nHELPER=1\nGRANDCHILD=1\n");
  const auto guard = server::start_server_guard();
  ASSERT_TRUE(guard);
  server::start_backend();
  ASSERT_TRUE(eventually([&] {
    return fs::exists(server_folder / "helper.pid") && read_pid(data / ".llama-server.pid") &&
           fs::exists(server_folder / "grandchild.pid");
  }));
  const std::string id = server::instance_id();
  ASSERT_TRUE(platform::inspect_process(*guard));
  EXPECT_EQ(platform::process_env_value(*guard, server::kGuardValueVar), id)
      << "the guard has the id in its environment";
  int looked_at = 0;
  for (pid_t pid : platform::running_processes()) {
    const auto p = platform::inspect_process(pid);
    if (!p) continue;
    ++looked_at;
    for (const auto& arg : p->argv) {
      EXPECT_EQ(arg.find(id), std::string::npos) << "process " << pid << " shows the id: " << arg;
    }
  }
  EXPECT_GT(looked_at, 3);
}

// A signal to the shell's process group (`kill -9 %1` on a terminal job)
// does not reach the guard, which is there to see the shell end.
TEST_F(ServerGuardWatch, TheGuardRunsOutOfTheShellsProcessGroupAndSession) {
  const auto guard = server::start_server_guard();
  ASSERT_TRUE(guard);
  EXPECT_EQ(::getsid(*guard), *guard);
  EXPECT_EQ(::getpgid(*guard), *guard);
  EXPECT_NE(::getpgid(*guard), ::getpgid(0));
}

TEST_F(ServerGuardWatch, AGuardThatEndsIsReplacedAndOneThatKeepsEndingWaitsLonger) {
  std::vector<std::chrono::milliseconds> waits;
  clock.on_sleep = [&](std::chrono::milliseconds d) { waits.push_back(d); };
  ::testing::internal::CaptureStderr();
  auto guard = server::start_server_guard();
  ASSERT_TRUE(guard);
  // Each lives no time on the test clock but the third, which lives a minute.
  std::vector<pid_t> guards{*guard};
  for (int round = 0; round < 4; ++round) {
    if (round == 2) clock.now += 60'000;
    ::kill(guards.back(), SIGKILL);
    auto next = next_guard(guards.back());
    ASSERT_TRUE(next) << "round " << round;
    guards.push_back(*next);
  }
  const auto said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{0ms, 1000ms, 0ms, 1000ms}));
  for (std::size_t i = 0; i + 1 < guards.size(); ++i) {
    EXPECT_FALSE(platform::inspect_process(guards[i])) << "the ended guard is reaped";
    const std::string line = "[tovrin] the server guard (process " + std::to_string(guards[i]) +
                             ") ended (signal 9); starting a new one";
    EXPECT_NE(said.find(line), std::string::npos) << said;
  }
  EXPECT_NE(said.find("starting a new one in 1 s"), std::string::npos) << said;

  // The replacement watches over the same instance.
  EXPECT_TRUE(eventually([&] {  // once it has run its program
    return platform::process_env_value(guards.back(), server::kGuardValueVar) ==
           server::instance_id();
  }));
}

TEST(ServerGuardDelay, DoublesFromOneSecondUpToAMinute) {
  const std::pair<unsigned, std::chrono::milliseconds> cases[] = {
      {0, 0ms}, {1, 1000ms}, {2, 2000ms}, {3, 4000ms}, {6, 32000ms}, {7, 60000ms}, {40, 60000ms}};
  for (auto [n, delay] : cases) EXPECT_EQ(server::guard_restart_delay(n), delay) << n;
}

}  // namespace
}  // namespace tovrin::testing
