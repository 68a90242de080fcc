#pragma once

#include "webview/webview.hpp"

namespace tovrin::commands {

// Selects one of the 17 commands by name, converts its arguments, runs the
// body and answers exactly once on `reply`. Returns false (and answers
// nothing) when the name is not one of them.
bool dispatch_command(webview::AppHandle& app, const webview::CommandCall& call,
                      webview::ResponderPtr reply);

}  // namespace tovrin::commands
