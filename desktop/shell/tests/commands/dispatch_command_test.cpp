#include "commands_fixture.hpp"

namespace tovrin::testing {
namespace {

using json = nlohmann::ordered_json;

TEST_F(CommandsTest, NamesOutsideTheTableAreNotHandledAndNotAnswered) {
  const std::string names[] = {"Open_url",
                               "open_url ",
                               "",
                               "get_backend_Port",
                               "shell_open",
                               "edit_copy_with_vimbrel_",
                               std::string("get_api_token\0x", 15)};
  for (const auto& name : names) {
    const auto a = call(name, {{"url", "https://x"}});
    EXPECT_FALSE(a.handled) << name;
    EXPECT_EQ(a.answers, 0) << name;
  }
}

TEST_F(CommandsTest, BadArgumentsFailBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"open_url", json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url",
       {{"url", 5}},
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_url",
       {{"URL", "https://x"}},
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url",
       {{"url", nullptr}},
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"open_folder",
       {{"path", json::array()}},
       "invalid args `path` for command `open_folder`: invalid type: sequence, expected a string"},
      {"preview_heic_file", json::object(),
       "invalid args `fileId` for command `preview_heic_file`: command preview_heic_file missing "
       "required key fileId"},
      {"preview_media_file",
       {{"fileId", -1}},
       "invalid args `fileId` for command `preview_media_file`: invalid value: integer `-1`, "
       "expected u64"},
      {"preview_media_file",
       {{"fileId", 1.5}},
       "invalid args `fileId` for command `preview_media_file`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"list_photo_editors",
       {{"fileId", "5"}},
       "invalid args `fileId` for command `list_photo_editors`: invalid type: string \"5\", "
       "expected u64"},
      {"edit_copy_with_vimbrel",
       {{"fileId", true}},
       "invalid args `fileId` for command `edit_copy_with_vimbrel`: invalid type: boolean `true`, "
       "expected u64"},
      // Two arguments: the first failing one is reported.
      {"edit_copy_with_photo_editor", json::object(),
       "invalid args `fileId` for command `edit_copy_with_photo_editor`: command "
       "edit_copy_with_photo_editor missing required key fileId"},
      {"edit_copy_with_video_editor",
       {{"fileId", 3}},
       "invalid args `editor` for command `edit_copy_with_video_editor`: command "
       "edit_copy_with_video_editor missing required key editor"},
  };
  for (const auto& c : cases) {
    const auto a = call(c.command, c.args);
    EXPECT_TRUE(a.handled) << c.command;
    EXPECT_EQ(a.answers, 1) << c.command;
    EXPECT_EQ(a.error, c.error) << c.command << " " << c.args.dump();
  }
}

TEST_F(CommandsTest, EditorOfTheWrongShapeIsAnInvalidArgument) {
  const auto a = call("edit_copy_with_photo_editor", {{"fileId", 3}, {"editor", "gimp"}});
  ASSERT_TRUE(a.error);
  EXPECT_EQ(a.error->rfind("invalid args `editor` for command `edit_copy_with_photo_editor`: ", 0),
            0u)
      << *a.error;
}

TEST_F(CommandsTest, FileIdsCoverTheWholeUnsigned64BitRange) {
  for (const json& id : {json(0), json(5), json(std::uint64_t{18446744073709551615ULL})}) {
    const auto a = call("preview_heic_file", {{"fileId", id}});
    EXPECT_EQ(a.error, "Native HEIC preview is only supported on macOS") << id.dump();
  }
  const auto media = call("preview_media_file", {{"fileId", 5}, {"unused", "ignored"}});
  EXPECT_EQ(media.error, "Native media preview is only supported on macOS");
}

TEST_F(CommandsTest, WifiSsidIsAlwaysNull) {
  for (int i = 0; i < 2; ++i) {
    const auto a = call("get_wifi_ssid");
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    ASSERT_TRUE(a.value);
    EXPECT_TRUE(a.value->is_null());
  }
}

TEST_F(CommandsTest, OpenUrlTakesOnlyHttpAndHttps) {
  for (const char* url : {"HTTPS://example.com", "file:///etc/passwd", "ftp://x", "javascript:1",
                          " https://x", "http:/x"}) {
    EXPECT_EQ(call("open_url", {{"url", url}}).error, "Only http/https URLs are supported") << url;
  }
}

TEST_F(CommandsTest, OpenFolderOfNothingFails) {
  const auto missing = (tmp.path() / "nowhere").string();
  EXPECT_EQ(call("open_folder", {{"path", missing}}).error, "Folder does not exist: " + missing);
  fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");
  const auto dangling = (tmp.path() / "dangling").string();
  EXPECT_EQ(call("open_folder", {{"path", dangling}}).error, "Folder does not exist: " + dangling);
}

TEST_F(CommandsTest, OpenDataFolderThatCannotBeCreatedFails) {
  write_file(tmp.path() / "blocker", "a file where a folder must go");
  app->local_data = tmp.path() / "blocker" / "data";
  const auto a = call("open_data_folder");
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "Cannot create data folder " + (tmp.path() / "blocker" / "data").string() +
                          ": Not a directory (os error 20)");
}

TEST_F(CommandsTest, BackendStatusAnswersItsObject) {
  const auto a = call("get_backend_status");
  ASSERT_TRUE(a.value);
  ASSERT_TRUE(a.value->is_object());
  // The page gets the keys in this order, as the answer's text shows them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.value->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"alive", "pid", "error", "state", "cause", "attempts",
                                            "sinceMs", "port", "instanceId", "occupant"}));
}

}  // namespace
}  // namespace tovrin::testing
