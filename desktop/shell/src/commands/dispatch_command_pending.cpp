// Temporary dispatcher until the commands area lands: knows only the port.
#include "commands/dispatch_command.hpp"

namespace tovrin::commands {

bool dispatch_command(webview::AppHandle&, const webview::CommandCall& call,
                      webview::ResponderPtr reply) {
  if (call.name == "get_backend_port") {
    reply->resolve(7826);
    return true;
  }
  return false;
}

}  // namespace tovrin::commands
