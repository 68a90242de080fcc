#include "webview/gtk/single_instance.hpp"

#include <gtest/gtest.h>

namespace tovrin::webview::gtk {
namespace {

TEST(Handover, RoundTripsArgumentsAndFolder) {
  Handover h{{"tovrin-sync-ai", "--x", "ü"}, "/tmp/some where"};
  Handover back;
  ASSERT_TRUE(parse_handover(encode_handover(h), &back));
  EXPECT_EQ(back.args, h.args);
  EXPECT_EQ(back.cwd, h.cwd);
}

TEST(Handover, RejectsWhatIsNotOne) {
  const char* bad[] = {"", "null", "[]", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})",
                       R"({"args":[]})", R"({"cwd":"/"})", "{\"args\":[],\"cwd\":\"/\"", "\xff"};
  for (const char* text : bad) {
    Handover h;
    EXPECT_FALSE(parse_handover(text, &h)) << text;
  }
}

}  // namespace
}  // namespace tovrin::webview::gtk
