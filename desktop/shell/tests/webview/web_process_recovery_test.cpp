#include "webview/web_process_recovery.hpp"

#include <gtest/gtest.h>

namespace tovrin::webview {
namespace {

using namespace std::chrono_literals;
using Step = WebProcessRecovery::Step;

TEST(WebProcessRecovery, ReloadsThePageShownThenTheStartPageThenGivesUp) {
  const auto t0 = WebProcessRecovery::Clock::time_point{} + 1h;
  struct Case {
    const char* name;
    std::chrono::seconds second_death;  // after the first
    bool loaded_between;
    Step second;
  };
  const Case cases[] = {
      {"long after a reload that finished loading", 600s, true, Step::ReloadShown},
      {"just past the window, page loaded", WebProcessRecovery::kWindow, true, Step::ReloadShown},
      {"within the window though the page loaded", WebProcessRecovery::kWindow - 1s, true,
       Step::ReloadStart},
      {"before the reloaded page finished loading, however late", 600s, false, Step::ReloadStart},
  };
  for (const auto& c : cases) {
    WebProcessRecovery r;
    EXPECT_EQ(r.died(t0), Step::ReloadShown) << c.name << ": a first death reloads what it showed";
    if (c.loaded_between) r.page_loaded();
    EXPECT_EQ(r.died(t0 + c.second_death), c.second) << c.name;
  }
  // The start page dying at once too: reloading would only loop.
  for (bool loaded : {false, true}) {
    WebProcessRecovery r;
    ASSERT_EQ(r.died(t0), Step::ReloadShown);
    ASSERT_EQ(r.died(t0 + 1s), Step::ReloadStart);
    if (loaded) r.page_loaded();
    EXPECT_EQ(r.died(t0 + 2s), Step::GiveUp) << (loaded ? "loaded" : "still loading");
    EXPECT_EQ(r.died(t0 + 3s), Step::GiveUp) << "stays given up until a page loads";
  }
  // The start page that then lives past the window: the next death starts over.
  WebProcessRecovery r;
  ASSERT_EQ(r.died(t0), Step::ReloadShown);
  ASSERT_EQ(r.died(t0 + 1s), Step::ReloadStart);
  r.page_loaded();
  EXPECT_EQ(r.died(t0 + 1h), Step::ReloadShown);
}

TEST(WebProcessRecovery, AfterGivingUpASuccessfulTryAgainRecoversTheNextDeath) {
  const auto t0 = WebProcessRecovery::Clock::time_point{} + 1h;
  WebProcessRecovery r;
  ASSERT_EQ(r.died(t0), Step::ReloadShown);
  ASSERT_EQ(r.died(t0 + 1s), Step::ReloadStart);
  ASSERT_EQ(r.died(t0 + 2s), Step::GiveUp);
  r.page_loaded();  // the user's "Try again" loaded the app
  EXPECT_EQ(r.died(t0 + 1h), Step::ReloadShown);
}

TEST(WebProcessRecovery, ThePlainTextSaysWhatHappened) {
  // It comes after a death, a reload, a death, a start page and a death (or a failed
  // "Try again"): never "twice", which undercounts what the user just watched.
  for (const char* language : {"en", "zh-CN", "zh-TW"}) {
    const std::string text = web_process_failure_text(WebProcessEnd::Crashed, language);
    for (const char* wrong : {"twice", "两次", "兩次"}) {
      EXPECT_EQ(text.find(wrong), std::string::npos) << language;
    }
  }
  EXPECT_NE(
      web_process_failure_text(WebProcessEnd::Crashed, "en").find("each time it was restarted"),
      std::string::npos);
  EXPECT_NE(web_process_failure_text(WebProcessEnd::OutOfMemory).find("(it ran out of memory)"),
            std::string::npos);
  EXPECT_NE(web_process_failure_text(WebProcessEnd::Crashed).find("(it crashed)"),
            std::string::npos);
}

}  // namespace
}  // namespace tovrin::webview
