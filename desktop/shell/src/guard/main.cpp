// tovrin-sync-guard: ends what the shell's server left running when the shell
// ends without its quit (killed, crashed, its display gone without a word).
// The shell starts it before the server and holds the other end of its
// standard input for the shell's whole life; the end of that input is the
// shell's end, however it came. The server and everything it starts carry
// the shell's instance id in their environment; the guard then ends every
// such process with its tree. After an orderly quit it finds none.
//
// Usage: tovrin-sync-guard <variable>, with the value in its environment as
// TOVRIN_GUARD_INSTANCE_ID (a command line is open to every local user).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.hpp"
#include "server/server_guard.hpp"

namespace {

// As long as the shell gives its server between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds kGrace{3000};

void wait_for_end_of_input() {
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n == 0) return;
    if (n < 0 && errno != EINTR) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* value = std::getenv(tovrin::server::kGuardValueVar);
  if (argc != 2 || argv[1][0] == '\0' || !value || value[0] == '\0') {
    std::fputs("usage: TOVRIN_GUARD_INSTANCE_ID=<value> tovrin-sync-guard <variable>\n", stderr);
    return 2;
  }
  // What a terminal sends to its foreground group is meant for the shell,
  // which stops its server itself; the guard stays to see how that went.
  for (int sig : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
  const std::string key = argv[1];
  wait_for_end_of_input();
  tovrin::platform::end_processes_with_env(key, value, kGrace, [](const std::vector<pid_t>& left) {
    std::string pids;
    for (pid_t p : left) pids += (pids.empty() ? "" : ", ") + std::to_string(p);
    const std::string line =
        "[tovrin] the shell ended without stopping its server; ending " + pids + "\n";
    [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
  });
  return 0;
}
