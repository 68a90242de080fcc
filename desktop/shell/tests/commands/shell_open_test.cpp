// Opening through the desktop's default handlers, with a handler of our own
// registered in private XDG folders so nothing real is launched.
#include "platform/shell_open.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "commands/small_commands.hpp"
#include "commands_fixture.hpp"
#include "platform/locale.hpp"
#include "platform/outbound_url.hpp"

namespace tovrin::testing {
namespace {

// The XDG folders must be in place before GIO first reads them.
struct DesktopFolders {
  fs::path root;
  fs::path record;
  DesktopFolders() {
    std::string tmpl = (fs::temp_directory_path() / "tovrin-desktop-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    record = root / "opened.txt";
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "empty");
    const auto script = root / "record-open.sh";
    // Its session goes beside: the sixth field of its stat ("(sh)" holds no space).
    write_file(script, "#!/bin/sh\ncut -d' ' -f6 /proc/$$/stat >> '" +
                           (root / "sessions.txt").string() +
                           "'\nprintf '%s\\n' \"${LANGUAGE-unset}\" >> '" +
                           (root / "languages.txt").string() + "'\nprintf '%s\\n' \"$1\" >> '" +
                           record.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    write_file(root / "data" / "applications" / "tovrin-test-open.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n");
    // A handler that waits for "go", writes to its standard streams, then
    // says it lived on.
    const auto writer = root / "writes-output.sh";
    write_file(writer, "#!/bin/sh\nwhile [ ! -e '" + (root / "go").string() +
                           "' ]; do sleep 0.02; done\necho out\necho err >&2\ntouch '" +
                           (root / "survived").string() + "'\n");
    fs::permissions(writer, fs::perms::owner_all);
    write_file(root / "data" / "applications" / "tovrin-test-output.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Writer\nExec=" + writer.string() +
                   " %u\nMimeType=x-scheme-handler/tovrin-test-output;\n");
    write_file(root / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=tovrin-test-open.desktop\n"
               "x-scheme-handler/https=tovrin-test-open.desktop\n"
               "inode/directory=tovrin-test-open.desktop\n"
               "x-scheme-handler/tovrin-test-output=tovrin-test-output.desktop\n");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "empty").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "empty").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
  }
  ~DesktopFolders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::vector<std::string> opened() {
    std::ifstream in(record);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};
DesktopFolders& desktop() {
  static DesktopFolders d;
  return d;
}
const bool kDesktopReady = (desktop(), true);

bool opened_soon(size_t n) {
  for (int i = 0; i < 5000; ++i) {
    if (desktop().opened().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class ShellOpenTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    ASSERT_TRUE(kDesktopReady);
    fs::remove(desktop().record);
  }
};

TEST_F(ShellOpenTest, OpenUrlHandsTheUrlToTheDefaultHandler) {
  const auto a = call("open_url", {{"url", "https://example.com/a?b=c d"}});
  EXPECT_TRUE(a.value && a.value->is_null()) << a.error.value_or("");
  ASSERT_TRUE(opened_soon(1));
  EXPECT_EQ(desktop().opened()[0].rfind("https://example.com/a", 0), 0u);
}

// The full-width form of ASCII text, as a browser folds back in a host.
std::string full_width(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    const unsigned cp = static_cast<unsigned char>(c) + 0xFEE0;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// The session token grants the whole local API: a URL that carries it, in any
// spelling the server would take, never reaches the desktop's handler (its
// command line is readable by every local user; a browser keeps its history).
TEST_F(ShellOpenTest, OpenUrlRefusesEveryUrlThatCarriesTheSessionToken) {
  const std::string token = "3f9a0c1b7e2d4a5f8b6c0d1e2f3a4b5c";
  write_file(data / ".session_token", "  " + token + "\n");
  std::string encoded, double_encoded;
  for (char c : token) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    encoded += hex;
    double_encoded += "%25" + std::string(hex + 1);
  }
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* where;
    std::string url;
  };
  const Case hostile[] = {
      {"query", "http://127.0.0.1:7826/api/media/4?token=" + token},
      {"query among others", "https://example.com/a?x=1&t=" + token + "&y=2"},
      {"fragment", "https://example.com/page#" + token},
      {"path", "https://example.com/" + token + "/x"},
      {"user-info", "http://me:" + token + "@example.com/"},
      {"host", "https://" + token + ".example.com/"},
      {"percent-encoded", "https://example.com/?t=" + encoded},
      {"encoded twice", "https://example.com/?t=" + double_encoded},
      {"partly encoded",
       "https://example.com/?t=" + token.substr(0, 10) + encoded.substr(30, 3) + token.substr(11)},
      {"upper case", "https://example.com/?t=" + upper},
      {"a tab inside", "https://example.com/?t=" + token.substr(0, 9) + "\t" + token.substr(9)},
      {"a line break inside",
       "https://example.com/?t=" + token.substr(0, 5) + "\r\n" + token.substr(5)},
      {"full-width host", "https://" + full_width(upper) + ".example.com/"},
  };
  for (const auto& c : hostile) {
    const auto a = call("open_url", {{"url", c.url}});
    EXPECT_EQ(a.error, "Refused to open a URL that carries this app's session token") << c.where;
  }
  // Nothing reached the handler: an ordinary URL after them is the first it gets.
  const auto ok = call("open_url", {{"url", "https://example.com/?token=" + token.substr(0, 31)}});
  EXPECT_TRUE(ok.value && ok.value->is_null()) << ok.error.value_or("");
  ASSERT_TRUE(opened_soon(1));
  EXPECT_EQ(desktop().opened(),
            std::vector<std::string>{"https://example.com/?token=" + token.substr(0, 31)});
}

// The URL as a browser reads it: what it drops or folds back, and each form
// percent-encoded, is the token; text that differs from it by one letter is not.
TEST(CarriesSecret, FindsTheSecretInEveryFormABrowserTurnsBackIntoIt) {
  const std::string secret = "3f9a0c1b7e2d4a5f";
  const std::string width = full_width("3F9A0C1B7E2D4A5F");
  std::string many_letters;  // 300 different ones: too costly to encode in full
  for (unsigned c = 0x4E00; c < 0x4E00 + 300; ++c) {
    many_letters += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
  }
  struct Case {
    const char* name;
    std::string url;
    bool found;
  };
  const Case cases[] = {
      {"plain", "https://x/?t=" + secret, true},
      {"a tab inside", "https://x/?t=3f9a\t0c1b7e2d4a5f", true},
      {"a line feed inside", "https://x/?t=3f9a0c1b7e\n2d4a5f", true},
      {"a carriage return and line feed inside", "https://x/?t=3\r\nf9a0c1b7e2d4a5f", true},
      {"tabs between every letter", "https://x/#3\tf\t9\ta\t0c1b7e2d4a5f", true},
      {"full-width letters in the host", "https://" + width + ".example.com/", true},
      {"full-width letters, percent-encoded", "https://" + percent_encoded(width) + ".x/", true},
      // A host's default-ignorable characters are dropped by the browser's
      // domain mapping, so the name it looks up is the token.
      {"a soft hyphen in the host", "https://3f9a\u00AD0c1b7e2d4a5f.x/", true},
      {"a zero-width space in the host", "https://3f9a0c1b\u200B7e2d4a5f.x/", true},
      {"a byte-order mark in the host", "https://\uFEFF3f9a0c1b7e2d4a5\uFEFFf.x/", true},
      {"a variation selector in the host", "https://3f9a0c1b7e2d\U000E01004a5f.x/", true},
      {"a percent-encoded soft hyphen in the host", "https://3f9a0c%C2%AD1b7e2d4a5f.x/", true},
      // Any other letter or mark stays in the host, and the browser looks up
      // the label's ASCII form: its ASCII letters in order, so the token comes
      // back whole ("xn--3f9a0c1b7e2d4a5f-iqb"). The joiners are no exception.
      {"a visible mark in the host", "https://3f9a0c1b\u00B77e2d4a5f.x/", true},
      {"an accented letter in the host", "https://3F9A0C1B\u00C97E2D4A5F.x/", true},
      {"a sharp s in the host", "https://3f9a0c1b\u00DF7e2d4a5f.x/", true},
      {"a zero-width joiner in the host", "https://3f9a0c1b\u200D7e2d4a5f.x/", true},
      {"a zero-width non-joiner in the host", "https://3f9a\u200C0c1b7e2d4a5f.x/", true},
      {"a percent-encoded letter in the host", "https://3f9a0c%C3%A91b7e2d4a5f.x/", true},
      {"an ideographic full stop ends the label", "https://3f9a0c1b\u00E9\u30027e2d4a5f.x/", false},
      {"a letter in the host, the token split by a dot", "https://3f9a0c1b\u00E9.7e2d4a5f.x/",
       false},
      {"a long label in the host", "https://3f9a" + many_letters + "0c1b7e2d4a5f.x/", true},
      {"an encoded tab inside", "https://x/?t=3f9a%090c1b7e2d4a5f", true},
      {"percent-encoded", "https://x/?t=" + percent_encoded(secret), true},
      {"percent-encoded twice", "https://x/?t=%25" + percent_encoded(secret).substr(1), true},
      {"upper case", "https://x/?t=3F9A0C1B7E2D4A5F", true},
      {"one letter short", "https://x/?t=3f9a0c1b7e2d4a5", false},
      {"one letter other", "https://x/?t=3f9a0c1b7e2d4a5e", false},
      {"a space inside", "https://x/?t=3f9a 0c1b7e2d4a5f", false},
      {"a stray percent", "https://x/%zz%4/ab%", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::carries_secret(c.url, secret), c.found) << c.name;
  }
  EXPECT_FALSE(platform::carries_secret("https://example.com/", ""));
  EXPECT_TRUE(platform::carries_secret("https://x/%zz%4abc", "%4abc")) << "a stray percent is kept";
  EXPECT_TRUE(platform::carries_secret("https://x/%", "%"));
}

// A URL from outside (a link in a page, a clicked one read on the window's
// loop) is answered after a bounded number of readings, however deep its
// percent-encoding is nested: one encoded past the bound is refused.
TEST(CarriesSecret, AnswersAHostileUrlAfterABoundedReading) {
  const std::string secret = "3f9a0c1b7e2d4a5f";
  // `text` percent-encoded `levels` times over, its '%' signs each time.
  auto nested = [](std::string text, std::size_t levels) {
    for (std::size_t i = 0; i < levels; ++i) {
      std::string next;
      for (char c : text) next += c == '%' ? std::string("%25") : std::string(1, c);
      text = next;
    }
    return text;
  };
  const std::string deep = "%" + std::string(2 * 32000, '2');
  std::string deep_pairs;
  for (int i = 0; i < 32000; ++i) deep_pairs += "25";
  struct Case {
    const char* name;
    std::string url;
    bool refused;
  };
  const Case cases[] = {
      {"a '%25' nested 32000 deep", "https://x/?q=%" + deep_pairs + "41", true},
      {"nested 32000 deep in a host with a letter", "https://\u00E9%" + deep_pairs + "41.x/", true},
      {"nested one past the bound", "https://x/?q=" + nested("%41", platform::kMaxDecodeRounds),
       true},
      {"nested to the bound, no token",
       "https://x/?q=" + nested("%41", platform::kMaxDecodeRounds - 1), false},
      {"the token nested to the bound",
       "https://x/?t=" + nested(percent_encoded(secret), platform::kMaxDecodeRounds - 1), true},
      {"64 KB of '%25' side by side", "https://x/?q=" + nested(std::string(21000, '%'), 1), false},
      {"64 KB of stray percents", "https://x/?q=" + std::string(65536, '%'), false},
      {"a digit run after one '%'", "https://x/?q=" + deep, false},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::carries_secret(c.url, secret), c.refused) << c.name;
    // Generous: a reading bound by the round count takes milliseconds; the
    // square of a 64 KB nesting takes minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
  }
}

// The ASCII form is the one a browser looks up, to the letter (the IDNA test
// names), so a secret spelled by the encoded part is found as well.
TEST(CarriesSecret, ReadsAHostInTheASCIIFormABrowserLooksUp) {
  const struct {
    const char* url;
    const char* ascii;
  } cases[] = {
      {"https://b\u00FCcher.example/", "xn--bcher-kva.example"},
      {"https://M\u00DCNCHEN.example/", "xn--mnchen-3ya.example"},
      {"https://\u4F8B\u5B50\u3002\u6D4B\u8BD5/", "xn--fsqu00a.xn--0zwm56d"},
      {"https://fa\u00DF.example/", "xn--fa-hia.example"},
      {"https://3f9a0c1b\u200D7e2d4a5f.x/", "xn--3f9a0c1b7e2d4a5f-md6i.x"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(platform::carries_secret(c.url, c.ascii)) << c.url;
  }
  EXPECT_FALSE(platform::carries_secret("https://b\u00FCcher.example/", "xn--bcher-kvb"));
}

// A program the desktop starts for the app has standard streams of its own:
// when the app's output was a pipe that has closed (`app | tee log`, then
// Ctrl+C), the program's next line of output does not end it.
TEST_F(ShellOpenTest, TheDefaultHandlerOutlivesTheAppsOutputPipe) {
  const auto go = desktop().root / "go";
  const auto survived = desktop().root / "survived";
  fs::remove(go);
  fs::remove(survived);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The app's side in a process of its own, with the pipe as its output and
  // SIGPIPE's default action, as a shell started from a terminal has.
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::_exit(platform::shell_open_url("tovrin-test-output:go", "") ? 1 : 0);
  }
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(out[0]);  // no reader is left: the pipe has closed
  write_file(go, "");
  bool lived = false;
  for (int i = 0; i < 5000 && !lived; ++i) {
    lived = fs::exists(survived);
    if (!lived) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(lived) << "the handler died writing to the closed pipe";
}

// As a desktop launcher starts it: a terminal's Ctrl+C or hang-up that ends
// the app does not end the player or default photo app the user opened.
TEST_F(ShellOpenTest, TheDefaultHandlerRunsInASessionOfItsOwn) {
  fs::remove(desktop().root / "sessions.txt");
  ASSERT_EQ(platform::shell_open_url("https://example.com/session", ""), std::nullopt);
  ASSERT_TRUE(opened_soon(1));
  std::ifstream in(desktop().root / "sessions.txt");
  pid_t session = 0;
  in >> session;
  EXPECT_GT(session, 0);
  EXPECT_NE(session, ::getsid(0));
}

// The app sets LANGUAGE for its own windows (here a stored Chinese choice); the
// default handler speaks the session's language: its own LANGUAGE back, or
// none where the session set only LANG. What the session had is taken once per
// process, before the app sets its own, so each case runs in a process of its
// own, started afresh, and this one's LANGUAGE stays as it was.
void expect_handler_language(const std::optional<std::string>& session,
                             const std::string& expected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (session) {
          ::setenv("LANGUAGE", session->c_str(), 1);
        } else {
          ::unsetenv("LANGUAGE");
        }
        platform::use_ui_language("zh-CN");
        const char* own = ::getenv("LANGUAGE");
        fs::remove(desktop().root / "languages.txt");
        const bool opened =
            !platform::shell_open_url("https://example.com/language", "not-in-this-url") &&
            opened_soon(1);
        std::ifstream in(desktop().root / "languages.txt");
        std::string language;
        std::getline(in, language);
        std::fprintf(stderr, "app's LANGUAGE %s, opened %d, the handler's LANGUAGE %s\n",
                     own ? own : "unset", opened, language.c_str());
        std::exit(own && std::string(own) == "zh_CN" && opened && language == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellOpenTest, TheDefaultHandlerGetsTheSessionsLanguageBack) {
  expect_handler_language("de_DE:fr", "de_DE:fr");
}

TEST_F(ShellOpenTest, TheDefaultHandlerGetsNoLanguageWhereTheSessionSetOnlyLang) {
  expect_handler_language(std::nullopt, "unset");
}

TEST_F(ShellOpenTest, OpenFolderShowsAFolderAndRevealsAFileWithoutRunningIt) {
  const auto folder = tmp.path() / "photos";
  fs::create_directories(folder);
  const auto file = folder / "run-me.sh";
  write_file(file, "#!/bin/sh\ntouch '" + (tmp.path() / "was-run").string() + "'\n");
  fs::permissions(file, fs::perms::owner_all);

  EXPECT_TRUE(call("open_folder", {{"path", folder.string()}}).value);
  ASSERT_TRUE(opened_soon(1));
  EXPECT_TRUE(call("open_folder", {{"path", file.string()}}).value);
  ASSERT_TRUE(opened_soon(2));
  const auto opened = desktop().opened();
  EXPECT_EQ(opened[0], folder.string());
  EXPECT_EQ(opened[1], folder.string()) << "the file's folder, not the file";
  EXPECT_FALSE(fs::exists(tmp.path() / "was-run"));
}

TEST_F(ShellOpenTest, OpenDataFolderCreatesAndShowsIt) {
  app->local_data = tmp.path() / "new" / "data";
  EXPECT_TRUE(call("open_data_folder").value);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "new" / "data"));
  ASSERT_TRUE(opened_soon(1));
  EXPECT_EQ(desktop().opened()[0], (tmp.path() / "new" / "data").string());
}

TEST_F(ShellOpenTest, NoHandlerGivesTheDesktopsReason) {
  const auto err = platform::shell_open_url("tovrin-no-such-scheme:thing", "");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("The desktop could not open the target (", 0), 0u) << *err;
  EXPECT_EQ(err->back(), ')');
}

}  // namespace
}  // namespace tovrin::testing
