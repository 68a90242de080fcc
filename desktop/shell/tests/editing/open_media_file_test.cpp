// Opening a library file in the system player: the file the server names,
// as a path on this computer, or a failure that says why; never a URL.
#include "editing/open_media_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "editing/fake_resolver_server.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::editing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::FakeResolverServer;
using testing::ok_answer;
using testing::ScriptedAnswer;
using testing::TempDir;

// Creates any missing parent folders first, so a case can write into a library or data folder that
// does not exist yet. The unnamed stream is flushed and closed at the end of the statement.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(OpenMediaFile, OpensTheFileItselfOrSaysWhyNot) {
  TempDir tmp;
  const auto data = tmp.path() / "data";
  const auto video = tmp.path() / "library" / "clip.mov";
  write_file(video, "movie bytes");
  // The server's handler captures this by reference, so each case sets it before calling and the
  // server sends that answer.
  std::string answer;  // the server's answer to the next request
  FakeResolverServer server([&](const std::string&) { return ScriptedAnswer{answer}; });
  // The port and session token sit in the data folder that `resolver.data_folder` names below.
  // They are how the call under test reaches this fake server.
  write_file(data / ".port", std::to_string(server.port()));
  write_file(data / ".session_token", "tok");
  ResolverOptions resolver;
  resolver.data_folder = data;
  // A good answer whose record differs between cases only in its path. Size 11 is the length of
  // the "movie bytes" written above.
  const auto record = [&](const std::string& path) {
    return ok_answer(json{
        {"path", path},
        {"filename", "clip.mov"},
        {"mimeType", "video/quicktime"},
        {"size", 11}}.dump());
  };

  // The video by a path from the working folder: a file that is there, so
  // only the rule that a path be absolute refuses it.
  const auto relative = fs::relative(video);
  // The relative-path case refuses the file only on the absolute-path rule if this holds.
  // Otherwise it would be refused for being missing instead.
  ASSERT_TRUE(relative.is_relative() && fs::is_regular_file(relative)) << relative;
  struct Case {
    const char* name;
    std::string kind;
    std::string answer;
    // What the fake opener returns for this case. nullopt means the player opened the file.
    std::optional<std::string> desktop_failure;
    std::optional<std::string> error;  // nullopt: opened
  };
  const Case cases[] = {
      {"a video", "edit-video", record(video.string()), std::nullopt, std::nullopt},
      {"unknown kind", "media", record(video.string()), std::nullopt,
       "Unknown native preview endpoint kind: media"},
      {"not in the library", "edit-video",
       "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":\"no file 9\"}", std::nullopt,
       "The file's place on this computer is not known: Resolver rejected native preview: "
       "{\"error\":\"no file 9\"}"},
      {"gone from disk", "edit-video", record((tmp.path() / "gone.mov").string()), std::nullopt,
       "The file is not on this computer: " + (tmp.path() / "gone.mov").string()},
      {"a URL", "edit-video", record("http://127.0.0.1:7826/api/media/9?token=tok"), std::nullopt,
       "The file is not on this computer: http://127.0.0.1:7826/api/media/9?token=tok"},
      {"a relative path", "edit-video", record(relative.string()), std::nullopt,
       "The file is not on this computer: " + relative.string()},
      {"a folder", "edit-video", record(video.parent_path().string()), std::nullopt,
       "The file is not on this computer: " + video.parent_path().string()},
      {"no player", "edit-video", record(video.string()), "no application",
       "Failed to open file: no application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.answer;
    std::vector<fs::path> opened;
    // The fake opener records every path it is handed and answers with the case's desktop_failure.
    auto r = open_media_file(9, c.kind, resolver, [&](const fs::path& p) {
      opened.push_back(p);
      return c.desktop_failure;
    });
    if (c.error) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, *c.error);
    } else {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_TRUE(r.value.is_null());
    }
    // The opener is reached when the case succeeds or fails only there. "no player" has both error
    // and desktop_failure, so it still expects {video}. "a folder" has an error but no
    // desktop_failure, so it expects nothing.
    const bool reached_desktop = !c.error || c.desktop_failure;
    EXPECT_EQ(opened, reached_desktop ? std::vector<fs::path>{video} : std::vector<fs::path>{});
  }
}

}  // namespace
}  // namespace tovrin::editing
