// Proof that a pid read from a file in the data folder still names a process
// this shell may signal. Pids are reused (after a reboot, or simply later),
// and the files are plain text anyone of the user's programs can write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::server {

enum class OwnedKind { Server, LlamaServer };

struct OwnershipProof {
  bool ours = false;
  std::string refusal;  // why not, for the log
};

// Ours means: not this shell, nor one of its ancestors or their groups; the
// program is our resources' server (or a llama-server); and it carries this
// shell's TOVRIN_INSTANCE_ID, or descends from a process that does and had
// started by the time the file was written (wall-clock steps can skew that
// comparison, so it is used only where the id alone proves nothing).
OwnershipProof prove_ours(pid_t pid, OwnedKind kind,
                          std::optional<std::chrono::system_clock::time_point> file_written);

// Left by an earlier run of this installation for this data folder: a
// process of this user, not this shell nor one of its ancestors; our server
// program or a llama-server; TOVRIN_APP_SUPPORT equal to `app_support`; and a
// TOVRIN_INSTANCE_ID that is not ours and names a shell process that no
// longer runs our program (the id ends in that shell's pid, in hex). Answers
// that instance id, or nothing, with the refusal in `why` when given.
std::optional<std::string> left_by_earlier_run(pid_t pid, const std::filesystem::path& app_support,
                                               std::string* why = nullptr);

// The shell's pid that an instance id names; nothing when it names none.
std::optional<pid_t> shell_pid_of_instance(const std::string& instance);

}  // namespace tovrin::server
