// The quit confirmation's texts, in the current language.
#pragma once

#include <string>

namespace tovrin::server {

std::string quit_dialog_title();
std::string quit_dialog_message();

// For a given language ("en", "zh-CN", "zh-TW").
std::string quit_dialog_title_for(const std::string& language);
std::string quit_dialog_message_for(const std::string& language);

}  // namespace tovrin::server
