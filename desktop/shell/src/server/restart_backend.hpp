// The restart command: the server started afresh.
#pragma once

namespace tovrin::server {

// Stops the server's tree and llama-server, then starts the server again.
// Never fails.
void restart_backend();

}  // namespace tovrin::server
