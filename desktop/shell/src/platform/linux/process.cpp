/*
 * Starts programs with posix_spawn, with optional pipes, a rebuilt environment and their own
 * process group or session, and wraps each one in a Child that waits for and reaps it. It also
 * reads /proc to inspect processes, find them by an environment entry and end whole trees or
 * groups. kill_process, kill_process_trees and kill_process_group first build a Protected set from
 * this process's ancestry and never signal those pids or groups. Tree ending stops the tree with
 * SIGSTOP and collects it again; end_processes then sends SIGTERM and SIGCONT, waits with growing
 * sleeps and finishes with SIGKILL. run_and_capture combines spawning, reading stdout and ending
 * the tree on a time-out.
 */
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "platform/locale.hpp"
#include "platform/os_error.hpp"

// The current process environment; build_environment copies from it for children.
extern char** environ;

namespace tovrin::platform {

// Fills a Child's members directly; spawn is its one user here.
struct ChildAccess {
  static Child make(pid_t pid, int in, int out, int err, bool leader) {
    Child c;
    c.pid_ = pid;
    c.stdin_ = in;
    c.stdout_ = out;
    c.stderr_ = err;
    c.group_leader_ = leader;
    return c;
  }
};

namespace {

// Resetting to -1 lets a later call, such as from the destructor, pass over an already closed
// descriptor.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A status that is neither an exit nor a signal death leaves the default ExitStatus.
ExitStatus decode(int wstatus) {
  ExitStatus s;
  if (WIFEXITED(wstatus)) s.code = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) s.signal = WTERMSIG(wstatus);
  return s;
}

// Resolves a bare program name against PATH before fork, so the child only
// has to call execve.
std::optional<std::filesystem::path> resolve_program(const std::filesystem::path& program) {
  // Resolved here so the child side of posix_spawn gets an exact path.
  const std::string name = program.string();
  if (name.empty()) return std::nullopt;
  // A name with a slash is used as given, as execvp does; only bare names are searched.
  if (name.find('/') != std::string::npos) return program;
  const char* path_env = std::getenv("PATH");
  // Without PATH, a fixed default list is searched.
  std::string path = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // An empty PATH entry means the current folder, so PATH=:/bin searches "." first.
    if (dir.empty()) dir = ".";
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      std::error_code ec;
      // Executable directories are skipped, because X_OK on a folder only means it can be entered.
      if (!std::filesystem::is_directory(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

// Copies environ minus every key that is being set, then appends the wanted pairs, so no key
// appears twice.
std::vector<std::string> build_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  // The app's own LANGUAGE is for its windows; a started program gets the session's.
  auto wanted = extra;
  const InheritedLanguage language = inherited_language();
  const bool given = std::any_of(extra.begin(), extra.end(),
                                 [](const auto& kv) { return kv.first == "LANGUAGE"; });
  // Example: the session had LANGUAGE=de and the app set it to en, so the child gets LANGUAGE=de.
  // If the session had none, the dropped check below just removes the key.
  if (language.changed && !given && language.value)
    wanted.emplace_back("LANGUAGE", *language.value);
  const auto dropped = [&](const std::string& key) {
    if (language.changed && key == "LANGUAGE") return true;
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const auto& kv) { return kv.first == key; });
  };
  std::vector<std::string> out;
  // environ may be null when the environment is empty, hence the first test.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    // An entry without '=' uses the whole string as its key, because find returns npos and substr
    // then takes everything.
    if (!dropped(entry.substr(0, entry.find('=')))) out.push_back(std::move(entry));
  }
  for (const auto& [k, v] : wanted) out.push_back(k + "=" + v);
  return out;
}

// Reads /proc/<pid>/stat: state, parent and process group.
struct ProcStat {
  // '?' remains when parsing fails before the state field.
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
  // Stays 0 if the line ends before field 22.
  unsigned long long start_ticks = 0;  // since boot
};

