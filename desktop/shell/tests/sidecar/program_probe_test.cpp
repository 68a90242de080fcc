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
  // A background child keeps both streams open after sh has ended.
  spec.args = {"-c", "echo $$ > '" + sh_pid.string() + "'; sleep 600 & echo $! > '" +
                         straggler_pid.string() + "'; echo early; echo warn >&2"};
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
