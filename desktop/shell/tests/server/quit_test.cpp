/*
 * Tests for the shell's quit and restart paths: each case installs the fake server through the
 * ServerTest fixture, drives stop_backend_for_quit, restart_backend, stop_server_from_pid_file,
 * stop_llama_server, supervisor_pass or the window and run event handlers, and then checks which
 * processes are still alive, which pid files remain, what went to stderr and how far the fake
 * clock moved. The spawn helpers make processes the shell must not signal: plain sleepers, our
 * server program under another instance id, a server below a parent that holds our id, and a
 * process in its own session. The quit flags and RESTART_LOCK are process-wide and shared with the
 * code under test, so loops call reset_slots between rounds, and the concurrency tests hold the
 * lock to freeze a stop part-way. The tests show that a quit sets QUITTING before it waits on the
 * restart lock.
 */
#include "server/quit.hpp"

#include <sys/stat.h>
#include <utime.h>

#include "server/backend_supervisor.hpp"
#include "server/instance_id.hpp"
#include "server/process_stop.hpp"
#include "server/quit_dialog.hpp"
#include "server/restart_backend.hpp"
#include "server/start_backend.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

using namespace std::chrono_literals;

// The helpers below give each spawned process its own group or session, so end() can kill one tree
// without touching the others.
class QuitTest : public ServerTest {
 protected:
  // A process of our own, in its own group, that stands for a server we do not hold.
  platform::Child spawn_sleeper() {
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    // The shell backgrounds sleep and then waits, so the pid returned is a shell with a child: a
    // tree of two, not a lone process.
    o.args = {"-c", "sleep 100000 & wait"};
    o.new_process_group = true;
    auto r = platform::spawn(o);
    // ASSERT_* cannot be used in a function that returns a value, so a failed spawn is recorded
    // with EXPECT, together with the spawn's error text.
    EXPECT_TRUE(r.child) << r.error;
    return std::move(*r.child);
  }

  // Our server program, started the way a shell starts it (or with another
  // shell's instance id), but not held: what .server.pid names after a failed
  // restart. It writes no files of its own.
  platform::Child spawn_unheld_server(const std::string& instance) {
    platform::SpawnOptions o;
    // The program and its argument match the installed server, so the pid-file checks see our
    // server program and only the instance id tells the cases apart.
    o.program = server_folder / "tovrin-sync-server";
    o.args = {(server_folder / "tovrin-sync-server.js").string()};
    o.cwd = server_folder;
    // A separate app-support folder keeps this process away from data, and the instance id
    // argument decides whether the shell treats it as started for this shell.
    o.env = {{"TOVRIN_INSTANCE_ID", instance},
             {"TOVRIN_APP_SUPPORT", (tmp.path() / "other").string()}};
    o.new_process_group = true;
    auto r = platform::spawn(o);
    EXPECT_TRUE(r.child) << r.error;
    // starts.log gains a pid line for each server start; the wait ends once the last line is this
    // child's pid, so the server is running before any pid file names it.
    EXPECT_TRUE(eventually(
        [&] { return started_pids().size() > 0 && started_pids().back() == r.child->pid(); }));
    return std::move(*r.child);
  }

  // Our server program under a parent that carries this shell's instance id,
  // without the id itself.
  platform::Child spawn_server_below_ours() {
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    // After the script, "$0" and "$1" take the server path and the .js path; env -u drops the
    // instance id for the server alone, so the sh parent keeps it and the server has none.
    o.args = {"-c", "env -u TOVRIN_INSTANCE_ID \"$0\" \"$1\" & wait",
              (server_folder / "tovrin-sync-server").string(),
              (server_folder / "tovrin-sync-server.js").string()};
    o.cwd = server_folder;
    o.env = {{"TOVRIN_INSTANCE_ID", server::instance_id()},
             {"TOVRIN_APP_SUPPORT", (tmp.path() / "other").string()}};
    o.new_process_group = true;
    // The server is the sh's child, not this spawn, so only a new line in starts.log can show that
    // it started.
    const auto before = started_pids().size();
    auto r = platform::spawn(o);
    EXPECT_TRUE(r.child) << r.error;
    EXPECT_TRUE(eventually([&] { return started_pids().size() > before; }));
    return std::move(*r.child);
  }

