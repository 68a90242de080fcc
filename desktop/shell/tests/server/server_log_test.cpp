/*
 * Tests the pump that copies a pipe into the server log, and the log as start_backend uses it. The
 * table test feeds chosen byte pieces through a real pipe into a fresh log and compares the file.
 * It checks CR LF handling, the newline added to a last line, and that invalid UTF-8 ends what is
 * written. A second test runs two pumps on one shared writer and checks that lines never mix. The
 * fixture tests start a fake server and check the draining after a bad line, the rotation to one
 * previous log, and a start refused when the log cannot be opened.
 */
#include "server/server_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "server/start_backend.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

// Pumps `bytes` written in the given pieces through a pipe into a fresh log.
std::string pump(const std::vector<std::string>& pieces) {
  TempDir tmp;
  const auto log = tmp.path() / "server.log";
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The writer is shared: std::thread keeps its own copy of the pointer.
  auto writer = std::make_shared<server::ServerLogWriter>(server::open_server_log(log));
  std::thread t(server::pump_server_output, fds[0], writer);
  // After the reset the pump thread's copy is the only owner, so the writer goes away with the
  // pump, before the log is read.
  writer.reset();
  for (const auto& p : pieces) {
    EXPECT_EQ(::write(fds[1], p.data(), p.size()), static_cast<ssize_t>(p.size()));
  }
  ::close(fds[1]);
  t.join();
  return read_file(log);
}

TEST(PumpServerOutput, FollowsTheLineRules) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string log;
  };
  // 20000 bytes with no newline, so one line must be gathered across several reads and still come
  // out whole.
  const std::string long_line(20000, 'x');
  // Per case: "a\r\r\n" becomes "a\r\n", since only the CR right before LF goes. A lone final CR
  // becomes a newline. Once a line is invalid, that line and all later ones are missing, even
  // valid ones, while earlier complete lines stay.
  const Case cases[] = {
      {"CR LF becomes LF", {"a\r\nb\r\n"}, "a\nb\n"},
      {"lone CR inside a line stays", {"a\rb\n"}, "a\rb\n"},
      {"only one CR is removed", {"a\r\r\n"}, "a\r\n"},
      {"empty lines stay", {"\n\r\n\n"}, "\n\n\n"},
      {"last line without LF gets one", {"a\nlast"}, "a\nlast\n"},
      {"last line CR without LF", {"a\r"}, "a\n"},
      {"nothing written", {}, ""},
      {"line split across reads", {"hel", "lo\nwo", "rld\n"}, "hello\nworld\n"},
      {"character split across reads", {"\xe4\xb8", "\xad\n"}, "\xe4\xb8\xad\n"},
      {"line longer than the buffer", {long_line + "\n"}, long_line + "\n"},
      {"invalid UTF-8 ends the stream", {"ok\nbad\xff\nnever\n"}, "ok\n"},
      {"invalid last line is dropped", {"ok\n\xc3"}, "ok\n"},
      {"surrogate encoding is invalid", {"\xed\xa0\x80\nnever\n"}, ""},
  };
  // Each case gets its own TempDir and log, so no case sees another's output.
  for (const auto& c : cases) EXPECT_EQ(pump(c.pieces), c.log) << c.name;
}

// Both pumps write to one writer. Each 3000-byte line arrives in two writes, 1500 and then 1501
// bytes counting the newline, alternating with the other pipe. A writer that appended the pieces
// as they came would leave mixed lines.
TEST(PumpServerOutput, LinesOfTwoStreamsNeverMix) {
  TempDir tmp;
  const auto log = tmp.path() / "server.log";
  auto writer = std::make_shared<server::ServerLogWriter>(server::open_server_log(log));
  int a[2], b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  std::thread ta(server::pump_server_output, a[0], writer);
  std::thread tb(server::pump_server_output, b[0], writer);
  // Drops the test's reference, so the two pump threads alone own the writer.
  writer.reset();
  const std::string la(3000, 'a'), lb(3000, 'b');
  for (int i = 0; i < 200; ++i) {
    // Each line in two writes, so a mixed log would show it.
    ASSERT_GT(::write(a[1], la.data(), 1500), 0);
    ASSERT_GT(::write(b[1], lb.data(), 1500), 0);
    ASSERT_GT(::write(a[1], (la.substr(1500) + "\n").data(), 1501), 0);
    ASSERT_GT(::write(b[1], (lb.substr(1500) + "\n").data(), 1501), 0);
  }
  ::close(a[1]);
  ::close(b[1]);
  ta.join();
  tb.join();
  std::istringstream lines(read_file(log));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // Every line must be exactly one stream's full line, never a mix of halves.
    EXPECT_TRUE(line == la || line == lb);
    ++count;
  }
  // 200 rounds with one line per pipe each gives 400.
  EXPECT_EQ(count, 400);
}

