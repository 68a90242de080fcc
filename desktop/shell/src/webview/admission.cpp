#include "webview/admission.hpp"

#include <algorithm>
#include <cctype>

namespace tovrin::webview {
namespace {

// The unsigned char cast keeps negative chars out of tolower, whose behaviour is undefined for
// them.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Schemes whose host every URL parser, WebKit's too, lower-cases; any other
// scheme's host keeps its case in the URL the page and the view report.
bool host_ignores_case(const std::string& scheme) {
  for (const char* special : {"http", "https", "ws", "wss", "ftp", "file"}) {
    if (scheme == special) return true;
  }
  return false;
}

}  // namespace

std::string origin_of(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = lower(url.substr(0, colon));
  for (char c : scheme) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return {};
  }
  auto rest = url.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  // Credentials never belong to an origin; a URL carrying them is not ours.
  if (authority.find('@') != std::string::npos || authority.empty()) return {};
  std::string host = authority;
  std::string port;
  // A bracketed IPv6 host may be followed only by ":port", as in "[::1]:8080"; the brackets stop
  // its inner colons from being split the way rfind would split them.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return {};
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return {};
      port = authority.substr(close + 2);
    }
  } else if (auto c = authority.rfind(':'); c != std::string::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (!std::all_of(port.begin(), port.end(),
                   [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
    return {};
  }
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  std::string origin = scheme + "://" + (host_ignores_case(scheme) ? lower(host) : host);
  if (!port.empty()) origin += ":" + port;
  return origin;
}

// The order of checks fixes which refusal is reported: origin, then main frame; only names with
// kHostPrefix then need the window label in capability.windows and the rest of the name in
// capability.operations.
Admission admit(const CallSource& source, const std::string& app_origin,
                const Capability& capability, const std::string& call_name) {
  // Whole-origin comparison: scheme, host and port all have to match.
  if (app_origin.empty() || origin_of(source.page_url) != app_origin)
    return Admission::ForeignOrigin;
  if (!source.main_frame) return Admission::NotMainFrame;
  if (call_name.rfind(kHostPrefix, 0) != 0)
    return Admission::Allowed;  // app commands need no grant
  const auto& w = capability.windows;
  if (std::find(w.begin(), w.end(), source.window_label) == w.end())
    return Admission::WindowNotGranted;
  std::string op = call_name.substr(kHostPrefix.size());
  const auto& ops = capability.operations;
  if (std::find(ops.begin(), ops.end(), op) == ops.end()) return Admission::OperationNotGranted;
  return Admission::Allowed;
}

NavigationVerdict judge_navigation(const std::string& url, const std::string& app_origin,
                                   bool new_window, bool user_link) {
  // The scheme is the text before the first colon; without a colon it is empty, and the URL is
  // refused unless its origin equals the app's.
  const auto colon = url.find(':');
  const std::string scheme = lower(url.substr(0, colon == std::string::npos ? 0 : colon));
  const bool web_link = scheme == "https" && !origin_of(url).empty();
  // A new-window request never loads in the view: a user-clicked https link with a parseable
  // origin opens in the browser, and anything else is refused.
  if (new_window) {
    return user_link && web_link ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
  }
  if (!app_origin.empty() && origin_of(url) == app_origin) return NavigationVerdict::Allow;
  // about, data and blob URLs load in the view; an https navigation the user did not click is
  // refused.
  if (scheme == "about" || scheme == "data" || scheme == "blob") return NavigationVerdict::Allow;
  if (user_link && web_link) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

// OperationNotGranted strips the prefix, because admit returns it only for names that carry
// kHostPrefix.
std::string refusal_text(Admission a, const std::string& call_name) {
  switch (a) {
    case Admission::Allowed:
      return {};
    case Admission::ForeignOrigin:
      return "Calls from this page's origin are not allowed: " + call_name;
    case Admission::NotMainFrame:
      return "Calls are only allowed from the window's main frame: " + call_name;
    case Admission::WindowNotGranted:
      return "This window may not call " + call_name;
    case Admission::OperationNotGranted:
      return "Operation " + call_name.substr(kHostPrefix.size()) + " is not granted to this window";
  }
  return {};
}

}  // namespace tovrin::webview