  // A llama-server stand-in that carries this shell's instance id.
  platform::Child spawn_our_llama() {
    platform::SpawnOptions o;
    o.program = "/bin/bash";
    // exec -a sets argv[0] to llama-server while running sleep, so a check of the first argument
    // sees that name; exec -a is a bash builtin option, so this uses bash and not sh.
    o.args = {"-c", "exec -a llama-server sleep 100000"};
    o.env = {{"TOVRIN_INSTANCE_ID", server::instance_id()}};
    o.new_process_group = true;
    auto r = platform::spawn(o);
    EXPECT_TRUE(r.child) << r.error;
    // Until the exec takes effect, inspect_process still shows bash's arguments, so the name is
    // polled for before the child is handed back.
    EXPECT_TRUE(eventually([&] {
      const auto p = platform::inspect_process(r.child->pid());
      return p && !p->argv.empty() && p->argv[0] == "llama-server";
    }));
    return std::move(*r.child);
  }

  // Someone else's process in a session of its own, as after a reboot.
  platform::Child spawn_stranger() {
    platform::SpawnOptions o;
    // setsid runs sleep in a new session, apart from the shell's group and session.
    o.program = "setsid";
    o.args = {"sleep", "100000"};
    auto r = platform::spawn(o);
    EXPECT_TRUE(r.child) << r.error;
    return std::move(*r.child);
  }

  // Moves both the access and the modification time back an hour, so the file looks written before
  // any process this test started.
  static void backdate(const fs::path& p) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // utimbuf takes the access time first, then the modification time.
    utimbuf times{st.st_atime - 3600, st.st_mtime - 3600};
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  }

  static void end(platform::Child& c) {
    // The whole tree is killed, and wait() then reaps the child so it does not stay behind
    // unreaped.
    platform::kill_process_tree(c.pid(), std::chrono::milliseconds(0));
    c.wait();
  }
};

// The fake server writes its pid files, a grandchild in its group and a llama-server outside it;
// the quit must end all three, remove both pid files, set QUITTING and run only once.
TEST_F(QuitTest, StopEndsTheServerItsGrandchildAndLlamaServer) {
  // LIFE_MS=-1 is used wherever the server must stay up until stopped; a later test uses
  // LIFE_MS=100 for a server that exits by itself.
  install_server("LIFE_MS=-1\nWRITE_FILES=1\nGRANDCHILD=1\nLLAMA=1\n");
  server::start_backend();
  const auto server_pid = held_pid();
  ASSERT_TRUE(server_pid);
  ASSERT_TRUE(eventually([&] {
    return read_pid(server_folder / "grandchild.pid") && read_pid(data / ".llama-server.pid");
  }));
  const pid_t grandchild = *read_pid(server_folder / "grandchild.pid");
  const pid_t llama = *read_pid(data / ".llama-server.pid");
  ASSERT_TRUE(platform::process_alive(grandchild));
  ASSERT_TRUE(platform::process_alive(llama));
  // A kill aimed at the server's group would miss this process, so seeing it end below shows that
  // the quit stops it on its own.
  ASSERT_NE(::getpgid(llama), *server_pid) << "llama-server must be outside the server's group";
  ASSERT_TRUE(fs::exists(data / ".server.pid"));

  server::stop_backend_for_quit();

  EXPECT_FALSE(held_pid());
  EXPECT_FALSE(platform::process_alive(*server_pid));
  EXPECT_FALSE(platform::process_alive(grandchild));
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(llama); }));
  EXPECT_FALSE(fs::exists(data / ".llama-server.pid"));
  EXPECT_FALSE(fs::exists(data / ".server.pid")) << "the stopped server's pid file goes";
  EXPECT_TRUE(server::QUITTING());
  // FakeClock moves only in sleep_for, so 400 is the sum of every pause the quit took, and no real
  // time passes for it.
  EXPECT_EQ(clock.now_ms(), 400u) << "the settle pause after llama-server's kill";

  // The stop runs once.
  auto other = spawn_sleeper();
  // A live pid now in .server.pid must still be left alone, because the second stop does nothing.
  write_file(data / ".server.pid", std::to_string(other.pid()));
  server::stop_backend_for_quit();
  EXPECT_TRUE(platform::process_alive(other.pid()));
  platform::kill_process_tree(other.pid(), 0ms);
  other.wait();
}

