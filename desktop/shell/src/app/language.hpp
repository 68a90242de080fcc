#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrin::app {

// "en", "zh-CN" or "zh-TW". "system" is the session's language (session_language()).
std::string normalize_language(const std::string& tag);

// The app's language for a tag of a language it has ("en-GB" -> "en",
// "zh-HK" -> "zh-TW"); nullopt for any other ("fr", "de-DE", "").
std::optional<std::string> app_language_of(const std::string& tag);

// gettext's order: the first of the preferred languages the app has, else "en".
std::string language_from_preferences(const std::vector<std::string>& preferred);

// Resolves the session's language from the environment the app was given and
// keeps it; call once at start, before anything sets LANGUAGE for the app.
void remember_session_language();

// The session's language as remembered at start; before that, resolved now.
std::string session_language();

// The language of config.json now, else STARTUP_LANGUAGE, else "en".
std::string current_language();

}  // namespace tovrin::app
