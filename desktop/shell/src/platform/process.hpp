// Child processes without a shell: argument vectors only, never a command line.
// Linux mapping of CreateProcess/taskkill (docs/platform.md): a child may be
// started as the leader of its own process group, and "ending its tree"
// signals the whole group (SIGTERM, then SIGKILL after a grace period).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::platform {

enum class Stdio { Null, Pipe, Inherit };

struct SpawnOptions {
  std::filesystem::path program;  // absolute path, or a bare name looked up in PATH
  std::vector<std::string> args;  // arguments after argv[0]
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  // Leader of its own group, so its tree can be ended. Such a child, once
  // ended, stays unreaped (a zombie) until the Child is waited for or
  // destroyed: its group id cannot be handed to anyone else meanwhile, so
  // what is left of its group can still be ended safely.
  bool new_process_group = false;
  // A session of its own (and so a group of its own, with no controlling
  // terminal), as a desktop launcher starts a program: the terminal's Ctrl+C
  // or hang-up that ends this process does not reach it. The shell never
  // ends such a child: it is not a group leader in the sense above.
  bool new_session = false;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
  // When set, the child's standard input, output or error is this descriptor
  // (a file, say) and the mode is not used; the caller keeps and closes it.
  std::optional<int> stdin_fd;
  std::optional<int> stdout_fd;
  std::optional<int> stderr_fd;
};

// Exit of a child: code when it exited, signal when a signal ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // closes the pipes; does not kill or reap

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  // Pipe ends owned by the Child (-1 when not piped). take_* hands ownership over.
  int take_stdin();
  int take_stdout();
  int take_stderr();

  // Non-blocking: the status when the child has ended (cached). A group
  // leader is not reaped here (see SpawnOptions::new_process_group).
  std::optional<ExitStatus> try_wait();
  // Blocks at most `limit`; nullopt when it still runs.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  ExitStatus wait();
  bool group_leader() const { return group_leader_; }

  // Signals only this process (SIGKILL by default).
  bool kill(int signal = 9);

 private:
  friend struct ChildAccess;
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  void reap();
  std::optional<ExitStatus> status_;
  bool reaped_ = false;
  bool group_leader_ = false;
};

struct SpawnResult {
  std::optional<Child> child;
  std::string error;   // set when child is empty: the system's error text
  int error_code = 0;  // and its errno
};

SpawnResult spawn(const SpawnOptions& options);

// Ends process `pid` and all its descendants (its group when it leads one, and
// every process whose parent chain reaches it): SIGTERM, up to `grace` for them
// to go, then SIGKILL. Returns false when nothing could be signalled.
bool kill_process_tree(pid_t pid,
                       std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
// The same for several trees at once, under one grace period.
bool kill_process_trees(const std::vector<pid_t>& roots,
                        std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
// Ends what is left of process group `pgid`: SIGTERM, up to `grace`, then
// SIGKILL. Only for a group the caller knows is its own.
bool kill_process_group(pid_t pgid,
                        std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
// Ends one process: SIGKILL, no tree.
bool kill_process(pid_t pid);
bool process_alive(pid_t pid);
// None of the kills above ever signals this process, one of its ancestors,
// or a process group one of them belongs to.
bool is_self_or_ancestor(pid_t pid);

// What the system tells about a running process, for proving who it is.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  uid_t uid = 0;                             // the owner of its /proc entry: its real user
  std::optional<std::filesystem::path> exe;  // unreadable for other users' processes
  std::vector<std::string> argv;
  std::optional<std::chrono::system_clock::time_point> started;
};
// Nothing when the process is gone or has ended (a zombie).
std::optional<ProcessInfo> inspect_process(pid_t pid);
// The value of `key` in the process's environment as it was started; nothing
// when unset or unreadable (another user's process).
std::optional<std::string> process_env_value(pid_t pid, const std::string& key);
// Every running process but this one (zombies are not running).
std::vector<pid_t> running_processes();
// Every running process but this one whose environment, as it was started,
// holds `key` with exactly `value` (only the user's own processes can).
std::vector<pid_t> processes_with_env(const std::string& key, const std::string& value);
// Ends those processes, each with its tree, under one grace period, after
// telling `before` which they are (for the log); answers them.
std::vector<pid_t> end_processes_with_env(
    const std::string& key, const std::string& value, std::chrono::milliseconds grace,
    const std::function<void(const std::vector<pid_t>&)>& before = {});

// Runs a program to its end with a time limit, collecting standard output.
// On time-out the child's tree is killed and `timed_out` is set.
struct RunOutput {
  std::optional<ExitStatus> status;
  std::string out;
  bool timed_out = false;
  std::string error;  // spawn failure text
};
RunOutput run_and_capture(const SpawnOptions& options, std::chrono::milliseconds limit);

}  // namespace tovrin::platform
