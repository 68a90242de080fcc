/*
 * Exercises the install-log writer and the system probe it runs. The InstallLog fixture builds
 * options whose folder, clock and diagnostic callbacks read and write the fixture's own fields, so
 * a test can change logs or swap a callback after building them and then call
 * write_install_log_header. Each test then compares the file text with kHead plus the probe block.
 * The SystemInfo and SystemInfoProbe tests call collect_system_info directly, with sh scripts as
 * the probe and, for the timeout, a fake clock.
 */
#include "sidecar/install_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "support/fake_app_handle.hpp"
#include "support/unprivileged_files.hpp"

namespace tovrin::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, which
// the pid check further down guards against with ASSERT_FALSE.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A probe running `script` under sh, with the real clock.
SystemProbe script_probe(const std::string& script) {
  // Only the arguments change. Program, limit and clock stay the defaults, and the timeout test
  // relies on that for its 3 s limit and 25 ms steps.
  SystemProbe p = default_system_probe();
  p.spec.args = {"-c", script};
  return p;
}

// Expected opening of each block: a 60-character rule, the launch line, the build target's arch
// picked at compile time, the os line and a 60-character dash rule. The timestamp is whole
// seconds, so the fixture clock's 1700000000999 ms truncates to 1700000000.
const std::string kHead = std::string(60, '=') +
                          "\n  Tovrin Sync AI launch at unix_ts=1700000000\n" +
#if defined(__x86_64__)
                          "  arch: x86_64\n"
#else
                          "  arch: aarch64\n"
#endif
                          "  os:   linux\n" +
                          std::string(60, '-') + "\n";

class InstallLog : public ::testing::Test {
 protected:
  TempDir tmp;
  // Two levels below a fresh folder that does not exist yet, so the writer has to create the
  // missing folders itself. A test resets it to stand for a folder that cannot be determined.
  std::optional<fs::path> logs = tmp.path() / "logs" / "nested";
  std::vector<std::string> diagnostics;
  InstallLogOptions options(SystemProbe probe) {
    InstallLogOptions o;
    // Captures this, so the value of logs counts at the moment the writer asks, not when options
    // was built.
    o.log_folder = [this] { return logs; };
    o.wall_clock = [] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000999));
    };
    o.probe = std::move(probe);
    // Each diagnostic line is kept in order; an empty vector means the write raised none.
    o.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    return o;
  }
};

