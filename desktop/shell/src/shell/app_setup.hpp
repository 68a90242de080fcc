// The app's set-up: the builder and its event loop, the start-up closure,
// and the main window a second start hands over to.
#pragma once

#include "webview/webview.hpp"

namespace tovrin::shell {

// Builds the application and runs its event loop; ends the process.
[[noreturn]] void run(int argc, char** argv);

// The start-up closure: runs once, on the loop thread, before other events.
void setup_app(webview::AppHandlePtr app);

// A later start of the program handed over: bring window "main" back.
void on_second_instance(webview::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// The window labelled "main" exists.
bool main_window(webview::AppHandle& app);

// Registers the host operations the page may call (once the capability grants them).
void register_host_operations(webview::Builder& builder);

}  // namespace tovrin::shell
