// What an earlier run left running when its shell died: the next start ends it
// when it is proven to be that, and nothing else.
#include <sys/wait.h>
#include <unistd.h>

#include "server/instance_id.hpp"
#include "server/owned_process.hpp"
#include "server/process_stop.hpp"
#include "server/start_backend.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

using namespace std::chrono_literals;

// Lowercase hex with no prefix, the form an instance id uses for a pid.
std::string hex(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", v);
  return buf;
}

// An instance id as a shell makes it, naming shell `pid`.
std::string instance_of(pid_t pid) {
  // The part after the dash is the pid in hex; pid 12345 gives "18a2b3c4d5e6f7-3039", as the
  // InstanceId test below checks.
  return "18a2b3c4d5e6f7-" + hex(static_cast<unsigned long>(pid));
}

// A pid that no process holds now: a child that has ended and been reaped.
pid_t ended_pid() {
  // The child exits at once and is reaped here, so no process holds its pid unless the system
  // reuses it.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A copy of this program that waits for its input to end: a shell of "our
// program" that still runs.
struct Twin {
  pid_t pid = -1;
  int feed = -1;
  Twin() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c;
      while (::read(fds[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    feed = fds[1];
  }
  // Closing feed gives the child end of input, which ends its read loop; waitpid then reaps it.
  ~Twin() {
    ::close(feed);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

class LeftoverTest : public ServerTest {
 protected:
  // Our server program as an earlier run started it, for `instance` and `support`.
  platform::Child spawn_left_server(const std::string& instance, const fs::path& support,
                                    const std::string& conf = "LIFE_MS=-1\n") {
    // The config is set before spawning, so this server reads it. `before` lets the wait below
    // count this one start.
    set_server_conf(conf);
    const auto before = started_pids().size();
    platform::SpawnOptions o;
    o.program = server_folder / "tovrin-sync-server";
    o.args = {(server_folder / "tovrin-sync-server.js").string()};
    o.cwd = server_folder;
    // These two variables carry the instance and the data folder, the marks the leftover checks
    // compare.
    o.env = {{"TOVRIN_INSTANCE_ID", instance}, {"TOVRIN_APP_SUPPORT", support.string()}};
    o.new_process_group = true;
    auto r = platform::spawn(o);
    EXPECT_TRUE(r.child) << r.error;
    EXPECT_TRUE(server_running_count(before + 1));
    return std::move(*r.child);
  }

  // A helper of that run that left the server's tree: its own session, same marks.
  platform::Child spawn_helper(const std::string& instance, const fs::path& support) {
    platform::SpawnOptions o;
    // setsid runs sleep in a session of its own, outside the server's tree, while carrying the
    // same marks.
    o.program = "setsid";
    o.args = {"sleep", "100000"};
    o.env = {{"TOVRIN_INSTANCE_ID", instance}, {"TOVRIN_APP_SUPPORT", support.string()}};
    auto r = platform::spawn(o);
    EXPECT_TRUE(r.child) << r.error;
    return std::move(*r.child);
  }

  // True once the child has ended and been reaped within 5 s.
  static bool gone(platform::Child& c) {
    return eventually([&] { return c.try_wait().has_value(); }, 5s);
  }
  static void end(platform::Child& c) {
    platform::kill_process_tree(c.pid(), 0ms);
    c.wait();
  }
};

TEST_F(LeftoverTest, TheNextStartEndsTheServerTreeLlamaServerAndHelpersOfADeadShell) {
  install_server("LIFE_MS=-1\n");
  // An instance id naming a pid no process holds, so its shell has ended.
  const auto dead = instance_of(ended_pid());
  // GRANDCHILD and LLAMA make the fake server start a grandchild and a llama-server, whose pids
  // appear in the files read below.
  auto server = spawn_left_server(dead, data, "LIFE_MS=-1\nGRANDCHILD=1\nLLAMA=1\n");
  ASSERT_TRUE(eventually([&] {
    return read_pid(server_folder / "grandchild.pid") && read_pid(data / ".llama-server.pid");
  }));
  const pid_t grandchild = *read_pid(server_folder / "grandchild.pid");
  const pid_t llama = *read_pid(data / ".llama-server.pid");
  auto helper = spawn_helper(dead, data);
  // Reset so that the server start_backend launches next just keeps running.
  set_server_conf("LIFE_MS=-1\n");

  ::testing::internal::CaptureStderr();
  server::start_backend();
  const auto err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(gone(server));
  EXPECT_TRUE(gone(helper));
  EXPECT_FALSE(platform::process_alive(grandchild));
  EXPECT_FALSE(platform::process_alive(llama));
  // The server, llama-server and helper must each be named in the log. The grandchild is only
  // checked to be dead.
  for (pid_t pid : {server.pid(), llama, helper.pid()}) {
    EXPECT_NE(
        err.find("ending process " + std::to_string(pid) +
                 " left running for this data folder by an earlier run whose shell has ended"),
        std::string::npos)
        << pid << ": " << err;
  }
  ASSERT_TRUE(held_pid());
  EXPECT_TRUE(platform::process_alive(*held_pid())) << "the new server runs";
}

TEST_F(LeftoverTest, OnlyWhatIsProvenLeftByADeadShellOfThisInstallationAndFolder) {
  install_server("LIFE_MS=-1\n");
  Twin running_shell;
  const auto dead = instance_of(ended_pid());
  struct Case {
    const char* name;
    std::string instance;
    fs::path support;
    const char* refusal;
  };
  // Each case differs from a proven leftover in one mark, and `refusal` is the reason expected for
  // it.
  const Case cases[] = {
      {"started for this shell", server::instance_id(), data, "it was started for this shell"},
      {"another data folder", dead, tmp.path() / "other", "it serves another data folder"},
      {"its shell still runs our program", instance_of(running_shell.pid), data,
       "nothing shows that its shell has ended"},
      {"an id that names no shell", "another-shell", data,
       "nothing shows that its shell has ended"},
  };
  for (const auto& c : cases) {
    auto server = spawn_left_server(c.instance, c.support);
    std::string why;
    EXPECT_FALSE(server::left_by_earlier_run(server.pid(), data, &why)) << c.name;
    EXPECT_EQ(why, c.refusal) << c.name;
    // The sweep must leave each refused server running.
    server::end_leftovers_of_earlier_runs();
    EXPECT_TRUE(platform::process_alive(server.pid())) << c.name;
    end(server);
  }
  // Not our program, though it carries the marks.
  auto stranger = spawn_helper(dead, data);
  std::string why;
  EXPECT_FALSE(server::left_by_earlier_run(stranger.pid(), data, &why));
  EXPECT_EQ(why, "it is not our server program");
  server::end_leftovers_of_earlier_runs();
  EXPECT_TRUE(platform::process_alive(stranger.pid())) << "a helper alone proves nothing";
  end(stranger);
  // This shell and its parent.
  for (pid_t pid : {::getpid(), ::getppid()}) {
    EXPECT_FALSE(server::left_by_earlier_run(pid, data, &why));
    EXPECT_EQ(why, "it is this shell or one of its parents");
  }
}

TEST(InstanceId, NamesTheShellsPidInHex) {
  struct Case {
    std::string id;
    std::optional<pid_t> pid;
  };
  // The id after the dash must be nonzero lowercase hex that fits a pid_t, after a non-empty
  // prefix. Empty text, "0", a missing prefix or dash, trailing characters, uppercase, 0x80000000
  // and larger all give nullopt.
  const Case cases[] = {
      {"18a2b3c4d5e6f7-3039", 12345},
      {server::instance_id(), ::getpid()},
      {"18a2b3c4d5e6f7-0", std::nullopt},
      {"18a2b3c4d5e6f7-", std::nullopt},
      {"-3039", std::nullopt},
      {"3039", std::nullopt},
      {"another-shell", std::nullopt},
      {"18a2b3c4d5e6f7-3039x", std::nullopt},
      {"18a2b3c4d5e6f7-ABC", std::nullopt},
      {"18a2b3c4d5e6f7-800000000", std::nullopt},
      {"18a2b3c4d5e6f7-80000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(server::shell_pid_of_instance(c.id), c.pid) << c.id;
}

}  // namespace
}  // namespace tovrin::testing
