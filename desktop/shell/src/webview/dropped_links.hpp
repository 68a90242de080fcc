// What a drag from outside the app offers the window as links. The web view
// loads a dropped link wherever the page takes no drop, and its navigation
// policy cannot tell the window's own navigations from a frame's, so links of
// a drag are read before the web view gets them.
#pragma once

#include <string_view>

namespace tovrin::webview {

// The two forms the web view takes links from: a text/uri-list (one link a
// line, '#' lines are comments) and a Netscape URL (the link, then a title).
enum class LinkForm { UriList, NetscapeUrl };

// True when every link in `data` is a file's. A file: link dropped on no drop
// zone is refused by the navigation policy; any other might load. Whatever
// the web view might still read as a link counts as one: a line is looked at
// past any leading spaces and control characters, as URL parsing skips them.
bool only_file_links(std::string_view data, LinkForm form);

}  // namespace tovrin::webview
