#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/locale.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::platform {
namespace {

using namespace std::chrono_literals;
using tovrin::testing::TempDir;

SpawnOptions sh(const std::string& script) {
  SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", script};
  return o;
}

bool gone_soon(pid_t pid) {
  for (int i = 0; i < 2000 && process_alive(pid); ++i) std::this_thread::sleep_for(1ms);
  return !process_alive(pid);
}

std::vector<pid_t> read_pids(const std::string& text) {
  std::vector<pid_t> out;
  std::istringstream in(text);
  long v;
  while (in >> v) out.push_back(static_cast<pid_t>(v));
  return out;
}

TEST(Spawn, PassesArgumentsEnvironmentAndFolderWithoutAShell) {
  TempDir tmp;
  auto o = sh("printf '%s|%s|%s|%s' \"$0\" \"$1\" \"$EXTRA\" \"$PWD\"");
  o.args.push_back("zero");
  o.args.push_back("a b;$(echo no)");
  o.cwd = tmp.path();
  o.env = {{"EXTRA", "yes"}, {"PATH", ::getenv("PATH")}};
  const auto r = run_and_capture(o, 10s);
  ASSERT_TRUE(r.status) << r.error;
  EXPECT_TRUE(r.status->success());
  EXPECT_EQ(r.out, "zero|a b;$(echo no)|yes|" + tmp.path().string());
}

// The app sets LANGUAGE for its own windows (`app`, which gives `own`); a
// started program gets the session's back (`expected`), and one given its own
// keeps it. What the session had is taken once per process, before the app
// sets its own, so each case runs in a process of its own, started afresh,
// and this one's LANGUAGE stays as it was.
[[noreturn]] void run_language_case(const std::optional<std::string>& session,
                                    const std::string& app, const std::string& own,
                                    const std::string& expected) {
  if (session) {
    ::setenv("LANGUAGE", session->c_str(), 1);
  } else {
    ::unsetenv("LANGUAGE");
  }
  use_ui_language(app);
  const char* set = ::getenv("LANGUAGE");
  auto o = sh("printf '%s' \"${LANGUAGE-unset}\"");
  const auto got = run_and_capture(o, 10s);
  o.env = {{"LANGUAGE", "ja"}};
  const auto given = run_and_capture(o, 10s);
  std::fprintf(stderr, "app's LANGUAGE %s, the program's %s, given ja: %s\n", set ? set : "unset",
               got.out.c_str(), given.out.c_str());
  const bool right =
      set && own == set && got.status && got.out == expected && given.status && given.out == "ja";
  std::exit(right ? 0 : 1);
}

void expect_started_language(const std::optional<std::string>& session, const std::string& app,
                             const std::string& own, const std::string& expected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_language_case(session, app, own, expected), ::testing::ExitedWithCode(0), "");
}

TEST(Spawn, AStartedProgramSpeaksTheSessionsLanguageNotTheApps) {
  expect_started_language("de_DE:fr", "zh-CN", "zh_CN", "de_DE:fr");
}

// The session set only LANG: the app's own LANGUAGE stays with the app, and a
// started program reads its language from LANG as the session meant.
TEST(Spawn, AStartedProgramGetsNoLanguageWhereTheSessionSetOnlyLang) {
  expect_started_language(std::nullopt, "zh-TW", "zh_TW", "unset");
}

TEST(Spawn, ReportsWhyAProgramCannotStart) {
  SpawnOptions missing;
  missing.program = "/nonexistent/program";
  auto r = spawn(missing);
  EXPECT_FALSE(r.child);
  EXPECT_EQ(r.error, "No such file or directory (os error 2)");

  missing.program = "no-such-program-anywhere";
  EXPECT_EQ(spawn(missing).error, "No such file or directory (os error 2)");

  TempDir tmp;
  auto bad_cwd = sh("true");
  bad_cwd.cwd = tmp.path() / "missing";
  EXPECT_EQ(spawn(bad_cwd).error, "No such file or directory (os error 2)");
}