// With no held child, stop_server_from_pid_file goes by .server.pid alone: each case writes a text
// and then checks whether the unheld server died and whether the file stayed.
TEST_F(QuitTest, WithoutAHeldChildTheServerPidFileDecides) {
  install_server("LIFE_MS=-1\n");
  struct Case {
    const char* name;
    std::string text;  // "{pid}" is the unheld server's pid
    bool killed;
    bool file_stays;
  };
  // A valid pid of our server is killed and its file removed; zero and negative numbers parse but
  // kill nothing and keep the file; non-numbers and 4294967296, which is past 32 bits, are removed
  // without a kill; non-UTF-8 text stays.
  const Case cases[] = {
      {"pid between spaces and a line break", "  {pid} \n", true, false},
      {"zero", "0", false, true},
      {"negative", "-5", false, true},
      {"letters", "abc", false, false},
      {"empty", "", false, false},
      {"lone sign", "+", false, false},
      {"out of range", "4294967296", false, false},
      {"not UTF-8", "\xff", false, true},
  };
  for (const auto& c : cases) {
    // Each round starts with no quit under way and no respawn or failure state left from the round
    // before.
    reset_slots();
    auto server = spawn_unheld_server(server::instance_id());
    std::string text = c.text;
    if (auto at = text.find("{pid}"); at != std::string::npos) {
      // 5 is the length of "{pid}"; for pid 4321, "  {pid} \n" becomes "  4321 \n".
      text.replace(at, 5, std::to_string(server.pid()));
    }
    write_file(data / ".server.pid", text);
    // The quit's own step: the quit then also ends what carries our instance id.
    server::stop_server_from_pid_file();
    // The server counts as killed if try_wait reports an exit or the pid is no longer alive.
    EXPECT_EQ(server.try_wait().has_value() || !platform::process_alive(server.pid()), c.killed)
        << c.name;
    EXPECT_EQ(fs::exists(data / ".server.pid"), c.file_stays) << c.name;
    // The server is ended however the case went, and the file is removed so the next round writes
    // it fresh.
    end(server);
    fs::remove(data / ".server.pid");
  }
}

// Each pid that is not this shell's server must get one stderr line naming the pid and the reason,
// and the file must be deleted, while every one of these processes stays alive.
TEST_F(QuitTest, APidFileNeverMakesTheShellSignalWhatIsNotItsServer) {
  install_server("LIFE_MS=-1\n");
  auto stranger = spawn_stranger();
  auto foreign = spawn_unheld_server("another-shell");
  auto below = spawn_server_below_ours();
  // The last start logged is the server under the sh parent; its pid is kept because below.pid()
  // is the sh, not the server.
  const pid_t reused = started_pids().back();
  struct Case {
    const char* name;
    pid_t pid;
    bool backdated;  // the file is older than the process it names
    const char* reason;
  };
  const Case cases[] = {
      {"someone else's process", stranger.pid(), false, "it is not our server program"},
      {"our program for another shell", foreign.pid(), false, "it was not started for this shell"},
      {"a server below ours that started after the file was written", reused, true,
       "it started after the file was written"},
      {"the shell itself", ::getpid(), false, "it is this shell or one of its parents"},
      {"the shell's parent", ::getppid(), false, "it is this shell or one of its parents"},
  };
  for (const auto& c : cases) {
    reset_slots();
    write_file(data / ".server.pid", std::to_string(c.pid));
    // Backdating makes the file older than the server, which gives the case of a process that
    // started after its file was written.
    if (c.backdated) backdate(data / ".server.pid");
    ::testing::internal::CaptureStderr();
    // Stderr is captured around the call so the exact refusal line can be matched.
    server::stop_server_from_pid_file();
    const auto err = ::testing::internal::GetCapturedStderr();
    // The expected line is "not stopping process <pid> named by .server.pid: <reason>" followed by
    // a newline.
    EXPECT_NE(err.find("not stopping process " + std::to_string(c.pid) +
                       " named by .server.pid: " + c.reason + "\n"),
              std::string::npos)
        << c.name << ": " << err;
    EXPECT_FALSE(fs::exists(data / ".server.pid")) << c.name;
  }
  EXPECT_TRUE(platform::process_alive(reused));
  for (auto* c : {&stranger, &foreign, &below}) {
    EXPECT_TRUE(platform::process_alive(c->pid()));
    end(*c);
  }
}

