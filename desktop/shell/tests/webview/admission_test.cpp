/*
 * Checks the web view's gatekeeping. origin_of reduces a URL to scheme, host and port. admit
 * decides whether a call from a given window and page may run. judge_navigation decides whether a
 * URL loads, opens outside or is refused, and bridge_script builds the injected script. admit is
 * tested through a table whose case names appear in failure output, with the app origin fixed and
 * a capability for the main window.
 */
#include "webview/admission.hpp"

#include <gtest/gtest.h>

#include "webview/bridge_script.hpp"

namespace tovrin::webview {
namespace {

const std::string kOrigin = "tovrin://localhost";

// Grants three host operations to the main window only. Calls without the host: prefix are not
// checked against it, as the other_window_command case shows.
Capability main_capability() {
  Capability c;
  c.windows = {"main"};
  c.operations = {"dialog:message", "window:is_focused", "path:join"};
  return c;
}

// Scheme letters are lowercased. The host's case is kept for the app's own scheme but lowered for
// http and wss, and the default port 80 is dropped. User info, a port with letters, an unclosed
// IPv6 bracket or a missing authority give an empty origin.
TEST(OriginOf, TakesSchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"tovrin://localhost/index.html", "tovrin://localhost"},
      {"tovrin://localhost", "tovrin://localhost"},
      // The scheme's case never counts; the host's counts where WebKit keeps it.
      {"TOVRIN://localhost/settings?tab=x#y", "tovrin://localhost"},
      {"TOVRIN://LocalHost/settings?tab=x#y", "tovrin://LocalHost"},
      {"tovrin://LOCALHOST/", "tovrin://LOCALHOST"},
      {"HTTP://LocalHost:5173/", "http://localhost:5173"},
      {"wss://EXAMPLE.org/", "wss://example.org"},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
      {"http://example.com:80/a", "http://example.com"},
      {"https://[::1]:8443/x", "https://[::1]:8443"},
      // Hostile or authority-less forms have no origin.
      {"tovrin://user@localhost/", ""},
      {"tovrin://localhost.evil.com@evil.com/", ""},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"", ""},
      {"://localhost", ""},
      {"http://host:12ab/", ""},
      {"http://[::1/", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(origin_of(url), want) << url;
}

// The source holds, in order, the window label, the page URL and whether the call came from the
// top frame.
struct AdmissionCase {
  const char* name;
  CallSource source;
  std::string call;
  Admission want;
};

// Cases print by name, not as raw bytes.
inline void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name; }

class AdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

// The order shows in the cases. A foreign origin wins even for a granted operation. The frame
// check comes next. Only host: operations then meet the window and operation grant.
TEST_P(AdmissionTest, ChecksOriginThenFrameThenGrant) {
  const auto& c = GetParam();
  EXPECT_EQ(admit(c.source, kOrigin, main_capability(), c.call), c.want);
}

