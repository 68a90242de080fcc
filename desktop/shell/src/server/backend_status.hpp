// The server status the interface shows.
#pragma once

#include <nlohmann/json.hpp>

namespace tovrin::server {

// BackendStatus: alive, pid, error, state, cause, attempts, sinceMs, port,
// instanceId, occupant, in this order. Never fails.
nlohmann::ordered_json get_backend_status();

}  // namespace tovrin::server
