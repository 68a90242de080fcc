// What a window does when its web content process dies (out of memory, a
// crash): load the page the window showed again, its route included. If that
// dies again at once (the route itself may be what kills it), load the start
// page; if that dies at once too, reloading would only loop, and plain native
// text in place of the page says what happened (it needs no web process of its
// own).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tovrin::webview {

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A death within this long after the last reload counts as "at once", as
  // does one before the reloaded page had finished loading.
  static constexpr std::chrono::seconds kWindow{10};

  enum class Step { ReloadShown, ReloadStart, GiveUp };
  Step died(Clock::time_point now);
  // The app page has finished loading.
  void page_loaded() { loaded_ = true; }

 private:
  std::optional<Clock::time_point> reloaded_at_;
  bool loaded_ = true;
  Step last_ = Step::GiveUp;
};

enum class WebProcessEnd { Crashed, OutOfMemory, EndedByRequest };

// Words for the log and the plain page: why the web process ended.
std::string web_process_end_text(WebProcessEnd why);
// What the window says in place of the page once reloading has been given up,
// in the app's language ("zh-CN", "zh-TW", else English).
std::string web_process_failure_title(const std::string& language);
std::string web_process_failure_text(WebProcessEnd why, const std::string& language = "en");
std::string web_process_try_again(const std::string& language);

}  // namespace tovrin::webview
