/*
 * Under the restart lock, ends the held child's tree and pid-file entry, stops the helpers, and
 * clears the start error. It then starts again unless QUITTING is set.
 */
#include "server/restart_backend.hpp"

#include "server/backend_child.hpp"
#include "server/process_stop.hpp"
#include "server/quit_flags.hpp"
#include "server/respawn_state.hpp"
#include "server/start_backend.hpp"

namespace tovrin::server {

void restart_backend() {
  {
    std::lock_guard restart(RESTART_LOCK());
    {
      std::lock_guard g(BACKEND_CHILD().lock);
      if (auto& child = BACKEND_CHILD().child) {
        const pid_t pid = child->pid();
        kill_child_tree(*child);
        child.reset();
        forget_server_pid_file(pid);
      }
    }
    stop_llama_server();
    end_what_carries_our_instance();
    set_last_start_error(std::nullopt);
    // A quit that began meanwhile has stopped everything; start nothing new.
    if (!QUITTING().load()) start_backend();
  }
  // Runs after the restart lock is released, and records nothing unless the child is Running.
  mark_backend_started();
}

}  // namespace tovrin::server