// origin_of keeps the host's case for this scheme, so LOCALHOST or LocalHost differs from the app
// origin and is refused. An upper-case scheme is lowered and matches. A port, a lookalike host and
// about:blank, whose origin is empty, are refused alike.
INSTANTIATE_TEST_SUITE_P(
    Calls, AdmissionTest,
    ::testing::Values(AdmissionCase{"own_origin_command",
                                    {"main", "tovrin://localhost/index.html", true},
                                    "get_backend_port",
                                    Admission::Allowed},
                      AdmissionCase{"own_origin_granted_op",
                                    {"main", "tovrin://localhost/", true},
                                    "host:dialog:message",
                                    Admission::Allowed},
                      AdmissionCase{"own_origin_refused_op",
                                    {"main", "tovrin://localhost/", true},
                                    "host:window:set_title",
                                    Admission::OperationNotGranted},
                      AdmissionCase{"other_window",
                                    {"second", "tovrin://localhost/", true},
                                    "host:dialog:message",
                                    Admission::WindowNotGranted},
                      AdmissionCase{"other_window_command",
                                    {"second", "tovrin://localhost/", true},
                                    "get_api_token",
                                    Admission::Allowed},
                      AdmissionCase{"foreign_origin_command",
                                    {"main", "https://evil.example/", true},
                                    "get_api_token",
                                    Admission::ForeignOrigin},
                      AdmissionCase{"foreign_origin_op",
                                    {"main", "http://127.0.0.1:7826/", true},
                                    "host:dialog:message",
                                    Admission::ForeignOrigin},
                      AdmissionCase{"lookalike_host",
                                    {"main", "tovrin://localhost.evil/", true},
                                    "get_api_token",
                                    Admission::ForeignOrigin},
                      AdmissionCase{"other_port",
                                    {"main", "tovrin://localhost:81/", true},
                                    "get_api_token",
                                    Admission::ForeignOrigin},
                      AdmissionCase{"upper_case_host",
                                    {"main", "tovrin://LOCALHOST/", true},
                                    "get_api_token",
                                    Admission::ForeignOrigin},
                      AdmissionCase{"mixed_case_host",
                                    {"main", "tovrin://LocalHost/index.html", true},
                                    "host:dialog:message",
                                    Admission::ForeignOrigin},
                      AdmissionCase{"upper_case_scheme",
                                    {"main", "TOVRIN://localhost/", true},
                                    "get_api_token",
                                    Admission::Allowed},
                      AdmissionCase{"iframe",
                                    {"main", "tovrin://localhost/", false},
                                    "get_api_token",
                                    Admission::NotMainFrame},
                      AdmissionCase{"blank_page",
                                    {"main", "about:blank", true},
                                    "get_api_token",
                                    Admission::ForeignOrigin}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Admission, EmptyAppOriginAdmitsNothing) {
  // Both origins are empty here, yet they are not taken as matching, so an app with no origin
  // admits no call.
  EXPECT_EQ(admit({"main", "", true}, "", main_capability(), "get_api_token"),
            Admission::ForeignOrigin);
}

// Each value appears as a JSON string literal with its quote escaped, so a value holding a quote
// stays inside its string. The page origin is compared with !== against the app origin.
// random_secret gives 32 characters, and two calls differ.
TEST(BridgeScript, CarriesTheSecretTheOriginAndBothLanguagesAsJsonStrings) {
  std::string s = bridge_script("ab\"c", "tovrin://localhost", "zh-CN", "en");
  EXPECT_NE(s.find(R"("ab\"c")"), std::string::npos);
  EXPECT_NE(s.find(R"(var LANGUAGE = "zh-CN";)"), std::string::npos);
  EXPECT_NE(s.find(R"(var SYSTEM_LANGUAGE = "en";)"), std::string::npos);
  EXPECT_NE(s.find("language: LANGUAGE, systemLanguage: SYSTEM_LANGUAGE"), std::string::npos);
  EXPECT_NE(bridge_script("s", "tovrin://localhost", "\"-->", "en").find(R"("\"-->")"),
            std::string::npos);
  EXPECT_NE(bridge_script("s", "tovrin://localhost", "en", "\"-->").find(R"("\"-->")"),
            std::string::npos);
  EXPECT_NE(s.find(R"(!== "tovrin://localhost")"), std::string::npos);
  EXPECT_NE(dispatch_event_script("app:quitting", "null").find(R"("app:quitting", null)"),
            std::string::npos);
  EXPECT_EQ(random_secret().size(), 32u);
  EXPECT_NE(random_secret(), random_secret());
}

// Same-origin URLs load whether or not the user clicked them, under the same case rules as
// origin_of. Other origins never load in the app: a user's click on an http or https link without
// user info goes to the browser, and anything else is refused, including file: and javascript:.
// about:blank and data: load in place but not as new windows, a new window is never the app
// itself, and an empty URL is refused.
TEST(Navigation, OnlyTheAppOriginLoadsAndUserWebLinksGoToTheBrowser) {
  const std::string app = "tovrin://localhost";
  struct Case {
    const char* url;
    bool new_window;
    bool user_link;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"tovrin://localhost/", false, false, NavigationVerdict::Allow},
      {"tovrin://localhost/settings?tab=storage", false, true, NavigationVerdict::Allow},
      {"TOVRIN://localhost/x", false, false, NavigationVerdict::Allow},
      {"TOVRIN://LOCALHOST/x", false, false, NavigationVerdict::Refuse},
      {"tovrin://LocalHost/", false, true, NavigationVerdict::Refuse},
      {"tovrin://localhost.evil/", false, false, NavigationVerdict::Refuse},
      {"tovrin://localhost:8080/", false, false, NavigationVerdict::Refuse},
      {"http://127.0.0.1:7826/", false, false, NavigationVerdict::Refuse},
      {"http://127.0.0.1:7826/", false, true, NavigationVerdict::Refuse},
      {"https://example.org/", false, false, NavigationVerdict::Refuse},
      {"https://example.org/", false, true, NavigationVerdict::OpenInBrowser},
      {"https://user@example.org/", false, true, NavigationVerdict::Refuse},
      {"file:///etc/passwd", false, true, NavigationVerdict::Refuse},
      {"javascript:alert(1)", false, true, NavigationVerdict::Refuse},
      {"about:blank", false, false, NavigationVerdict::Allow},
      {"data:text/html,x", false, false, NavigationVerdict::Allow},
      {"https://example.org/", true, true, NavigationVerdict::OpenInBrowser},
      {"https://example.org/", true, false, NavigationVerdict::Refuse},
      {"tovrin://localhost/", true, true, NavigationVerdict::Refuse},
      {"about:blank", true, false, NavigationVerdict::Refuse},
      {"", false, false, NavigationVerdict::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation(c.url, app, c.new_window, c.user_link), c.verdict)
        << c.url << " new_window=" << c.new_window << " user_link=" << c.user_link;
  }
  // An empty app origin refuses even the app's usual URL.
  EXPECT_EQ(judge_navigation("tovrin://localhost/", "", false, false), NavigationVerdict::Refuse);
}

}  // namespace
}  // namespace tovrin::webview