TEST_F(InstallLog, EachStartAppendsOneBlock) {
  const auto probe =
      script_probe("printf 'OS: Debian 12\\nRAM total GB: 15.6\\nRAM free MB: 9000\\n'");
  // Two starts with the same probe: the second block lands after the first instead of replacing
  // it.
  write_install_log_header(options(probe));
  write_install_log_header(options(probe));
  // Only the start of the probe text gets the two-space indent, and its trailing newline is gone,
  // so the text goes in as one entry. A blank line closes the block.
  const std::string block =
      kHead + "  [system]\n  OS: Debian 12\nRAM total GB: 15.6\nRAM free MB: 9000\n\n";
  EXPECT_EQ(read_file(*logs / "install.log"), block + block);
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(InstallLog, ClockBefore1970WritesZero) {
  auto o = options(script_probe("echo x"));
  // Five seconds before the epoch: the negative count is written as 0 rather than as a negative
  // number.
  o.wall_clock = [] { return std::chrono::system_clock::time_point(-std::chrono::seconds(5)); };
  write_install_log_header(o);
  EXPECT_NE(read_file(*logs / "install.log").find("launch at unix_ts=0\n"), std::string::npos);
}

TEST_F(InstallLog, NoLogFolderMeansNoProbe) {
  // With no folder the writer stops before the probe runs, so the marker file the script would
  // touch must not exist afterwards.
  logs.reset();
  const auto marker = tmp.path() / "probe-ran";
  write_install_log_header(options(script_probe("touch '" + marker.string() + "'")));
  EXPECT_EQ(diagnostics,
            std::vector<std::string>{
                "app_log_dir() unavailable — skipping: the log folder cannot be determined"});
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(InstallLog, AFileThatCannotBeOpenedIsReported) {
  fs::create_directories(*logs / "install.log");  // a folder in the file's place
  write_install_log_header(options(script_probe("echo x")));
  // The diagnostic carries the system's error text and its errno, 21 for a directory.
  EXPECT_EQ(diagnostics, std::vector<std::string>{"failed: Is a directory (os error 21)"});
  // A log the user may not write to; checked as an ordinary user even under root.
  fs::remove(*logs / "install.log");
  std::ofstream(*logs / "install.log") << "old\n";
  ::chmod((*logs / "install.log").c_str(), 0444);
  // mkdtemp makes the temporary folder 0700. Opening it to others lets the nobody identity reach
  // the file, so the refusal comes from the file's own 0444 mode.
  fs::permissions(tmp.path(), fs::perms(0755));
  diagnostics.clear();
  {
    // Scoped so that root's file identity comes back before the file is read below. The assert
    // stops the test if the switch to nobody failed.
    testing::UnprivilegedFiles as_user;
    ASSERT_TRUE(as_user.active());
    write_install_log_header(options(script_probe("echo x")));
  }
  EXPECT_EQ(diagnostics, std::vector<std::string>{"failed: Permission denied (os error 13)"});
  // The failed open left the old content untouched.
  EXPECT_EQ(read_file(*logs / "install.log"), "old\n");
}

struct ProbeCase {
  const char* name;
  std::string script;
  std::string text;
};

// Cases print by name, not as raw bytes.
inline void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class SystemInfo : public ::testing::TestWithParam<ProbeCase> {};

// The result is two entries: the section name and one text made of the output followed by the
// error.
TEST_P(SystemInfo, ProbeTextIsOutputThenMeaningfulError) {
  const auto entries = collect_system_info(script_probe(GetParam().script));
  EXPECT_EQ(entries, (std::vector<std::string>{"[system]", GetParam().text}));
}

// Output is trimmed at both ends. Error text follows on a new line unless it is only white space.
// Output that is not UTF-8 counts as empty while the error survives. A non-zero exit still keeps
// what was printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemInfo,
    ::testing::Values(
        ProbeCase{"output_only", "printf '  a\\nb  \\n\\n'", "a\nb"},
        ProbeCase{"error_appended_directly", "printf 'out\\n'; printf 'warn\\n' >&2", "out\nwarn"},
        ProbeCase{"white_space_error_ignored", "printf 'out\\n'; printf ' \\n\\t' >&2", "out"},
        ProbeCase{"error_only", "printf 'boom' >&2", "boom"}, ProbeCase{"nothing", "true", ""},
        ProbeCase{"non_utf8_output_is_empty", "printf 'OS: Caf\\351\\n'; printf 'e\\n' >&2", "e"},
        ProbeCase{"exit_status_ignored", "echo partial; exit 3", "partial"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that cannot start gives one parenthesised line naming it, with the error text and
// errno 2.
TEST(SystemInfoProbe, AMissingProgramGivesTheFailedToRunText) {
  SystemProbe p = default_system_probe();
  p.spec.program = "tovrin-no-such-probe";
  EXPECT_EQ(collect_system_info(p),
            (std::vector<std::string>{
                "[system]",
                "(failed to run tovrin-no-such-probe: No such file or directory (os error 2))"}));
}

TEST(SystemInfoProbe, AHangingProbeIsKilledAtTheLimit) {
  TempDir tmp;
  const auto pid_file = tmp.path() / "pid";
  SystemProbe p = script_probe("echo $$ > '" + pid_file.string() + "'; exec sleep 600");
  // A fake clock that moves only when the poll sleeps.
  auto fake_now = std::make_shared<std::chrono::steady_clock::time_point>();
  auto naps = std::make_shared<int>(0);
  p.spec.now = [fake_now] { return *fake_now; };
  // Each sleep adds its full duration to the fake clock, so the limit is reached after a fixed
  // number of naps, however long real time takes.
  p.spec.sleep = [fake_now, naps, pid_file](std::chrono::milliseconds d) {
    // Let the script start before time runs on, so the kill meets a live process.
    if (*naps == 0) {
      std::error_code ec;
      // Waits at most 500 × 10 ms for the pid file to be non-empty. A missing file sets ec and
      // keeps the loop going.
      for (int i = 0; i < 500 && (fs::file_size(pid_file, ec) == 0 || ec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ++*naps;
    *fake_now += d;
  };
  const auto entries = collect_system_info(p);
  EXPECT_EQ(entries, (std::vector<std::string>{"[system]", "(timed out after 3s running sh)"}));
  EXPECT_EQ(*naps, 120);  // 3 s in steps of 25 ms
  std::string pid_text = read_file(pid_file);
  ASSERT_FALSE(pid_text.empty());
  // exec sleep keeps the pid that sh wrote, so this checks that the killed process itself is gone.
  EXPECT_FALSE(platform::process_alive(static_cast<pid_t>(std::stol(pid_text))));
}

TEST(SystemInfoProbe, AStreamThatStaysOpenCountsAsEmpty) {
  TempDir tmp;
  const auto pid_file = tmp.path() / "pid";
  // A background child in a session of its own (out of reach of the end of
  // the probe's group) keeps standard output open after sh has ended.
  const std::string pid = pid_file.string();
  SystemProbe p =
      script_probe("setsid sh -c \"echo \\$\\$ > '" + pid + "'; exec sleep 600\" & while [ ! -s '" +
                   pid + "' ]; do sleep 0.01; done; echo early");
  // With no wait for the streams after sh ends, output still held open by the straggler is
  // dropped. The text comes back empty, so even "early" is lost.
  p.spec.collect_wait = std::chrono::milliseconds(0);
  const auto entries = collect_system_info(p);
  const pid_t straggler = static_cast<pid_t>(std::stol(read_file(pid_file)));
  // Killed here so the sleep does not outlive the test.
  platform::kill_process(straggler);
  EXPECT_EQ(entries, (std::vector<std::string>{"[system]", ""}));
}

TEST(SystemInfoProbe, TheRealProbePrintsTheThreeLines) {
  const auto entries = collect_system_info();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "[system]");
  std::istringstream lines(entries[1]);
  std::string os, total, free;
  std::getline(lines, os);
  std::getline(lines, total);
  std::getline(lines, free);
  // rfind from position 0 tests that the line starts with the prefix. The size check needs at
  // least two characters after "OS: ".
  EXPECT_EQ(os.rfind("OS: ", 0), 0u) << entries[1];
  EXPECT_GT(os.size(), 5u) << entries[1];
  EXPECT_EQ(total.rfind("RAM total GB: ", 0), 0u) << entries[1];
  EXPECT_EQ(free.rfind("RAM free MB: ", 0), 0u) << entries[1];
}

}  // namespace
}  // namespace tovrin::sidecar
