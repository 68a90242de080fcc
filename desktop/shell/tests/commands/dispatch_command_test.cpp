/*
 * Tests how commands::dispatch_command routes a named request: a name outside its table is neither
 * handled nor answered, and a known name is answered exactly once. argument_checks.json in
 * TOVRIN_TEST_DATA drives the argument tests. Its "commands" object maps each command to its list
 * of arguments (key, type, and for editors makerKey), and its "cases" give bad arguments with the
 * exact error text. The tests hold that table and commands::command_names() equal in both
 * directions. The remaining tests pin the answers of single commands.
 */
#include <algorithm>

#include "commands_fixture.hpp"

namespace tovrin::testing {
namespace {

using json = nlohmann::ordered_json;

TEST_F(CommandsTest, NamesOutsideTheTableAreNotHandledAndNotAnswered) {
  // Each name differs from a real one only by case, a trailing space, a prefix or an embedded NUL.
  // The 15-character string keeps both the NUL and the 'x', so matching must use the full string
  // exactly.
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

// The same table holds the page tests' stand-in for the shell to these texts.
TEST_F(CommandsTest, BadArgumentsFailBeforeTheBodyRunsAsTheSharedTableSays) {
  std::ifstream in(std::string(TOVRIN_TEST_DATA) + "/argument_checks.json");
  ASSERT_TRUE(in) << "argument_checks.json";
  // ordered_json keeps the file's order, so the first argument listed is the one at index 0.
  const json table = json::parse(in);
  const auto& cases = table.at("cases");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto command = c.at("command").get<std::string>();
    // A case for a command that the table does not list fails the run, which keeps the cases and
    // the commands in step.
    ASSERT_TRUE(table.at("commands").contains(command)) << command;
    const auto a = call(command, c.at("args"));
    EXPECT_TRUE(a.handled) << command;
    EXPECT_EQ(a.answers, 1) << command;
    // Exactly one answer holding the exact error text shows the check failed before the body ran.
    EXPECT_EQ(a.error, c.at("error").get<std::string>()) << command << " " << c.at("args").dump();
  }
}

// Each command's first argument in the table is the one the dispatcher asks for first.
TEST_F(CommandsTest, TheSharedTableNamesEachCommandsFirstArgument) {
  std::ifstream in(std::string(TOVRIN_TEST_DATA) + "/argument_checks.json");
  const json table = json::parse(in);
  for (const auto& [command, spec] : table.at("commands").items()) {
    // An empty list means a command with no arguments, and calling such a command here would run
    // its body.
    if (spec.empty()) continue;
    const auto a = call(command, json::object());
    ASSERT_TRUE(a.error) << command;
    const auto first = spec.at(0).at("key").get<std::string>();
    // For example, a command open_url whose first key is url expects "invalid args `url` for
    // command `open_url`: command open_url missing required key url".
    EXPECT_EQ(*a.error, "invalid args `" + first + "` for command `" + command + "`: command " +
                            command + " missing required key " + first);
  }
}

// A name missing from the dispatcher's table answers "Command … not found" at
// run time; arguments of the right types must take every command to its body.
// The shared table lists every command, those without arguments too, so the
// page tests' stand-in knows them all.
TEST_F(CommandsTest, EveryCommandOfTheSharedTableReachesItsBody) {
  std::ifstream in(std::string(TOVRIN_TEST_DATA) + "/argument_checks.json");
  const json table = json::parse(in);
  const auto names = commands::command_names();
  for (const auto& name : names) {
    EXPECT_TRUE(table.at("commands").contains(std::string(name)))
        << name << " is missing from argument_checks.json (a command without arguments: [])";
  }
  // The size check, together with the containment loop above, catches a table entry that the
  // dispatcher lacks.
  EXPECT_EQ(names.size(), table.at("commands").size())
      << "a command of the table outside the dispatcher";
  for (const auto& [command, spec] : table.at("commands").items()) {
    SCOPED_TRACE(command);
    // A count of exactly one also catches a name listed twice in the dispatcher.
    EXPECT_EQ(std::count(names.begin(), names.end(), command), 1);
    // Nothing to check before the body; some of these open a dialog or restart the server.
    if (spec.empty()) continue;
    json args = json::object();
    for (const auto& arg : spec) {
      const auto type = arg.at("type").get<std::string>();
      const auto key = arg.at("key").get<std::string>();
      // Each type gets a well-typed value that the body cannot act on: a string that is neither an
      // address nor a folder, the u64 7, or an editor whose target does not exist and whose
      // makerKey-named flag is false.
      if (type == "string") {
        args[key] = "no-such-place";  // neither a web address nor a folder: the body declines
      } else if (type == "u64") {
        args[key] = 7;
      } else {
        ASSERT_EQ(type, "editor");
        args[key] = {{"id", "x"},
                     {"name", "X"},
                     {"target", (tmp.path() / "no-editor").string()},
                     {arg.at("makerKey").get<std::string>(), false},
                     {"isSystemDefault", false}};
      }
    }
    const auto a = call(command, args);
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    // A body may decline with an error, but an error starting with "invalid args" would mean the
    // arguments never reached it.
    if (a.error) {
      EXPECT_EQ(a.error->rfind("invalid args", 0), std::string::npos) << *a.error;
    }
  }
}

TEST_F(CommandsTest, FileIdsCoverTheWholeUnsigned64BitRange) {
  // 0, 5 and 2^64−1 all pass the u64 check, and reaching the macOS-only error proves that each id
  // got through.
  for (const json& id : {json(0), json(5), json(std::uint64_t{18446744073709551615ULL})}) {
    const auto a = call("preview_heic_file", {{"fileId", id}});
    EXPECT_EQ(a.error, "Native HEIC preview is only supported on macOS") << id.dump();
  }
  // An extra key is ignored rather than rejected.
  const auto media = call("preview_media_file", {{"fileId", 5}, {"unused", "ignored"}});
  EXPECT_EQ(media.error, "Native media preview is only supported on macOS");
}

TEST_F(CommandsTest, WifiSsidIsAlwaysNull) {
  // Two calls show that the null answer stays the same from one call to the next.
  for (int i = 0; i < 2; ++i) {
    const auto a = call("get_wifi_ssid");
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    ASSERT_TRUE(a.value);
    EXPECT_TRUE(a.value->is_null());
  }
}

TEST_F(CommandsTest, OpenUrlTakesOnlyHttpAndHttps) {
  // Uppercase "HTTPS", a leading space and "http:/" are refused just like the other schemes.
  for (const char* url : {"HTTPS://example.com", "file:///etc/passwd", "ftp://x", "javascript:1",
                          " https://x", "http:/x"}) {
    EXPECT_EQ(call("open_url", {{"url", url}}).error, "Only http/https URLs are supported") << url;
  }
}

TEST_F(CommandsTest, OpenFolderOfNothingFails) {
  const auto missing = (tmp.path() / "nowhere").string();
  EXPECT_EQ(call("open_folder", {{"path", missing}}).error, "Folder does not exist: " + missing);
  // A link whose target is missing counts as a missing folder, so the existence check follows the
  // link.
  fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");
  const auto dangling = (tmp.path() / "dangling").string();
  EXPECT_EQ(call("open_folder", {{"path", dangling}}).error, "Folder does not exist: " + dangling);
}

TEST_F(CommandsTest, OpenDataFolderThatCannotBeCreatedFails) {
  // A regular file in the path makes creating the folder fail with errno 20, and the message names
  // the full data path.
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
  // The keys are read in the order the answer's object holds them, which ordered_json preserves.
  for (const auto& [key, value] : a.value->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"alive", "pid", "error", "state", "cause", "attempts",
                                            "sinceMs", "port", "instanceId", "occupant"}));
}

}  // namespace
}  // namespace tovrin::testing