// Only the first line is parsed; a process that has already vanished gives nullopt.
std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  // The command name sits in parentheses and may itself hold ") ".
  const auto close = line.rfind(')');
  // The last ')' is taken, so a command like "a) b" is skipped whole. The state begins two
  // characters later, after ") ".
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  ProcStat s;
  long ppid = 0, pgrp = 0;
  if (!(rest >> s.state >> ppid >> pgrp)) return std::nullopt;
  s.ppid = static_cast<pid_t>(ppid);
  s.pgrp = static_cast<pid_t>(pgrp);
  // Fields 6 to 21, then the start time (field 22).
  std::string skip;
  // Fields 6 to 21 are 16 tokens; if the line ends early the loop stops and start_ticks stays 0.
  for (int i = 6; i <= 21 && rest >> skip; ++i) {
  }
  rest >> s.start_ticks;
  return s;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// This process and its ancestors up to init, and the groups they are in.
struct Protected {
  // This process and each ancestor the walk reached.
  std::set<pid_t> pids;
  // The groups of those processes, including our own.
  std::set<pid_t> groups;
};

Protected protected_processes() {
  Protected p;
  pid_t pid = ::getpid();
  p.groups.insert(::getpgrp());
  // The insert check and the depth cap stop the walk on a cycle or an absurdly deep chain. A
  // parent of 0, above init, ends it.
  for (int depth = 0; pid > 0 && depth < 4096 && p.pids.insert(pid).second; ++depth) {
    const auto st = read_stat(pid);
    if (!st) break;
    p.groups.insert(st->pgrp);
    pid = st->ppid;
  }
  return p;
}

struct ProcEntry {
  pid_t pid;
  ProcStat stat;
};

std::vector<ProcEntry> list_processes() {
  std::vector<ProcEntry> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* ent = ::readdir(dir)) {
    char* end = nullptr;
    const long v = std::strtol(ent->d_name, &end, 10);
    // Only names that are all digits and positive are process folders, so "self", "cpuinfo" and
    // the like are skipped.
    if (end == ent->d_name || *end != '\0' || v <= 0) continue;
    // A process that exits between readdir and the read is left out.
    if (auto s = read_stat(static_cast<pid_t>(v))) out.push_back({static_cast<pid_t>(v), *s});
  }
  ::closedir(dir);
  return out;
}

// The root, every process in its group when it leads one, and every process
// whose parent chain reaches one of those.
std::set<pid_t> collect_tree(pid_t root, const Protected& spared) {
  // The passes repeat until one adds nothing, because /proc order need not put a parent before its
  // children. Example: with root 100, child 101 and grandchild 102 listed before 101, the second
  // pass adds 102. Spared pids are never added, so nothing is reached through them.
  const auto procs = list_processes();
  std::set<pid_t> tree{root};
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& p : procs) {
      if (tree.count(p.pid) != 0 || spared.pids.count(p.pid) != 0) continue;
      if (tree.count(p.stat.ppid) != 0 || p.stat.pgrp == root) {
        tree.insert(p.pid);
        grew = true;
      }
    }
  }
  return tree;
}

// Signal 0 only probes; EPERM means the group exists but belongs to another user.
bool group_exists(pid_t pgid) { return ::kill(-pgid, 0) == 0 || errno == EPERM; }

bool any_alive(const std::set<pid_t>& pids, const std::set<pid_t>& groups) {
  for (pid_t p : pids) {
    if (process_alive(p)) return true;
  }
  bool any_group = false;
  // Only positive ids are probed, because kill with -0 would address our own group.
  for (pid_t g : groups) any_group = any_group || (g > 0 && group_exists(g));
  if (any_group) {
    // A group whose members are all zombies is gone for our purposes.
    for (const auto& p : list_processes()) {
      if (groups.count(p.stat.pgrp) != 0 && p.stat.state != 'Z') return true;
    }
  }
  return false;
}

