// The guard program: when the shell's end of its input closes (the shell has
// ended, however), every process carrying the shell's instance id ends with
// its tree; nothing else does.
#include "server/server_guard.hpp"

#include <unistd.h>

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
  o.args = {server::kInstanceVar, mine};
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
  o.args = {server::kInstanceVar, "18a2b3c4d5e6f7-3"};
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

}  // namespace
}  // namespace tovrin::testing
