#include "webview/dropped_links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovrin::webview {
namespace {

using namespace std::string_literals;

TEST(DroppedLinks, OnlyListsOfFilesPass) {
  struct Case {
    std::string data;
    LinkForm form;
    bool only_files;
  };
  const Case cases[] = {
      {"", LinkForm::UriList, true},
      {"file:///home/me/a.jpg\r\n", LinkForm::UriList, true},
      {"file:///a.jpg\r\nFILE:///b.jpg\nfile://host/c.jpg", LinkForm::UriList, true},
      {"# dragged from the file manager\r\n\r\n  file:///a.jpg\r\n", LinkForm::UriList, true},
      {"data:text/html,<p>x</p>\r\n", LinkForm::UriList, false},
      {"about:blank", LinkForm::UriList, false},
      {"https://example.org/\r\n", LinkForm::UriList, false},
      {"tovrin://localhost/library\r\n", LinkForm::UriList, false},
      {"blob:tovrin://localhost/1234\r\n", LinkForm::UriList, false},
      {"javascript:alert(1)", LinkForm::UriList, false},
      // The web view loads the first line it reads as a link: a broken file: line
      // before another link leaves that one.
      {"file://[/broken\r\nabout:blank\r\n", LinkForm::UriList, false},
      {"file:///a.jpg\r\ndata:text/html,x\r\n", LinkForm::UriList, false},
      // URL parsing skips leading spaces and control characters and ignores case.
      {"\x01\x1f DATA:text/html,x", LinkForm::UriList, false},
      {"\t\r\vAbout:blank", LinkForm::UriList, false},
      {"\0data:text/html,x"s, LinkForm::UriList, false},
      {"\x01# read past the control character: no link either\r\nfile:///a", LinkForm::UriList,
       true},
      // Tabs and newlines inside a scheme are dropped by URL parsing: never a file's.
      {"fi\tle:///a\r\n", LinkForm::UriList, false},
      {"file", LinkForm::UriList, false},
      {"\xc2\xa0"
       "data:text/html,x",
       LinkForm::UriList, false},
      {"file:///a.jpg\nthe title", LinkForm::NetscapeUrl, true},
      {"data:text/html,x\nthe title", LinkForm::NetscapeUrl, false},
      {"  about:blank", LinkForm::NetscapeUrl, false},
      // The title is never loaded.
      {"file:///a.jpg\ndata:text/html,x", LinkForm::NetscapeUrl, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(only_file_links(c.data, c.form), c.only_files)
        << '"' << c.data << "\" as " << (c.form == LinkForm::UriList ? "uri-list" : "Netscape URL");
  }
}

}  // namespace
}  // namespace tovrin::webview