// Never our own group or an ancestor's: a stale pid must not take the shell
// or the session it runs in down with it.
void signal_tree(const std::set<pid_t>& pids, const std::set<pid_t>& groups, int sig,
                 const Protected& spared, bool& any) {
  for (pid_t group : groups) {
    // kill(-group) signals every member of the group. A spared group is skipped, even when it is
    // the one the root leads.
    if (group > 0 && spared.groups.count(group) == 0 && ::kill(-group, sig) == 0) any = true;
  }
  for (pid_t p : pids) {
    if (spared.pids.count(p) == 0 && ::kill(p, sig) == 0) any = true;
  }
}

// SIGTERM, up to `grace` for them to go, then SIGKILL and a short wait for
// the kernel's tear-down.
bool end_processes(const std::set<pid_t>& tree, const std::set<pid_t>& groups,
                   std::chrono::milliseconds grace, const Protected& spared) {
  bool any = false;
  signal_tree(tree, groups, SIGTERM, spared, any);
  // SIGCONT follows SIGTERM so that processes halted by the SIGSTOP in kill_process_trees can wake
  // and act on it.
  signal_tree(tree, groups, SIGCONT, spared, any);
  // Nothing could be signalled, so there is nothing to wait for.
  if (!any) return false;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  auto step = std::chrono::milliseconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!any_alive(tree, groups)) return true;
    std::this_thread::sleep_for(step);
    // The looks are 1, 2, 4, 8 and 16 ms apart, then 25 ms each.
    step = std::min(step * 2, std::chrono::milliseconds(25));
  }
  bool killed = false;
  signal_tree(tree, groups, SIGKILL, spared, killed);
  // SIGKILL cannot be caught; this only covers the kernel's tear-down.
  const auto kill_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (any_alive(tree, groups) && std::chrono::steady_clock::now() < kill_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // True once signals were sent, even if something outlived the second wait.
  return true;
}

}  // namespace

// The moved-from Child gets pid -1 and no descriptors, so its destructor neither reaps nor closes
// anything.
Child::Child(Child&& o) noexcept
    : pid_(o.pid_),
      stdin_(o.stdin_),
      stdout_(o.stdout_),
      stderr_(o.stderr_),
      status_(o.status_),
      reaped_(o.reaped_),
      group_leader_(o.group_leader_) {
  o.pid_ = -1;
  o.stdin_ = o.stdout_ = o.stderr_ = -1;
  o.status_.reset();
}

// This Child's descriptors are closed, and its child is reaped only if its end was already seen,
// before the other's state is taken over.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fd(stdin_);
    close_fd(stdout_);
    close_fd(stderr_);
    reap();
    pid_ = o.pid_;
    stdin_ = o.stdin_;
    stdout_ = o.stdout_;
    stderr_ = o.stderr_;
    status_ = o.status_;
    reaped_ = o.reaped_;
    group_leader_ = o.group_leader_;
    o.pid_ = -1;
    o.stdin_ = o.stdout_ = o.stderr_ = -1;
    o.status_.reset();
  }
  return *this;
}

// reap collects only a child whose end was already seen; a running child is left running and
// unreaped.
Child::~Child() {
  reap();
  close_fd(stdin_);
  close_fd(stdout_);
  close_fd(stderr_);
}

// Ownership of the descriptor passes to the caller, and this Child will no longer close it.
int Child::take_stdin() { return std::exchange(stdin_, -1); }
int Child::take_stdout() { return std::exchange(stdout_, -1); }
int Child::take_stderr() { return std::exchange(stderr_, -1); }

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  siginfo_t info{};
  int r;
  // A group leader stays a zombie so its group id stays ours (see the header).
  const int flags = WEXITED | WNOHANG | (group_leader_ ? WNOWAIT : 0);
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, flags);
  } while (r < 0 && errno == EINTR);
  if (r == 0 && info.si_pid == pid_) {
    ExitStatus s;
    // For a signal death, si_status holds the signal number.
    if (info.si_code == CLD_EXITED) {
      s.code = info.si_status;
    } else {
      s.signal = info.si_status;
    }
    status_ = s;
    reaped_ = !group_leader_;
  } else if (r < 0 && errno == ECHILD) {
    // Reaped elsewhere (or never ours): it has ended, the code is unknown.
    status_ = ExitStatus{};
    reaped_ = true;
  }
  return status_;
}

