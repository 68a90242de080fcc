// Which page calls reach native code. The origin check comes first, then the
// capability: a page that is not the app's own origin calls nothing at all.
#pragma once

#include <string>

#include "webview/webview.hpp"

namespace tovrin::webview {

// "scheme://host[:port]" of an absolute URL: the scheme lower-cased, the host
// lower-cased only for http, https, ws, wss, ftp and file (WebKit keeps the
// case of "tovrin://LOCALHOST/", so that is another origin); the port is
// dropped when it is the scheme's default. Empty when the URL has no
// authority (about:blank, data:, garbage). Every check of the app's origin
// (calls, navigation, events, assets) compares this.
std::string origin_of(const std::string& url);

struct CallSource {
  std::string window_label;
  std::string page_url;     // the top frame's URL at the time of the call
  bool main_frame = false;  // the call came from the top frame's bridge
};

enum class Admission {
  Allowed,
  ForeignOrigin,
  NotMainFrame,
  WindowNotGranted,
  OperationNotGranted
};

// Host operations are named "host:<group>:<op>"; everything else is an app command.
inline constexpr std::string_view kHostPrefix = "host:";

Admission admit(const CallSource& source, const std::string& app_origin,
                const Capability& capability, const std::string& call_name);

enum class NavigationVerdict { Allow, Refuse, OpenInBrowser };

// What becomes of a navigation in a window of the app: pages of the app's
// origin load; frames may still hold about:, data: and blob: documents (they
// never get the bridge); a web link the user activated (https only, as
// open_url) goes to the desktop's browser; everything else is refused, and
// nothing ever opens a new window.
NavigationVerdict judge_navigation(const std::string& url, const std::string& app_origin,
                                   bool new_window, bool user_link);

// The text the page gets for a refused call.
std::string refusal_text(Admission a, const std::string& call_name);

}  // namespace tovrin::webview
