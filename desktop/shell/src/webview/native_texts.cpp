/*
 * Picks the toolkit's fixed words from a language that a callback names, asked again on every call
 * rather than cached. The app's language and the session's language each have their own
 * mutex-guarded callback, and either can be replaced at any time. A source with no callback
 * answers "en", which `native_texts_for` maps to English.
 */
#include "webview/native_texts.hpp"

#include <mutex>

namespace tovrin::webview {
namespace {

constexpr NativeTexts kEnglish{"OK", "Cancel", "_Cancel", "_Open", "_Save"};
constexpr NativeTexts kSimplified{"确定", "取消", "取消(_C)", "打开(_O)", "保存(_S)"};
constexpr NativeTexts kTraditional{"確定", "取消", "取消(_C)", "開啟(_O)", "儲存(_S)"};

struct Source {
  std::mutex lock;
  std::function<std::string()> get;
};

Source& source() {
  static Source s;
  return s;
}

Source& system_source() {
  static Source s;
  return s;
}

// The callback is copied under the lock and called after the lock is released. A slow callback
// therefore never blocks a setter, and a callback that itself calls `set_native_language` cannot
// deadlock on the same mutex.
std::string ask(Source& from) {
  std::function<std::string()> get;
  {
    std::lock_guard g(from.lock);
    get = from.get;
  }
  return get ? get() : "en";
}

}  // namespace

// Only exact tags match, so "zh", "zh-Hans" or "zh_CN" all give English.
const NativeTexts& native_texts_for(const std::string& language) {
  if (language == "zh-CN") return kSimplified;
  if (language == "zh-TW") return kTraditional;
  return kEnglish;
}

void set_native_language(std::function<std::string()> get) {
  std::lock_guard g(source().lock);
  source().get = std::move(get);
}

std::string native_language() { return ask(source()); }

void set_system_language(std::function<std::string()> get) {
  std::lock_guard g(system_source().lock);
  system_source().get = std::move(get);
}

std::string system_language() { return ask(system_source()); }

const NativeTexts& native_texts() { return native_texts_for(native_language()); }

}  // namespace tovrin::webview
