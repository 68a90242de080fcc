#pragma once

#include <string>

namespace tovrin::webview {

// Name of the script message handler the bridge posts to.
inline constexpr const char* kChannelName = "tovrin";

// The page bridge injected at document start into the top frame of pages of
// `app_origin` only. Calls carry `secret` (new for every page load), which
// frames without the injected script cannot know and page script cannot read:
// it lives in the script's closure and only ever meets string concatenation,
// never a function the page could have replaced. `language` ("en", "zh-CN",
// "zh-TW") is the shell's own now (the stored choice, else the session's): the
// page starts from it when the user has not chosen, so the page and the shell's
// own windows agree. `system_language` is the session's, which "System default"
// names and applies, whatever was chosen.
std::string bridge_script(const std::string& secret, const std::string& app_origin,
                          const std::string& language, const std::string& system_language);

// Script that delivers one event to the page's listeners.
std::string dispatch_event_script(const std::string& event, const std::string& payload_json);

// 32 hex characters from the system's random source.
std::string random_secret();

}  // namespace tovrin::webview
