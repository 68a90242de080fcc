// The server child and the last start error, each a process-wide slot
// behind its own lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace tovrin::server {

struct BackendChildSlot {
  std::mutex lock;
  std::optional<platform::Child> child;
};
BackendChildSlot& BACKEND_CHILD();

struct LastStartErrorSlot {
  std::mutex lock;
  std::optional<std::string> error;
};
LastStartErrorSlot& LAST_START_ERROR();

std::optional<std::string> last_start_error();
void set_last_start_error(std::optional<std::string> error);

enum class ChildLiveness { Exited, NoChild, Running };

// Polls the held child without waiting.
ChildLiveness backend_child_alive();

// Lets go of a child without ending it. One that still runs is reaped by a
// detached thread when it ends, so it does not linger as a zombie.
void release_child(platform::Child child);

}  // namespace tovrin::server
