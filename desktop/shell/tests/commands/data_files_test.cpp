/*
 * Tests the two readers of the data folder through the dispatcher: get_backend_port reads ".port"
 * and get_api_token reads ".session_token" from the fixture's temporary data folder, reading the
 * file again on every call. For the port, a missing, empty or blank file gives 7826, while any
 * other text must be a trimmed decimal from 0 to 65535 with an optional leading plus. Any other
 * port text is an error carrying the parser's reason. A file that exists but cannot be read is an
 * error and never falls back to the default. The last test checks that the app:: readers give the
 * same answers as the commands.
 */
#include "app/app_state.hpp"
#include "app/server_files.hpp"
#include "commands_fixture.hpp"

namespace tovrin::testing {
namespace {

using json = nlohmann::ordered_json;

TEST_F(CommandsTest, BackendPortFromThePortFile) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    json answer;                         // null when the call fails
    std::string error;
  };
  // content nullopt leaves no file at all, which differs from an empty file even though both give
  // 7826.
  const Case cases[] = {
      {"missing", std::nullopt, 7826, ""},
      {"empty", "", 7826, ""},
      {"white space only", " \r\n\t", 7826, ""},
      {"with a line break", "8123\n", 8123, ""},
      {"plus sign", "+8123", 8123, ""},
      {"zero", "0", 0, ""},
      {"largest", " 65535 ", 65535, ""},
      {"minus", "-1", nullptr, "Invalid port value in .port file: invalid digit found in string"},
      {"too large", "70000", nullptr,
       "Invalid port value in .port file: number too large to fit in target type"},
      {"lone plus", "+", nullptr,
       "Invalid port value in .port file: invalid digit found in string"},
      {"inner space", "81 23", nullptr,
       "Invalid port value in .port file: invalid digit found in string"},
      {"hex", "0x1f90", nullptr, "Invalid port value in .port file: invalid digit found in string"},
      {"JSON", "{\"port\":8123}", nullptr,
       "Invalid port value in .port file: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    // Removing the file first keeps one case's file from leaking into the next.
    fs::remove(data / ".port");
    if (c.content) write_file(data / ".port", *c.content);
    const auto a = call("get_backend_port");
    // A null answer marks an error case, so only the error is compared there, and only the value
    // is compared for success cases.
    if (c.answer.is_null()) {
      EXPECT_EQ(a.error, c.error) << c.name;
    } else {
      EXPECT_EQ(a.value, c.answer) << c.name;
    }
  }
}

TEST_F(CommandsTest, UnreadablePortFileIsAnErrorNotTheDefault) {
  const auto path = (data / ".port").string();
  // A directory at the file's path makes the read fail with errno 21, rather than giving 7826.
  fs::create_directories(data / ".port");
  EXPECT_EQ(call("get_backend_port").error,
            "Cannot read .port at " + path + ": Is a directory (os error 21)");
  fs::remove(data / ".port");
  // "\xff" is not valid UTF-8, so the read fails. Only the prefix naming the path is checked.
  write_file(data / ".port", "80\xff");
  const auto a = call("get_backend_port");
  ASSERT_TRUE(a.error);
  EXPECT_EQ(a.error->rfind("Cannot read .port at " + path + ": ", 0), 0u);
}

TEST_F(CommandsTest, SessionTokenIsReadAnewAndTrimmed) {
  const auto path = (data / ".session_token").string();
  // Unlike the port, a missing token file is an error and has no default.
  EXPECT_EQ(call("get_api_token").error,
            "Cannot read token at " + path + ": No such file or directory (os error 2)");
  struct Case {
    const char* content;
    const char* token;
  };
  // Trimming removes ASCII white space and a leading no-break space ("\xc2\xa0"), but keeps an
  // inner space. A blank file gives an empty token, not an error.
  const Case cases[] = {
      {"abc123\n", "abc123"}, {"  \t\n", ""}, {"", ""}, {"a b\r\n", "a b"}, {"\xc2\xa0tok", "tok"},
  };
  for (const auto& c : cases) {
    write_file(data / ".session_token", c.content);
    EXPECT_EQ(call("get_api_token").value, json(c.token)) << c.content;
  }
  write_file(data / ".session_token", "tok\xff");
  const auto bad = call("get_api_token");
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->rfind("Cannot read token at " + path + ": ", 0), 0u);
}

TEST_F(CommandsTest, ReadersAreSharedWithTheSameAnswers) {
  write_file(data / ".port", "+9000\n");
  write_file(data / ".session_token", " t \n");
  // "+9000\n" read directly gives 9000, the same as the command answers.
  EXPECT_EQ(app::read_backend_port(app::data_dir()).port, 9000);
  EXPECT_EQ(app::read_session_token(app::data_dir()).token, "t");
}

}  // namespace
}  // namespace tovrin::testing
