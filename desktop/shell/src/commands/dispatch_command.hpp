#pragma once

#include <string_view>
#include <vector>

#include "webview/webview.hpp"

namespace tovrin::commands {

// Selects one of the commands by name, converts its arguments, runs the
// body and answers exactly once on `reply`. Returns false (and answers
// nothing) when the name is not one of them.
bool dispatch_command(webview::AppHandle& app, const webview::CommandCall& call,
                      webview::ResponderPtr reply);

// The names of the dispatcher's table, in its order.
std::vector<std::string_view> command_names();

}  // namespace tovrin::commands