// The wall clock stepped forward after the file was written: the process
// seems to start after its file, yet our instance id proves it ours.
TEST_F(QuitTest, OurLlamaServerIsStoppedAfterTheWallClockStepped) {
  // A step of 0 is the plain case; 3600 s moves the file's times an hour back, as a forward clock
  // step would.
  for (const auto step : {std::chrono::seconds(0), std::chrono::seconds(3600)}) {
    auto llama = spawn_our_llama();
    const auto path = data / ".llama-server.pid";
    write_file(path, std::to_string(llama.pid()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    utimbuf times{st.st_atime - step.count(), st.st_mtime - step.count()};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    ::testing::internal::CaptureStderr();
    server::stop_llama_server();
    const auto err = ::testing::internal::GetCapturedStderr();
    // No refusal line may appear in either round.
    EXPECT_EQ(err.find("not stopping process"), std::string::npos) << step.count() << ": " << err;
    // This waits in real time, up to two seconds, for the child to exit.
    EXPECT_TRUE(llama.wait_for(std::chrono::seconds(2))) << "step " << step.count() << "s";
    EXPECT_FALSE(fs::exists(path));
    // The process is killed only if the stop left it running, so a failed check leaves no sleeper
    // behind.
    if (platform::process_alive(llama.pid())) end(llama);
  }
}

// Restart and quit both read .llama-server.pid; for each pid that is not ours, both must print the
// same refusal, delete the file and leave the process alive.
TEST_F(QuitTest, ALlamaPidFileNeverMakesTheShellSignalWhatIsNotOurs) {
  install_server("LIFE_MS=-1\n");
  auto stranger = spawn_stranger();
  const std::pair<pid_t, std::string> cases[] = {
      {stranger.pid(), "it is not a llama-server"},
      {::getpid(), "it is this shell or one of its parents"},
      {::getppid(), "it is this shell or one of its parents"},
  };
  for (const auto& [pid, reason] : cases) {
    const auto line =
        "not stopping process " + std::to_string(pid) + " named by .llama-server.pid: " + reason;
    write_file(data / ".llama-server.pid", std::to_string(pid));
    ::testing::internal::CaptureStderr();
    server::restart_backend();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(line), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(data / ".llama-server.pid")) << pid;
    // The file is written again because the restart just deleted it.
    write_file(data / ".llama-server.pid", std::to_string(pid));
    ::testing::internal::CaptureStderr();
    server::stop_backend_for_quit();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(line), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(data / ".llama-server.pid")) << pid;
    // Clears the flags the quit set, so the next round's restart runs as if no quit had happened.
    reset_slots();
  }
  EXPECT_TRUE(platform::process_alive(stranger.pid()));
  end(stranger);
}

// Texts that give no usable pid are deleted without a kill, so no pause is taken and the fake
// clock stays at 0.
TEST_F(QuitTest, LlamaPidFileThatIsNoPidIsDeletedWithoutAKill) {
  for (const char* text : {"0", "-3", "llama", ""}) {
    write_file(data / ".llama-server.pid", text);
    server::stop_llama_server();
    EXPECT_FALSE(fs::exists(data / ".llama-server.pid")) << text;
  }
  EXPECT_EQ(clock.now_ms(), 0u) << "no kill, no pause";
  server::stop_llama_server();  // missing file: nothing
}

