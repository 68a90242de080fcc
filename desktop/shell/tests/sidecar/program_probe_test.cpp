#include "sidecar/program_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Ended: reaped, or a zombie waiting for its parent.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z';
}

TEST(ProgramProbe, OutputHeldOpenAfterTheProgramEndsIsNotAwaitedPastTheLimit) {
  TempDir tmp;
  const auto sh_pid = tmp.path() / "sh.pid", straggler_pid = tmp.path() / "straggler.pid";
  ProbeSpec spec;
  spec.program = "sh";
  // A background child in a session of its own (out of the probe's reach)
  // keeps both streams open after sh has ended; sh waits until it is there.
  const std::string straggler = straggler_pid.string();
  spec.args = {"-c", "echo $$ > '" + sh_pid.string() + "'; setsid sh -c \"echo \\$\\$ > '" +
                         straggler + "'; exec sleep 600\" & while [ ! -s '" + straggler +
                         "' ]; do sleep 0.01; done; echo early; echo warn >&2"};
  spec.limit = std::chrono::seconds(5);
  spec.collect_wait = std::chrono::seconds(60);  // longer than the limit on purpose
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  auto fake_now = std::make_shared<std::chrono::steady_clock::time_point>(start);
  spec.now = [fake_now] { return *fake_now; };
  spec.sleep = [fake_now, sh_pid](std::chrono::milliseconds d) {
    // Time runs on only once sh has really ended, so the probe sees it end.
    for (int i = 0; i < 1000; ++i) {
      const std::string text = read_file(sh_pid);
      if (!text.empty() && text.back() == '\n' && process_ended(std::stoi(text))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *fake_now += d;
  };
  const ProbeOutcome r = run_probe(spec);
  platform::kill_process(static_cast<pid_t>(std::stol(read_file(straggler_pid))));
  EXPECT_EQ(r.kind, ProbeOutcome::Kind::Ended);
  EXPECT_FALSE(r.out);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(*fake_now - start, spec.limit);
}

// Whether the probe ends on its own or runs out of time, nothing it started
// is left running, and what an ended probe wrote still arrives.
TEST(ProgramProbe, WhatTheProgramStartedEndsWithIt) {
  struct Case {
    const char* name;
    const char* tail;  // after the background child has started
    ProbeOutcome::Kind kind;
  };
  for (const Case& c :
       {Case{"ends", "echo early; echo warn >&2", ProbeOutcome::Kind::Ended},
        Case{"hangs", "echo early; exec sleep 600", ProbeOutcome::Kind::TimedOut}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto child_pid = tmp.path() / "child.pid";
    ProbeSpec spec;
    spec.program = "sh";
    spec.args = {"-c", "sleep 600 & echo $! > '" + child_pid.string() + "'; " + c.tail};
    spec.limit = std::chrono::milliseconds(c.kind == ProbeOutcome::Kind::Ended ? 20000 : 300);
    const auto started = std::chrono::steady_clock::now();
    const ProbeOutcome r = run_probe(spec);
    const pid_t child = static_cast<pid_t>(std::stol(read_file(child_pid)));
    const bool left_running = !process_ended(child);
    if (left_running) platform::kill_process(child);
    EXPECT_FALSE(left_running) << "the probe's background child still runs";
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == ProbeOutcome::Kind::Ended) {
      EXPECT_EQ(r.out, "early\n");
      EXPECT_EQ(r.err, "warn\n");
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
          << "the streams the child held were awaited";
    }
  }
}

TEST(ProgramProbe, BothStreamsArriveWhenTheyClose) {
  ProbeSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "printf out; printf err >&2"};
  const ProbeOutcome r = run_probe(spec);
  EXPECT_EQ(r.kind, ProbeOutcome::Kind::Ended);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

}  // namespace
}  // namespace tovrin::sidecar
