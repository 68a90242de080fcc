#pragma once

#include <string>

namespace tovrin::app {

// "en", "zh-CN" or "zh-TW". "system" asks the platform for the preferred UI
// languages and normalises the first one.
std::string normalize_language(const std::string& tag);

// The language of config.json now, else STARTUP_LANGUAGE, else "en".
std::string current_language();

}  // namespace tovrin::app