// read_pid_file trims whitespace and parses signed 32-bit decimal with an optional sign:
// 2147483647 is accepted, 2147483648 is Invalid, and so are inner spaces, hex and a lone sign.
TEST(PidFile, ParsesSignedThirtyTwoBitsAfterTrimming) {
  TempDir tmp;
  const auto p = tmp.path() / "x.pid";
  struct Case {
    const char* text;
    server::PidFileState state;
    std::int32_t pid;
  };
  const Case cases[] = {
      {" 1234 \n", server::PidFileState::Pid, 1234},
      {"+7", server::PidFileState::Pid, 7},
      {"-5", server::PidFileState::Pid, -5},
      {"0", server::PidFileState::Pid, 0},
      {"2147483647", server::PidFileState::Pid, 2147483647},
      {"2147483648", server::PidFileState::Invalid, 0},
      {"12 34", server::PidFileState::Invalid, 0},
      {"0x10", server::PidFileState::Invalid, 0},
      {"", server::PidFileState::Invalid, 0},
      {"-", server::PidFileState::Invalid, 0},
      {"\xff", server::PidFileState::Unreadable, 0},
  };
  for (const auto& c : cases) {
    write_file(p, c.text);
    const auto f = server::read_pid_file(p);
    EXPECT_EQ(f.state, c.state) << c.text;
    // The pid is checked as well, so every read that is not Pid must leave it at 0.
    EXPECT_EQ(f.pid, c.pid) << c.text;
  }
  // A missing file gives Unreadable, the same state as text that is not UTF-8.
  EXPECT_EQ(server::read_pid_file(tmp.path() / "missing").state, server::PidFileState::Unreadable);
}

// A helper that left the server's session and whose parent ended is no
// descendant of the server any more; its instance id still says whose it is.
class HelperOutsideTheTreeTest : public QuitTest {
 protected:
  // act is the stop under test; the asserts that follow check that the helper really is outside
  // the held server's tree and session before it runs.
  void check_ended_by(void (*act)()) {
    install_server("LIFE_MS=-1\nHELPER=1\n");
    server::start_backend();
    ASSERT_TRUE(eventually([&] { return read_pid(server_folder / "helper.pid").has_value(); }));
    const pid_t helper = *read_pid(server_folder / "helper.pid");
    const auto info = platform::inspect_process(helper);
    ASSERT_TRUE(info);
    ASSERT_TRUE(held_pid());
    ASSERT_NE(info->ppid, *held_pid());
    ASSERT_NE(::getsid(helper), ::getsid(*held_pid()));
    // This one carries another shell's id; its survival shows that being our program is not enough
    // for a kill.
    auto other = spawn_unheld_server("another-shell");  // of another shell: stays
    // With the helper setting gone, a server that a restart starts adds no new helper that could
    // be mistaken for the old one.
    set_server_conf("LIFE_MS=-1\n");
    ::testing::internal::CaptureStderr();
    act();
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(helper); }));
    EXPECT_NE(err.find("ending process " + std::to_string(helper) +
                       " that this shell's server left outside its tree"),
              std::string::npos)
        << err;
    EXPECT_TRUE(platform::process_alive(other.pid()));
    end(other);
  }
};

// The same check runs through a quit and through a restart.
TEST_F(HelperOutsideTheTreeTest, QuitEndsIt) { check_ended_by(&server::stop_backend_for_quit); }
TEST_F(HelperOutsideTheTreeTest, RestartEndsIt) { check_ended_by(&server::restart_backend); }

// The test thread holds RESTART_LOCK as a respawn would; the quit must set QUITTING, wait for the
// lock and then stop the server started meanwhile, leaving none alive.
TEST_F(QuitTest, QuitWaitsForARestartInProgressSoNoServerOutlivesIt) {
  install_server("LIFE_MS=-1\n");
  std::thread stopper;
  {
    // A respawn holds the restart lock and is about to start the server.
    std::lock_guard restart(server::RESTART_LOCK());
    stopper = std::thread([] { server::stop_backend_for_quit(); });
    ASSERT_TRUE(eventually([] { return server::QUITTING().load(); }));
    // This server exists only because the quit was held at the lock.
    server::start_backend();
    ASSERT_TRUE(server_running_count(1));
  }
  // The lock was released at the end of the block, which lets the quit go on.
  stopper.join();
  EXPECT_FALSE(held_pid());
  EXPECT_EQ(alive_servers(), 0);
}

