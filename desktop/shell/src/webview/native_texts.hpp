// The toolkit's own words (dialog buttons, the page-failure view) in the
// language the app names, so they match the page beside them.
#pragma once

#include <functional>
#include <string>

namespace tovrin::webview {

struct NativeTexts {
  const char* ok;
  const char* cancel;
  // File chooser buttons, with the toolkit's mnemonic mark.
  const char* chooser_cancel;
  const char* chooser_open;
  const char* chooser_save;
};

// "zh-CN" and "zh-TW" have their own words; any other language gives English.
const NativeTexts& native_texts_for(const std::string& language);

// The app's language source, asked at each use; without one, English.
void set_native_language(std::function<std::string()> source);
std::string native_language();

// The session's own language, which "System default" names; without a source, English.
void set_system_language(std::function<std::string()> source);
std::string system_language();
const NativeTexts& native_texts();

}  // namespace tovrin::webview
