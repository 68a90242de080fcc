#include "webview/dropped_links.hpp"

namespace tovrin::webview {
namespace {

// A line the web view would not read as a link, or a link to a file.
bool harmless_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) <= 0x20) ++i;
  line.remove_prefix(i);
  if (line.empty() || line.front() == '#') return true;
  constexpr std::string_view kFile = "file:";
  if (line.size() < kFile.size()) return false;
  for (std::size_t k = 0; k < kFile.size(); ++k) {
    const char c = line[k];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kFile[k]) return false;
  }
  return true;
}

}  // namespace

bool only_file_links(std::string_view data, LinkForm form) {
  // A Netscape URL's second line is the link's title, never loaded.
  if (form == LinkForm::NetscapeUrl) return harmless_line(data.substr(0, data.find('\n')));
  while (true) {
    const auto end = data.find('\n');
    if (!harmless_line(data.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    data.remove_prefix(end + 1);
  }
}

}  // namespace tovrin::webview