// The first stop is blocked on RESTART_LOCK after setting QUITTING; a second stop must not return
// until the first has killed the server.
TEST_F(QuitTest, ASecondStopWaitsForTheFirstToFinish) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  const pid_t pid = *held_pid();
  std::thread first;
  std::atomic<bool> second_returned{false};
  std::atomic<bool> alive_when_second_returned{true};
  std::thread second;
  {
    // The first stop is held up (by a restart in progress) after it began.
    std::lock_guard restart(server::RESTART_LOCK());
    first = std::thread([] { server::stop_backend_for_quit(); });
    ASSERT_TRUE(eventually([] { return server::QUITTING().load(); }));
    second = std::thread([&] {
      server::stop_backend_for_quit();  // as the loop's end does after a signal
      alive_when_second_returned = platform::process_alive(pid);
      second_returned = true;
    });
    // eventually returns false when its condition never held within the 200 ms.
    EXPECT_FALSE(eventually([&] { return second_returned.load(); }, 200ms))
        << "the second caller must not return while the stop is under way";
  }
  first.join();
  second.join();
  // The second stop returned only after the server was already dead.
  EXPECT_FALSE(alive_when_second_returned);
}

// A server that exits by itself after 100 ms leaves its grandchild alive; a restart, a quit and a
// supervisor pass must each end that leftover.
TEST_F(QuitTest, WhatADeadServerLeftInItsGroupIsEndedByRestartQuitAndRespawn) {
  for (const char* how : {"restart", "quit", "respawn"}) {
    // Each round starts with no held server and no quit flags from the round before.
    end_held_child();
    reset_slots();
    install_server("LIFE_MS=100\nGRANDCHILD=1\n");
    server::start_backend();
    ASSERT_TRUE(held_child_ended()) << how;
    ASSERT_TRUE(eventually([&] { return read_pid(server_folder / "grandchild.pid").has_value(); }));
    const pid_t leftover = *read_pid(server_folder / "grandchild.pid");
    ASSERT_TRUE(platform::process_alive(leftover)) << how;
    // The new settings have no GRANDCHILD, so a server that a restart or respawn starts adds no
    // new leftover.
    set_server_conf("LIFE_MS=-1\n");
    if (std::string(how) == "restart") server::restart_backend();
    if (std::string(how) == "quit") server::stop_backend_for_quit();
    if (std::string(how) == "respawn") server::supervisor_pass();
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(leftover); })) << how;
    // Removed so the next round waits for its own grandchild's pid and not this one.
    fs::remove(server_folder / "grandchild.pid");
  }
}

// The callback given to first_start_backend marks that the copy has begun and then blocks until
// QUITTING is set, so the quit lands mid-copy and the start must then leave no server.
TEST_F(QuitTest, AQuitDuringTheStartUpsSidecarCopyLeavesNoServer) {
  install_server("LIFE_MS=-1\n");
  std::atomic<bool> copying{false};
  std::thread startup([&] {
    server::first_start_backend([&] {
      copying = true;
      // The copy is still under way when the user quits.
      eventually([] { return server::QUITTING().load(); });
    });
  });
  ASSERT_TRUE(eventually([&] { return copying.load(); }));
  std::thread stopper([] { server::stop_backend_for_quit(); });
  startup.join();
  stopper.join();
  EXPECT_FALSE(held_pid());
  EXPECT_EQ(alive_servers(), 0);
}

// Once a quit has run, restart_backend must start nothing.
TEST_F(QuitTest, RestartAfterQuitStartsNothing) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  server::stop_backend_for_quit();
  server::restart_backend();
  EXPECT_FALSE(held_pid());
  EXPECT_EQ(alive_servers(), 0);
}

// A restart must end the old server, its grandchild and llama-server, start exactly one new server
// and leave no .server.pid.
TEST_F(QuitTest, RestartReplacesTheServerTreeAndStopsLlama) {
  install_server("LIFE_MS=-1\nGRANDCHILD=1\nLLAMA=1\nWRITE_FILES=1\n");
  server::start_backend();
  ASSERT_TRUE(eventually([&] { return read_pid(data / ".llama-server.pid").has_value(); }));
  // Waiting until .server.pid names the held child means its absence later shows that the restart
  // removed it.
  ASSERT_TRUE(eventually([&] { return read_pid(data / ".server.pid") == held_pid(); }));
  const pid_t first = *held_pid();
  const pid_t grandchild = *read_pid(server_folder / "grandchild.pid");
  const pid_t llama = *read_pid(data / ".llama-server.pid");
  // The next server writes no files and starts no extra processes.
  set_server_conf("LIFE_MS=-1\n");
  server::restart_backend();
  EXPECT_FALSE(platform::process_alive(first));
  EXPECT_FALSE(platform::process_alive(grandchild));
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(llama); }));
  // Two start lines: the first server and its replacement.
  ASSERT_TRUE(server_running_count(2));
  EXPECT_EQ(alive_servers(), 1);
  EXPECT_NE(*held_pid(), first);
  // The new server writes no pid file of its own here: the stopped one's is gone,
  // so a later quit never goes by it.
  EXPECT_FALSE(fs::exists(data / ".server.pid"));
}

