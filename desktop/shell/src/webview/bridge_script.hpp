#pragma once

#include <string>

namespace tovrin::webview {

// Name of the script message handler the bridge posts to.
inline constexpr const char* kChannelName = "tovrin";

// The page bridge injected at document start into top frames only. Calls carry
// `secret`, which frames without the injected script cannot know.
std::string bridge_script(const std::string& secret);

// Script that delivers one event to the page's listeners.
std::string dispatch_event_script(const std::string& event, const std::string& payload_json);

// 32 hex characters from the system's random source.
std::string random_secret();

}  // namespace tovrin::webview
