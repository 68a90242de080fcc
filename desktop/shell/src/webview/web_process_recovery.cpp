#include "webview/web_process_recovery.hpp"

namespace tovrin::webview {

WebProcessRecovery::Step WebProcessRecovery::died(Clock::time_point now) {
  const bool at_once = reloaded_at_ && (!loaded_ || now - *reloaded_at_ < kWindow);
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
  return "it ended";
}

std::string web_process_failure_text(WebProcessEnd why) {
  return "The part of the app that draws this window stopped twice in a row (" +
         web_process_end_text(why) +
         "), so it is not started again by itself. The local server and background file sync "
         "keep running.\n\nTry again, or close this window to quit.";
}

}  // namespace tovrin::webview