// A close must be held back and show one warning with Cancel, parented to the window; Cancel then
// keeps the server and emits nothing.
TEST_F(QuitTest, CloseAsksAndCancelKeepsEverything) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  webview::WindowEvent close{webview::WindowEvent::Kind::CloseRequested, "main", false};
  server::on_window_event(*app, close);
  EXPECT_TRUE(close.prevent);
  ASSERT_EQ(app->dialogs().size(), 1u);
  const auto d = app->dialogs()[0];
  EXPECT_EQ(d.title, "Quit Tovrin Sync AI?");
  EXPECT_EQ(d.kind, webview::MessageKind::Warning);
  EXPECT_TRUE(d.with_cancel);
  EXPECT_EQ(d.parent_label, "main");
  EXPECT_TRUE(app->emitted().empty());
  EXPECT_FALSE(app->refusing_later_starts) << "after Cancel a later start still hands over";
  EXPECT_TRUE(held_pid());

  // Each later close asks again, so Cancel leaves nothing that hides the dialog.
  webview::WindowEvent again{webview::WindowEvent::Kind::CloseRequested, "main", false};
  server::on_window_event(*app, again);
  EXPECT_EQ(app->dialogs().size(), 2u);

  // Events other than a close neither hold the window nor ask.
  webview::WindowEvent focus{webview::WindowEvent::Kind::Focused, "main", false};
  server::on_window_event(*app, focus);
  EXPECT_FALSE(focus.prevent);
  EXPECT_EQ(app->dialogs().size(), 2u);
}

TEST_F(QuitTest, OkQuitsOnceEndToEnd) {
  install_server("LIFE_MS=-1\nGRANDCHILD=1\n");
  server::start_backend();
  const pid_t server_pid = *held_pid();
  ASSERT_TRUE(eventually([&] { return read_pid(server_folder / "grandchild.pid").has_value(); }));
  const pid_t grandchild = *read_pid(server_folder / "grandchild.pid");

  // The answers are used in order: one for this close and one for the second close below.
  app->answer_dialogs({true, true});
  webview::WindowEvent close{webview::WindowEvent::Kind::CloseRequested, "main", false};
  server::on_window_event(*app, close);
  EXPECT_TRUE(close.prevent);
  ASSERT_TRUE(app->wait_for_exit_request());
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app->emitted(), std::vector<std::string>{"app:quitting"});
  EXPECT_TRUE(app->refusing_later_starts) << "a later start waits instead of handing over";
  EXPECT_FALSE(platform::process_alive(server_pid));
  EXPECT_FALSE(platform::process_alive(grandchild));
  // At least 80 ms of pauses on the fake clock, whatever the exact total.
  EXPECT_GE(clock.now_ms(), 80u);

  // A second OK sends nothing more.
  webview::WindowEvent second{webview::WindowEvent::Kind::CloseRequested, "main", false};
  // A second close with OK adds no emit, since the quit has already begun.
  server::on_window_event(*app, second);
  EXPECT_EQ(app->emitted().size(), 1u);

  // The framework's exit request carries the code and passes; the Exit event's stop is a no-op.
  webview::RunEvent request{webview::RunEvent::Kind::ExitRequested, 0, false};
  server::on_run_event(*app, request);
  EXPECT_FALSE(request.prevent);
  webview::RunEvent exit{webview::RunEvent::Kind::Exit, std::nullopt, false};
  server::on_run_event(*app, exit);
  // Neither event asks again or requests another exit.
  EXPECT_EQ(app->dialogs().size(), 2u);
  EXPECT_EQ(app->exit_requests().size(), 1u);
}