class ServerLogTest : public ServerTest {};

// The pump drops what follows a bad line but keeps reading the pipe, so the server's writes keep
// succeeding and it lives to print its later line. The text checked at the end must never reach
// the log.
TEST_F(ServerLogTest, StreamEndedByABadLineIsStillDrainedSoTheServerLivesOn) {
  install_server("LIFE_MS=0\nOUTPUT=2\n");
  server::start_backend();
  const auto log = logs / "tovrin-sync-server.log";
  // A closed pipe would have ended the server before its stdout line.
  ASSERT_TRUE(eventually([&] { return read_file(log).find("still here\n") != std::string::npos; }))
      << "log so far:\n"
      << read_file(log).substr(0, 200);
  EXPECT_EQ(read_file(log).find("xxx"), std::string::npos);
}

TEST_F(ServerLogTest, ServerOutputReachesTheLogByTheLineRules) {
  install_server("LIFE_MS=0\nOUTPUT=1\n");
  server::start_backend();
  const auto log = logs / "tovrin-sync-server.log";
  // stderr stops at its non-UTF-8 line; stdout goes on to its end.
  ASSERT_TRUE(eventually([&] {
    const auto t = read_file(log);
    return t.find("last without newline\n") != std::string::npos &&
           t.find("err one\n") != std::string::npos;
  })) << "log so far:\n"
      << read_file(log);
  // The server has ended and writes no more, so the final read sees all it wrote.
  ASSERT_TRUE(held_child_ended());
  const auto text = read_file(log);
  // The streams' lines interleave; stdout's own lines keep their order.
  std::string out_lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A starts-with test: lines beginning with "err" came from stderr, and the rest are stdout's,
    // in their order.
    if (line.rfind("err", 0) != 0) out_lines += line + "\n";
  }
  // The empty line is kept, and the last line, written without a newline, gets one.
  EXPECT_EQ(out_lines, "one\ntwo\n\nlast without newline\n") << text;
  EXPECT_EQ(text.find("err after"), std::string::npos);
  EXPECT_EQ(text.find("not text"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Each start moves the current log to the .1 name, replacing the older one.
TEST_F(ServerLogTest, RotationKeepsExactlyOnePreviousLog) {
  fs::create_directories(logs);
  write_file(logs / "tovrin-sync-server.log", "older run\n");
  write_file(logs / "tovrin-sync-server.1.log", "oldest run\n");
  install_server("LIFE_MS=0\nOUTPUT=1\n");

  server::start_backend();
  EXPECT_EQ(read_file(logs / "tovrin-sync-server.1.log"), "older run\n");
  ASSERT_TRUE(held_child_ended());
  // Waits until the first run's output is in the log, so the second rotation carries it.
  ASSERT_TRUE(eventually([&] {
    return read_file(logs / "tovrin-sync-server.log").find("last without") != std::string::npos;
  }));

  server::start_backend();
  ASSERT_TRUE(held_child_ended());
  const auto previous = read_file(logs / "tovrin-sync-server.1.log");
  EXPECT_NE(previous.find("last without newline"), std::string::npos);
  EXPECT_EQ(previous.find("older run"), std::string::npos);
  // Counts every entry, so any third log file would fail the count.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(logs)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

// The folders hold entries, so renaming one onto the other fails, and a folder cannot be opened as
// the log.
TEST_F(ServerLogTest, UnopenableLogStartsNothing) {
  install_server("LIFE_MS=-1\n");
  // Folders where the log and the previous log should be: the rotation
  // cannot move the one onto the other, and the open fails.
  fs::create_directories(logs / "tovrin-sync-server.log" / "x");
  fs::create_directories(logs / "tovrin-sync-server.1.log" / "y");
  server::start_backend();
  EXPECT_FALSE(held_pid());
  const auto error = server::last_start_error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("Failed to start backend: ", 0), 0u) << *error;
  // No process was launched at all, not merely none kept.
  EXPECT_TRUE(started_pids().empty());
}

}  // namespace
}  // namespace tovrin::testing
