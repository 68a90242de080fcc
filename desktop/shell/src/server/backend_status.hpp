// The two server commands: the status the interface shows, and a restart.
#pragma once

#include <nlohmann/json.hpp>

namespace tovrin::server {

// BackendStatus: alive, pid, error, state, cause, attempts, sinceMs, port,
// instanceId, occupant, in this order. Never fails.
nlohmann::ordered_json get_backend_status();

// Stops the server's tree and llama-server, then starts the server again.
// Never fails.
void restart_backend();

}  // namespace tovrin::server