// Runs only once the end is known, so WNOHANG does not miss the child.
void Child::reap() {
  if (pid_ <= 0 || !status_ || reaped_) return;
  int ws = 0;
  while (::waitpid(pid_, &ws, WNOHANG) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

// Returns nullopt when the limit passes first; a zero limit is a single look.
std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (auto s = try_wait()) return s;
#ifdef SYS_pidfd_open
  // Woken by the exit itself, not by the next look: start-up waits on short
  // programs. The pid stays ours until it is reaped, so the descriptor names our child.
  if (const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); pidfd >= 0) {
    std::optional<ExitStatus> s;
    for (;;) {
      if ((s = try_wait())) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      pollfd ready{pidfd, POLLIN, 0};
      // Rounded up so that 0.4 ms left still polls for 1 ms rather than spinning at 0. Capped at
      // 60 s so it fits poll's int timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000))) < 0 &&
          errno != EINTR) {
        break;  // fall back to looking in steps
      }
    }
    ::close(pidfd);
    // A poll error with time still left falls through to the stepping loop below.
    if (s || std::chrono::steady_clock::now() >= deadline) return s;
  }
#endif
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (auto s = try_wait()) return s;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    // The steps double from 1 ms up to 20 ms.
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
}

// Blocks until the child ends. A status already seen is returned at once, after the zombie has
// been collected.
ExitStatus Child::wait() {
  reap();
  if (status_) return *status_;
  if (pid_ <= 0) return ExitStatus{};
  int ws = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &ws, 0);
  } while (r < 0 && errno == EINTR);
  // A failed waitpid, such as with ECHILD, yields an empty status.
  status_ = r == pid_ ? decode(ws) : ExitStatus{};
  reaped_ = true;
  return *status_;
}

bool Child::kill(int signal) {
  // A child whose end has already been seen is not signalled, and false is returned.
  if (pid_ <= 0 || try_wait()) return false;
  return ::kill(pid_, signal) == 0;
}