TEST(Spawn, ExitCodesSignalsAndPipes) {
  auto o = sh("read line; echo \"got $line\"; echo err >&2; exit 7");
  o.stdin_mode = o.stdout_mode = o.stderr_mode = Stdio::Pipe;
  auto r = spawn(o);
  ASSERT_TRUE(r.child);
  int in = r.child->take_stdin(), out = r.child->take_stdout(), err = r.child->take_stderr();
  ASSERT_EQ(::write(in, "hi\n", 3), 3);
  ::close(in);
  char buf[64] = {};
  ASSERT_GT(::read(out, buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "got hi\n");
  char ebuf[16] = {};
  ASSERT_GT(::read(err, ebuf, sizeof ebuf - 1), 0);
  EXPECT_STREQ(ebuf, "err\n");
  ::close(out);
  ::close(err);
  const auto st = r.child->wait();
  EXPECT_EQ(st.code, 7);
  EXPECT_EQ(r.child->try_wait()->code, 7);

  auto sleeper = spawn(sh("sleep 100"));
  ASSERT_TRUE(sleeper.child);
  EXPECT_FALSE(sleeper.child->wait_for(1ms));
  EXPECT_TRUE(sleeper.child->kill(SIGKILL));
  EXPECT_EQ(sleeper.child->wait().signal, SIGKILL);
}

TEST(Spawn, NewProcessGroupMakesTheChildItsLeader) {
  auto o = sh("sleep 100");
  o.new_process_group = true;
  auto r = spawn(o);
  ASSERT_TRUE(r.child);
  EXPECT_EQ(::getpgid(r.child->pid()), r.child->pid());
  EXPECT_TRUE(kill_process_tree(r.child->pid(), 0ms));
  r.child->wait();
}

// The wait wakes on the end and keeps a group leader unreaped, so its group
// id stays ours until the Child lets it go.
TEST(Spawn, WaitForKeepsAnEndedLeaderUnreaped) {
  for (const bool leader : {false, true}) {
    SCOPED_TRACE(leader ? "group leader" : "plain child");
    auto o = sh("exit 3");
    o.new_process_group = leader;
    auto r = spawn(o);
    ASSERT_TRUE(r.child);
    const pid_t pid = r.child->pid();
    const auto st = r.child->wait_for(30s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->code, 3);
    siginfo_t info{};
    const bool zombie =
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid;
    EXPECT_EQ(zombie, leader);
    EXPECT_EQ(r.child->wait().code, 3);
  }
}

TEST(KillProcessTree, EndsDescendantsInAndOutsideTheGroup) {
  // A child, a grandchild in the group, and one that left for its own session.
  auto o = sh("sleep 1000 & echo $!; setsid sh -c 'echo $$; exec sleep 1000' & wait");
  o.new_process_group = true;
  o.stdout_mode = Stdio::Pipe;
  auto r = spawn(o);
  ASSERT_TRUE(r.child);
  const int out = r.child->take_stdout();
  std::string text;
  char buf[128];
  while (read_pids(text).size() < 2) {
    const ssize_t n = ::read(out, buf, sizeof buf);
    ASSERT_GT(n, 0);
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out);
  const auto pids = read_pids(text);
  for (pid_t p : pids) ASSERT_TRUE(process_alive(p));

  EXPECT_TRUE(kill_process_tree(r.child->pid(), 2s));
  EXPECT_TRUE(r.child->wait_for(5s));
  for (pid_t p : pids) EXPECT_TRUE(gone_soon(p)) << p;
}

TEST(KillProcessTree, EscalatesToSigkillAfterTheGrace) {
  auto o = sh("trap '' TERM; echo ready; while :; do sleep 1; done");
  o.new_process_group = true;
  o.stdout_mode = Stdio::Pipe;
  auto r = spawn(o);
  ASSERT_TRUE(r.child);
  char buf[8];
  ASSERT_GT(::read(r.child->take_stdout(), buf, sizeof buf), 0);  // the trap is set
  EXPECT_TRUE(kill_process_tree(r.child->pid(), 50ms));
  const auto st = r.child->wait_for(5s);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->signal, SIGKILL);
}

TEST(KillProcessTree, NothingToSignalIsFalse) {
  auto r = spawn(sh("exit 0"));
  ASSERT_TRUE(r.child);
  const pid_t pid = r.child->pid();
  r.child->wait();
  EXPECT_FALSE(kill_process_tree(pid, 0ms));
  EXPECT_FALSE(kill_process_tree(0, 0ms));
  EXPECT_FALSE(kill_process_tree(::getpid(), 0ms));
  EXPECT_FALSE(process_alive(pid));
}

TEST(KillProcess, EndsOneProcessNotItsChildren) {
  auto o = sh("sleep 1000 & echo $!; wait");
  o.stdout_mode = Stdio::Pipe;
  auto r = spawn(o);
  ASSERT_TRUE(r.child);
  char buf[32] = {};
  ASSERT_GT(::read(r.child->take_stdout(), buf, sizeof buf - 1), 0);
  const pid_t grandchild = static_cast<pid_t>(std::atol(buf));
  EXPECT_TRUE(kill_process(r.child->pid()));
  r.child->wait();
  EXPECT_TRUE(process_alive(grandchild));
  EXPECT_TRUE(kill_process(grandchild));
  EXPECT_TRUE(gone_soon(grandchild));
}

TEST(RunAndCapture, TimeOutEndsTheWholeTree) {
  // The limit leaves a loaded machine time to start the script; the background
  // sleep's pid shows that the tree, not only the shell, was ended.
  const auto r = run_and_capture(sh("sleep 1000 & echo $!; sleep 1000; echo never"), 1s);
  EXPECT_TRUE(r.timed_out);
  const auto pids = read_pids(r.out);
  ASSERT_EQ(pids.size(), 1u) << r.out;
  EXPECT_TRUE(gone_soon(pids[0]));
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(r.status->signal);
}

TEST(RunAndCapture, SpawnFailureIsReported) {
  SpawnOptions o;
  o.program = "/nonexistent";
  const auto r = run_and_capture(o, 1s);
  EXPECT_FALSE(r.status);
  EXPECT_EQ(r.error, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovrin::platform
