// Runs the real program. The multicast parts use the loopback interface only and skip
// themselves where this machine cannot deliver multicast to 224.0.0.251 there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dns_packet.h"

namespace tovrin::announcer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The parent's ends of the three pipes: `in` writes to the child's stdin, and `out` and `err` read
// its stdout and stderr.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// The pipes are close-on-exec, so exec drops the original descriptors in the child. dup2 copies
// them onto 0, 1 and 2 without that flag, so only the standard streams reach the program.
Child spawn(const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TOVRIN_PUBLISHER_PATH));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // 127 is the exit status when the program cannot be executed.
    _exit(127);
  }
  // The parent closes the child's ends so that reads on out and err see end of file once the child
  // exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

// Everything the descriptor yields until its end or the deadline.
std::string read_until(int fd, Clock::time_point deadline,
                       const std::function<bool(const std::string&)>& enough) {
  // The predicate is checked before each read. The text gathered so far is returned on deadline,
  // poll timeout, end of file or read error.
  std::string text;
  while (!enough(text)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::string read_all(int fd) {
  // The predicate never holds, so this reads until end of file or 5s.
  return read_until(fd, Clock::now() + 5s, [](const std::string&) { return false; });
}

// Polls every 10ms. A child killed by a signal is reported as 128 plus the signal number, as a
// shell does.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > deadline) return std::nullopt;
    usleep(10'000);
  }
}

// Closing stdin gives the program a chance to exit by itself. SIGKILL follows only after 3s
// without an exit.
void finish(Child& child) {
  if (child.in >= 0) close(child.in);
  if (!wait_exit(child.pid, 3s)) {
    kill(child.pid, SIGKILL);
    wait_exit(child.pid, 3s);
  }
  close(child.out);
  close(child.err);
}

// Each case must exit with status 1, print nothing on stdout, and print stderr that starts with
// the given text. A short prefix such as "Error: " leaves the rest of the message free.
TEST(PublisherProgram, BadCommandLinesExitWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string stderr_text;
  };
  const Case cases[] = {
      {{},
       "usage: tovrin-mdns-publisher -R <name> <type> <domain> <port> [--interface <ip>] "
       "[k=v...]\n"},
      {{"-r", "a", "_t._tcp", "local", "80"}, "usage: tovrin-mdns-publisher"},
      {{"-R", "a", "_t._tcp", "local"}, "usage: tovrin-mdns-publisher"},
      {{"-R", "a", "_t._tcp", "local", "65536"},
       "Error: invalid port \"65536\": number too large to fit in target type\n"},
      {{"-R", "a", "_t._tcp", "local", "80", "--interface", "nowhere"},
       "Error: invalid IP address \"nowhere\"\n"},
      {{"-R", "a", "_t._xyz", "local", "80", "--interface", "127.0.0.1"}, "Error: "},
      {{"-R", "a", "_t._tcp", "local", "80", "--interface", "127.0.0.1", "cl\xc3\xa9=1"},
       "Error: "},
  };
  for (const auto& c : cases) {
    Child child = spawn(c.args);
    // Stdin is closed at once, so a program that reads its input sees end of file instead of
    // waiting.
    close(child.in);
    child.in = -1;
    const auto status = wait_exit(child.pid, 5s);
    EXPECT_EQ(status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(read_all(child.out), "");
    EXPECT_TRUE(read_all(child.err).starts_with(c.stderr_text)) << ::testing::PrintToString(c.args);
    close(child.out);
    close(child.err);
  }
}

// if_nametoindex returns 0 when there is no interface named lo.
int loopback_index() { return static_cast<int>(if_nametoindex("lo")); }

// A socket on port 5353 that hears the group on the loopback interface.
int mdns_listener() {
  // Both reuse options let this socket share port 5353 with the program under test and with other
  // listeners.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5353);
  // On failure the descriptor is closed and -1 returned, which callers treat as multicast being
  // unavailable.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  ip_mreqn group{};
  inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
  group.imr_ifindex = loopback_index();
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket on 127.0.0.1 that sends to the group through the loopback interface.
int loopback_sender() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ip_mreqn via{};
  via.imr_ifindex = loopback_index();
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
  return fd;
}

void send_to_group(int fd, const std::vector<std::uint8_t>& bytes) {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(5353);
  inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
}

std::optional<DnsMessage> receive_message(int fd, Clock::time_point deadline,
                                          const std::function<bool(const DnsMessage&)>& wanted) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    // 9000 bytes leaves room for any datagram that fits a jumbo frame. Unreadable or unwanted
    // messages are skipped until the deadline.
    std::vector<std::uint8_t> buffer(9000);
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) continue;
    buffer.resize(static_cast<std::size_t>(got));
    auto message = parse_dns_message(buffer);
    if (message && wanted(*message)) return message;
  }
}