SpawnResult spawn(const SpawnOptions& options) {
  SpawnResult result;
  // A name that cannot be found reports ENOENT without spawning anything.
  const auto program = resolve_program(options.program);
  if (!program) {
    result.error = os_error_text(ENOENT);
    result.error_code = ENOENT;
    return result;
  }

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed in a threaded process.
  std::vector<std::string> argv_store;
  // argv[0] is the program as it was given, not the resolved path.
  argv_store.push_back(options.program.string());
  for (const auto& a : options.args) argv_store.push_back(a);
  std::vector<char*> argv;
  // These pointers point into argv_store and env_store, which must outlive the posix_spawn call.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_store = build_environment(options.env);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string prog = program->string();
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();

  // The pipes are O_CLOEXEC so the parent's ends vanish in the child; dup2 onto 0 to 2 clears that
  // flag on the copies.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // An explicit descriptor takes precedence over the mode, and only Pipe needs a pipe.
  if ((!options.stdin_fd && options.stdin_mode == Stdio::Pipe &&
       ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (!options.stdout_fd && options.stdout_mode == Stdio::Pipe &&
       ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (!options.stderr_fd && options.stderr_mode == Stdio::Pipe &&
       ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    result.error_code = errno;
    result.error = os_error_text(result.error_code);
    close_all();
    return result;
  }

  // posix_spawn instead of fork: nothing of this threaded process (locks held
  // by other threads, sanitizer state) is touched between clone and exec, and
  // an exec failure comes back as its errno.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  auto wire = [&](Stdio mode, int pipe_end, int target, int open_flags) {
    // Any other mode adds no action, so the child inherits this process's descriptor.
    if (mode == Stdio::Pipe) posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
    if (mode == Stdio::Null)
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", open_flags, 0);
  };
  if (options.stdin_fd) {
    posix_spawn_file_actions_adddup2(&actions, *options.stdin_fd, 0);
  } else {
    wire(options.stdin_mode, in_pipe[0], 0, O_RDONLY);
  }
  if (options.stdout_fd) {
    posix_spawn_file_actions_adddup2(&actions, *options.stdout_fd, 1);
  } else {
    wire(options.stdout_mode, out_pipe[1], 1, O_WRONLY);
  }
  if (options.stderr_fd) {
    posix_spawn_file_actions_adddup2(&actions, *options.stderr_fd, 2);
  } else {
    wire(options.stderr_mode, err_pipe[1], 2, O_WRONLY);
  }
  // Descriptors other threads opened without O_CLOEXEC must not leak.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The child starts with no blocked signals and with these six reset to their defaults, whatever
  // this process blocks or ignores.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A new session also makes a new group; new_session takes precedence when both are set.
  if (options.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes the child's ends so that a read on stdout sees end of file once the child
  // closes its end.
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    result.error = os_error_text(rc);
    result.error_code = rc;
    close_all();
    return result;
  }
  result.child =
      ChildAccess::make(pid, in_pipe[1], out_pipe[0], err_pipe[0], options.new_process_group);
  return result;
}

// Signal 0 only probes, and EPERM still means the process exists. Zombies and dead entries count
// as gone.
bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  auto s = read_stat(pid);
  if (!s) return false;
  return s->state != 'Z' && s->state != 'X';
}

bool is_self_or_ancestor(pid_t pid) { return protected_processes().pids.count(pid) != 0; }

bool kill_process(pid_t pid) {
  if (pid <= 0) return false;
  const auto spared = protected_processes();
  // A pid equal to a spared group id is refused too, because it leads the shell's group or an
  // ancestor's.
  if (spared.pids.count(pid) != 0 || spared.groups.count(pid) != 0) return false;
  return ::kill(pid, SIGKILL) == 0;
}

bool kill_process_tree(pid_t pid, std::chrono::milliseconds grace) {
  return kill_process_trees({pid}, grace);
}

bool kill_process_trees(const std::vector<pid_t>& roots, std::chrono::milliseconds grace) {
  const auto spared = protected_processes();
  std::vector<pid_t> targets;
  std::set<pid_t> groups;
  for (pid_t pid : roots) {
    if (pid <= 0 || spared.pids.count(pid) != 0 || spared.groups.count(pid) != 0) continue;
    targets.push_back(pid);
    auto st = read_stat(pid);
    // The root's group is ended as a whole when the root leads it or a group with that id exists.
    if (((st && st->pgrp == pid) || group_exists(pid)) && spared.groups.count(pid) == 0) {
      groups.insert(pid);
    }
  }
  if (targets.empty()) return false;
  // Stop the trees first so no member forks new children while we look.
  std::set<pid_t> tree;
  for (pid_t pid : targets) tree.merge(collect_tree(pid, spared));
  bool any = false;
  signal_tree(tree, groups, SIGSTOP, spared, any);
  // Collected again after the stop, to catch children forked between the first look and SIGSTOP.
  for (pid_t pid : targets) tree.merge(collect_tree(pid, spared));
  // True if either the SIGSTOP or end_processes reached anything.
  return end_processes(tree, groups, grace, spared) || any;
}

bool kill_process_group(pid_t pgid, std::chrono::milliseconds grace) {
  if (pgid <= 0 || !group_exists(pgid)) return false;
  const auto spared = protected_processes();
  if (spared.groups.count(pgid) != 0) return false;
  // No pids are given, so only kill(-pgid) is sent and any_alive watches the group's members.
  return end_processes({}, {pgid}, grace, spared);
}

std::optional<ProcessInfo> inspect_process(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto st = read_stat(pid);
  // Zombie and dead processes are reported as gone.
  if (!st || st->state == 'Z' || st->state == 'X') return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.ppid = st->ppid;
  info.pgid = st->pgrp;
  const std::string base = "/proc/" + std::to_string(pid);
  struct stat owner {};
  // The owner of the /proc/<pid> folder is the process's user.
  if (::stat(base.c_str(), &owner) != 0) return std::nullopt;
  info.uid = owner.st_uid;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink(base + "/exe", ec);
  if (!ec) info.exe = exe;
  const std::string cmdline = read_whole(base + "/cmdline");
  // cmdline holds NUL-separated arguments; a trailing NUL ends the loop without adding an empty
  // argument.
  for (size_t at = 0; at < cmdline.size();) {
    const auto end = cmdline.find('\0', at);
    info.argv.push_back(
        cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Start time: boot time (whole seconds) plus the ticks since boot.
  std::ifstream stat("/proc/stat");
  std::string key;
  long long boot = -1;
  // Scans /proc/stat for the btime key, skipping the rest of every other line.
  while (stat >> key) {
    if (key == "btime") {
      stat >> boot;
      break;
    }
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (boot >= 0 && ticks > 0) {
    const auto since_boot = std::chrono::milliseconds(
        static_cast<long long>(st->start_ticks * 1000ULL / static_cast<unsigned long long>(ticks)));
    info.started = std::chrono::system_clock::time_point(std::chrono::seconds(boot)) + since_boot;
  }
  return info;
}

std::optional<std::string> process_env_value(pid_t pid, const std::string& key) {
  if (pid <= 0) return std::nullopt;
  // An unreadable environ reads as empty, which gives nullopt.
  const std::string env = read_whole("/proc/" + std::to_string(pid) + "/environ");
  const std::string prefix = key + "=";
  for (size_t at = 0; at < env.size();) {
    auto end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    // The '=' in the prefix keeps a key such as LANG from matching LANGUAGE.
    if (env.compare(at, prefix.size(), prefix) == 0) {
      return env.substr(at + prefix.size(), end - at - prefix.size());
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::vector<pid_t> running_processes() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  for (const auto& p : list_processes()) {
    // This process, zombies and dead entries are left out.
    if (p.pid != self && p.stat.state != 'Z' && p.stat.state != 'X') out.push_back(p.pid);
  }
  return out;
}

std::vector<pid_t> processes_with_env(const std::string& key, const std::string& value) {
  std::vector<pid_t> out;
  for (pid_t pid : running_processes()) {
    // A process whose value cannot be read gives nullopt, which never equals value.
    if (process_env_value(pid, key) == value) out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> end_processes_with_env(
    const std::string& key, const std::string& value, std::chrono::milliseconds grace,
    const std::function<void(const std::vector<pid_t>&)>& before) {
  auto found = processes_with_env(key, value);
  if (found.empty()) return found;
  // before sees the pids before any signal is sent. The list is returned whether or not ending the
  // trees succeeded.
  if (before) before(found);
  kill_process_trees(found, grace);
  return found;
}

RunOutput run_and_capture(const SpawnOptions& options, std::chrono::milliseconds limit) {
  RunOutput out;
  SpawnOptions opts = options;
  // stdout is piped for capture whatever mode the caller set.
  opts.stdout_mode = Stdio::Pipe;
  opts.new_process_group = true;  // so a time-out can end the whole tree
  auto spawned = spawn(opts);
  if (!spawned.child) {
    out.error = spawned.error;
    return out;
  }
  Child& child = *spawned.child;
  int fd = child.take_stdout();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[8192];
  while (fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      out.timed_out = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Polls in slices of at most 1 s so the deadline is checked again; a zero result just loops.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error ends reading, though the child may still be running.
    if (n <= 0) break;
    out.out.append(buf, static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!out.timed_out) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The rest of the time is allowed for the exit, and nullopt counts as a time-out.
    out.status = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (!out.status) out.timed_out = true;
  }
  if (out.timed_out) {
    // With a grace of 0, SIGKILL follows SIGTERM at once, and wait then blocks until the child is
    // collected.
    kill_process_tree(child.pid(), std::chrono::milliseconds(0));
    out.status = child.wait();
  }
  return out;
}

}  // namespace tovrin::platform
