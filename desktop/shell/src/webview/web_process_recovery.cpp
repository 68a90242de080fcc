/*
 * On each web-process death, picks one of three steps from when the last reload happened and
 * whether its page finished loading. Also builds the replacement page's words in zh-CN, zh-TW or
 * English.
 */
#include "webview/web_process_recovery.hpp"

namespace tovrin::webview {

WebProcessRecovery::Step WebProcessRecovery::died(Clock::time_point now) {
  // Trace with no `page_loaded` calls. A death at 0s has no earlier reload, so it returns
  // ReloadShown and sets `loaded_` to false. A death at 3s is at once after ReloadShown, so it
  // returns ReloadStart. A death at 5s is at once after ReloadStart, so it returns GiveUp.
  const bool at_once = reloaded_at_ && (!loaded_ || now - *reloaded_at_ < kWindow);
  // GiveUp leaves `reloaded_at_` and `loaded_` as they were, so later deaths within the window
  // keep giving GiveUp.
  if (at_once && last_ != Step::ReloadShown) return last_ = Step::GiveUp;
  reloaded_at_ = now;
  loaded_ = false;
  return last_ = at_once ? Step::ReloadStart : Step::ReloadShown;
}

std::string web_process_end_text(WebProcessEnd why) {
  switch (why) {
    case WebProcessEnd::Crashed:
      return "it crashed";
    case WebProcessEnd::OutOfMemory:
      return "it ran out of memory";
    case WebProcessEnd::EndedByRequest:
      return "it was ended";
  }
  // Reached only by a value outside the three enumerators.
  return "it ended";
}

namespace {

// Any value other than Crashed or OutOfMemory gets the "ended" words here.
std::string end_words(WebProcessEnd why, const std::string& language) {
  if (language == "zh-CN") {
    return why == WebProcessEnd::Crashed       ? "它崩溃了"
           : why == WebProcessEnd::OutOfMemory ? "它内存不足"
                                               : "它被结束了";
  }
  if (language == "zh-TW") {
    return why == WebProcessEnd::Crashed       ? "它當機了"
           : why == WebProcessEnd::OutOfMemory ? "它記憶體不足"
                                               : "它被結束了";
  }
  return web_process_end_text(why);
}

}  // namespace

std::string web_process_failure_title(const std::string& language) {
  if (language == "zh-CN") return "Tovrin Sync AI 无法显示其窗口";
  if (language == "zh-TW") return "Tovrin Sync AI 無法顯示其視窗";
  return "Tovrin Sync AI cannot show its window";
}

std::string web_process_failure_text(WebProcessEnd why, const std::string& language) {
  if (language == "zh-CN") {
    return "应用中绘制此窗口的部分每次重新启动后都随即再次停止（" + end_words(why, language) +
           "），因此不会再自动启动。本地服务器和后台文件同步仍在运行。\n\n"
           "请重试，或关闭此窗口以退出。";
  }
  if (language == "zh-TW") {
    return "應用程式中繪製此視窗的部分每次重新啟動後都隨即再次停止（" + end_words(why, language) +
           "），因此不會再自動啟動。本機伺服器和背景檔案同步仍在執行。\n\n"
           "請重試，或關閉此視窗以結束。";
  }
  return "The part of the app that draws this window stopped again each time it was restarted (" +
         web_process_end_text(why) +
         "), so it is not started again by itself. The local server and background file sync "
         "keep running.\n\nTry again, or close this window to quit.";
}

std::string web_process_try_again(const std::string& language) {
  if (language == "zh-CN") return "重试";
  if (language == "zh-TW") return "重試";
  return "Try again";
}

}  // namespace tovrin::webview