// With emit failing, begin_quit reports the failure to stderr and still requests exit.
TEST_F(QuitTest, FailedEmitIsReportedAndTheQuitGoesOn) {
  app->emit_fails = true;
  ::testing::internal::CaptureStderr();
  server::begin_quit(*app);
  ASSERT_TRUE(app->wait_for_exit_request());
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tovrin] failed to emit app:quitting before exit: no window to receive it\n"),
            std::string::npos);
}

// An exit request with no code is always held back and asks; OK emits app:quitting and starts the
// quit, while Cancel emits nothing.
TEST_F(QuitTest, ExitRequestWithoutCodeAsksAndIsAlwaysHeldBack) {
  for (bool ok : {false, true}) {
    app->answer_dialogs({ok});
    webview::RunEvent request{webview::RunEvent::Kind::ExitRequested, std::nullopt, false};
    server::on_run_event(*app, request);
    EXPECT_TRUE(request.prevent);
    EXPECT_EQ(app->dialogs().back().parent_label, "main");
    EXPECT_EQ(app->emitted().size(), ok ? 1u : 0u);
  }
  ASSERT_TRUE(app->wait_for_exit_request());

  // With no windows, the dialog has no parent, so its label is empty.
  reset_slots();
  app->windows.clear();
  webview::RunEvent request{webview::RunEvent::Kind::ExitRequested, std::nullopt, false};
  server::on_run_event(*app, request);
  EXPECT_EQ(app->dialogs().back().parent_label, "");
}

// A request carrying code 3 passes with no dialog or emit, and by the Exit event that follows, the
// server has been stopped.
TEST_F(QuitTest, ExitWithACodeFromElsewhereSkipsTheDialogButStopsTheServer) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  const pid_t pid = *held_pid();
  webview::RunEvent request{webview::RunEvent::Kind::ExitRequested, 3, false};
  server::on_run_event(*app, request);
  EXPECT_FALSE(request.prevent);
  webview::RunEvent exit{webview::RunEvent::Kind::Exit, std::nullopt, false};
  server::on_run_event(*app, exit);
  EXPECT_TRUE(app->dialogs().empty());
  EXPECT_TRUE(app->emitted().empty());
  EXPECT_FALSE(platform::process_alive(pid));
}

// The title follows the language in config.json: zh-TW and zh-CN have their own, and any other
// language, fr here, gets the English one.
TEST_F(QuitTest, ConfirmationFollowsTheConfiguredLanguage) {
  struct Case {
    const char* config;
    const char* title;
  };
  const Case cases[] = {
      {R"({"language":"zh-TW"})", "結束 Tovrin Sync AI？"},
      {R"({"language":"zh-CN"})", "退出 Tovrin Sync AI？"},
      {R"({"language":"en"})", "Quit Tovrin Sync AI?"},
      {R"({"language":"fr"})", "Quit Tovrin Sync AI?"},
  };
  for (const auto& c : cases) {
    write_file(data / "config.json", c.config);
    EXPECT_EQ(server::quit_dialog_title(), c.title) << c.config;
  }
  for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
    const auto msg = server::quit_dialog_message_for(lang);
    // Three paragraphs, the names kept as they are.
    size_t breaks = 0;
    // Each search starts two characters after the last match, so "\n\n\n\n" counts as two breaks.
    for (size_t at = msg.find("\n\n"); at != std::string::npos; at = msg.find("\n\n", at + 2))
      ++breaks;
    EXPECT_EQ(breaks, 2u) << lang;
    for (const char* name : {"Tovrin Sync AI", "Ollama", "GPU"}) {
      EXPECT_NE(msg.find(name), std::string::npos) << lang << " " << name;
    }
  }
  // The English text is checked word for word.
  EXPECT_EQ(server::quit_dialog_message_for("en"),
            "This will stop the local Tovrin Sync AI server and background file sync.\n\n"
            "Any in-progress work that depends on the app may be interrupted.\n\n"
            "Quitting also stops the Ollama app if it is running (this app uses it for "
            "on-device AI), which frees GPU and system memory.");
}

}  // namespace
}  // namespace tovrin::testing