// Multicast to 224.0.0.251 through the loopback interface, or the reason it cannot be used.
std::optional<std::string> loopback_multicast_unusable() {
  // Sends a query with a marker id from the loopback sender and waits up to 1s to hear it on a
  // group listener. Any failure is returned as a reason text.
  const int listener = mdns_listener();
  if (listener < 0) return std::string("cannot join 224.0.0.251 on port 5353: ") + strerror(errno);
  const int sender = loopback_sender();
  MessageWriter writer(0x7e57, 0);
  writer.add_question(
      {*DnsName::from_dotted("multicast-check.invalid."), dns_type::A, kClassIn, false});
  send_to_group(sender, writer.finish());
  const auto heard = receive_message(listener, Clock::now() + 1s,
                                     [](const DnsMessage& m) { return m.id == 0x7e57; });
  close(sender);
  close(listener);
  if (!heard) return std::string("a datagram sent to 224.0.0.251 on loopback never arrived");
  return std::nullopt;
}

// Looks only in the answer section. The TTL is compared only when one is given, and the owner must
// be a valid dotted name.
bool has_record(const DnsMessage& m, const std::string& owner, std::uint16_t type,
                std::optional<std::uint32_t> ttl = std::nullopt) {
  const auto name = DnsName::from_dotted(owner);
  for (const auto& r : m.answers) {
    if (r.name == *name && r.type == type && (!ttl || r.ttl == *ttl)) return true;
  }
  return false;
}

class LoopbackPublisher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test, rather than failing it, when loopback multicast does not work on this
    // machine.
    if (auto reason = loopback_multicast_unusable()) {
      GTEST_SKIP() << "multicast DNS over loopback is not available here (" << *reason
                   << "); the real-peer test in network namespaces covers it where possible";
    }
    // The pid in the instance and host names keeps concurrent test processes from colliding on the
    // same names.
    instance_ = "E2E " + std::to_string(getpid());
    listener_ = mdns_listener();
    ASSERT_GE(listener_, 0);
    child_ = spawn({"-R", instance_, "_tovrin-e2e._tcp", "local", "4711", "--interface",
                    "127.0.0.1", "host=e2e-" + std::to_string(getpid()), "path=/x"});
    // Waits for the first line of stdout, which must be the registration message, and then for an
    // announcement carrying our SRV with TTL 4500.
    const std::string line = read_until(child_.out, Clock::now() + 5s, [](const std::string& t) {
      return t.find('\n') != std::string::npos;
    });
    ASSERT_EQ(line, "Name now registered and active\n");
    const auto announcement =
        receive_message(listener_, Clock::now() + 5s, [&](const DnsMessage& m) {
          return m.is_response() && has_record(m, full_name(), dns_type::SRV, 4500);
        });
    ASSERT_TRUE(announcement) << "no announcement heard";
  }

  void TearDown() override {
    if (child_.pid > 0) finish(child_);
    if (listener_ >= 0) close(listener_);
  }

  std::string full_name() const { return instance_ + "._tovrin-e2e._tcp.local."; }
  std::string host() const { return "e2e-" + std::to_string(getpid()) + ".local."; }

  // Stops the program with `stop` and expects status 0 within a short bound, goodbyes first.
  void expect_orderly_stop(const std::function<void()>& stop) {
    const auto started = Clock::now();
    stop();
    const auto goodbye = receive_message(listener_, Clock::now() + 3s, [&](const DnsMessage& m) {
      return m.is_response() && has_record(m, full_name(), dns_type::SRV, 0);
    });
    EXPECT_TRUE(goodbye) << "no goodbye heard";
    EXPECT_EQ(wait_exit(child_.pid, 3s), 0);
    EXPECT_LT(Clock::now() - started, 3s);
    child_.pid = -1;
    close(child_.out);
    close(child_.err);
    if (child_.in >= 0) close(child_.in);
  }

  std::string instance_;
  int listener_ = -1;
  Child child_;
};

TEST_F(LoopbackPublisher, AnswersAOneShotQueryAndSaysGoodbyeWhenInputEnds) {
  const int asker = loopback_sender();
  MessageWriter writer(0x1234, 0);
  writer.add_question({*DnsName::from_dotted(full_name()), dns_type::SRV, kClassIn, false});
  send_to_group(asker, writer.finish());
  const auto answer = receive_message(asker, Clock::now() + 3s, [](const DnsMessage& m) {
    return m.id == 0x1234 && m.is_response();
  });
  close(asker);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(has_record(*answer, full_name(), dns_type::SRV, 10));
  EXPECT_TRUE(std::any_of(
      answer->additionals.begin(), answer->additionals.end(), [&](const ResourceRecord& r) {
        return r.type == dns_type::A && r.rdata == std::vector<std::uint8_t>{127, 0, 0, 1};
      }));
  // Closing stdin is the stop trigger here, since end of input must end the program.
  expect_orderly_stop([&] {
    close(child_.in);
    child_.in = -1;
  });
}

TEST_F(LoopbackPublisher, ConsoleControlSignalsStopWithGoodbye) {
  // SIGTERM must end the program with goodbyes and status 0.
  expect_orderly_stop([&] { kill(child_.pid, SIGTERM); });
}

TEST_F(LoopbackPublisher, InterruptStopsWithGoodbye) {
  expect_orderly_stop([&] { kill(child_.pid, SIGINT); });
}

TEST_F(LoopbackPublisher, HangUpStopsWithGoodbye) {
  expect_orderly_stop([&] { kill(child_.pid, SIGHUP); });
}

}  // namespace
}  // namespace tovrin::announcer
