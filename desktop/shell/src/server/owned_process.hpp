// Proof that a pid read from a file in the data folder still names a process
// this shell may signal. Pids are reused (after a reboot, or simply later),
// and the files are plain text anyone of the user's programs can write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace tovrin::server {

enum class OwnedKind { Server, LlamaServer };

struct OwnershipProof {
  bool ours = false;
  std::string refusal;  // why not, for the log
};

// Ours means: not this shell, nor one of its ancestors or their groups; the
// program is our resources' server (or a llama-server); it carries this
// shell's TOVRIN_INSTANCE_ID, or descends from a process that does; and it
// had started by the time the file was written.
OwnershipProof prove_ours(pid_t pid, OwnedKind kind,
                          std::optional<std::chrono::system_clock::time_point> file_written);

}  // namespace tovrin::server
