// The seven editor commands against a scripted local server, fake editor
// programs (sh scripts) and a recording dialog.
#include "editing/editor_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "editing/copy_texts.hpp"
#include "editing/editor_launch.hpp"
#include "editing/fake_resolver_server.hpp"
#include "editing/photo_editors.hpp"
#include "editing/video_editors.hpp"
#include "platform/process.hpp"
#include "support/fake_app_handle.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::editing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::FakeResolverServer;
using testing::ok_answer;
using testing::TempDir;

// Exercises the editor commands end to end: listing editors, choosing one through a dialog, and
// opening an edit copy of a resolved file in a chosen, maker or default program, plus how launched
// programs' output files are kept bounded and removed. The EditorCommands fixture points every
// EditorSystem hook at a temporary data folder, a programs folder and a clock fixed at kStamp. It
// also starts a FakeResolverServer whose answer is rebuilt on each request from the fixture's mime
// and source_name fields, so a test steers the resolver by changing those fields before a call.
// Fake editors are sh scripts written under programs, and RecordingDialogs records every dialog
// and returns a preset answer. Edit copies land in data/edited, which copies() lists, and output
// logs go under the cache folder that XDG_CACHE_HOME is set to.
void write_file(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::none) {
  fs::create_directories(p.parent_path());
  // The temporary stream is written and closed within this statement, so the permissions below
  // apply to a complete file; rewriting a path truncates it, which is how tests replace a
  // program's script.
  std::ofstream(p, std::ios::binary) << text;
  // perms::none means "leave the mode as created". Any other value replaces the whole mode, so
  // owner_read | owner_write leaves a file that nobody may execute.
  if (perms != fs::perms::none) fs::permissions(p, perms);
}
// A missing file yields an empty string rather than an error; Background::end and the pid checks
// rely on that.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only the open dialog is overridden; the rest of the app handle comes from FakeAppHandle.
class RecordingDialogs : public testing::FakeAppHandle {
 public:
  // Left unset, each pick reports a cancelled dialog; a test sets it to the paths the user
  // "picked".
  std::optional<std::vector<fs::path>> answer;
  // Every dialog passed in, in call order, so tests can inspect titles, filters and default
  // folders.
  std::vector<webview::OpenDialog> shown;
  std::optional<std::vector<fs::path>> pick_open(const webview::OpenDialog& d) override {
    shown.push_back(d);
    return answer;
  }
};

// Milliseconds since the epoch for the fixed clock; copy names embed it, e.g.
// IMG_0001-edit-1700000000123.JPG.
constexpr std::int64_t kStamp = 1700000000123;

class EditorCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  // These paths are built from tmp, which is declared and so initialised first; moving tmp below
  // them would use it before construction.
  fs::path data = tmp.path() / "data";
  fs::path library = tmp.path() / "library";
  fs::path programs = tmp.path() / "programs";
  fs::path args_file = tmp.path() / "args.txt";
  // mime and source_name are read by the server's handler on every request, so changing them
  // changes the next resolver answer.
  std::string mime = "image/jpeg";
  std::string source_name = "IMG_0001.JPG";
  // Every file handed to the desktop's default application, including ones it failed to open.
  std::vector<fs::path> opened_by_default;
  // When set, open_default fails with exactly this text as its error.
  std::optional<std::string> default_app_failure;
  // Read through sys.now on each call; tests set it before the epoch to make copy naming fail.
  std::chrono::system_clock::time_point now{std::chrono::milliseconds(kStamp)};
  // Created in SetUp, because its handler captures this and reads library, mime and source_name.
  std::unique_ptr<FakeResolverServer> server;
  EditorSystem sys;
  RecordingDialogs app;

  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (tmp.path() / "cache").c_str(), 1);
    fs::create_directories(data);
    write_file(library / "IMG_0001.JPG", "jpeg bytes");
    write_file(library / "clip.mov", "movie bytes");
    // The request text is ignored: every answer is success with the library path of source_name,
    // its name, the current mime and a fixed size of 10.
    server = std::make_unique<FakeResolverServer>([this](const std::string&) {
      json body = {{"path", (library / source_name).string()},
                   {"filename", source_name},
                   {"mimeType", mime},
                   {"size", 10}};
      return testing::ScriptedAnswer{ok_answer(body.dump())};
    });
    // The resolver client finds the server through these two files. ResolverFailuresReachTheCaller
    // overwrites .port to make the lookup fail.
    write_file(data / ".port", std::to_string(server->port()));
    write_file(data / ".session_token", "tok");
    // The system clock is replaced with the fixture's fixed time point.
    sys.now = [this] { return now; };
    sys.data_folder = [this] { return data; };
    // Both the maker search and the chooser's default folder are the programs folder, and PATH
    // lookup is disabled, so only programs written here are ever found.
    sys.maker_search_folders = [this] { return std::vector<fs::path>{programs}; };
    sys.path_variable = [] { return std::optional<std::string>(); };
    sys.programs_folder = [this] { return std::optional<fs::path>(programs); };
    // Records the file first, then fails with default_app_failure when it is set; the error text
    // is written only on failure.
    sys.open_default = [this](const fs::path& f, std::string* error) {
      opened_by_default.push_back(f);
      if (default_app_failure) *error = *default_app_failure;
      return !default_app_failure;
    };
  }

  // A program that writes its argument count and arguments to args.txt.
  fs::path fake_editor(const fs::path& path) {
    // The script prints the argument count and then each argument on its own line into a .tmp
    // file, then renames it to args.txt. The rename makes args.txt appear only when complete, so
    // editor_arguments never reads a half-written file. The path sits inside single quotes, so the
    // temporary folder must not contain one.
    write_file(path,
               "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + args_file.string() + ".tmp'\nmv '" +
                   args_file.string() + ".tmp' '" + args_file.string() + "'\n",
               fs::perms::owner_all);
    return path;
  }
  // Waits for the started editor to report its arguments.
  std::string editor_arguments() {
    // Polls for at most 1000 × 10 ms = 10 s. If the file never appears, it reads an empty string,
    // so the assertion fails instead of hanging.
    for (int i = 0; i < 1000 && !fs::exists(args_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(args_file);
  }
  // Lists the edit copies in data/edited in no particular order.
  std::vector<fs::path> copies() {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overload makes a missing edited folder an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(data / "edited", ec)) out.push_back(e.path());
    return out;
  }
  // Builds the entry the interface would hold for that program, so tests pass what a chooser would
  // have returned.
  static PhotoEditor photo_editor_for(const fs::path& p) { return *inspect_photo_editor(p); }
};

// Photo and video lists alike: the resolver is asked about the file, the
// built-in entries come first, then the maker's editor once it is installed,
// and a file of the other kind is refused.
struct ListCase {
  // Case label for SCOPED_TRACE; "photo" also selects the photo commands.
  const char* name;
  std::uint64_t file_id;
  const char* mime;
  // Only a prefix check: the first request of the call must start with this line.
  const char* request;     // the resolver's request line
  // The expected list while no maker editor exists.
  json builtins;           // the list without the maker's editor
  // Relative to programs, the maker search folder.
  const char* maker_path;  // under the search folder
  // The flag that must be true on the maker's entry.
  const char* maker_key;
  // A type the list must refuse, with other_error as the expected refusal text.
  const char* other_mime;
  const char* other_error;
};

TEST_F(EditorCommands, ListEditors) {
  const ListCase cases[] = {
      {"photo", 7, "image/jpeg", "GET /api/photo-editor/source/7 HTTP/1.1\r\n",
       json::array({{{"id", "system-default-linux"},
                     {"name", "default image app"},
                     {"target", ""},
                     {"isVimbrel", false},
                     {"isSystemDefault", true}}}),
       "Vimbrel/vimbrel", "isVimbrel", "IMAGE/JPEG", "Photo editing requires one photo"},
      {"video", 3, "video/quicktime", "GET /api/video-editor/source/3 HTTP/1.1\r\n", json::array(),
       "Programs/Kestrum/kestrum", "isKestrum", "image/jpeg", "Video editing requires one video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The photo/video choice comes from the case name alone.
    const bool photo = std::string_view(c.name) == "photo";
    auto list = [&] {
      return photo ? list_photo_editors(sys, c.file_id) : list_video_editors(sys, c.file_id);
    };
    // Counting requests before the call makes at(asked) this call's own first request.
    const auto asked = server->requests().size();
    // Ensures the maker is absent; it also removes the maker the previous case installed.
    fs::remove_all(programs);
    mime = c.mime;
    auto r = list();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, c.builtins);
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(server->requests().at(asked).rfind(c.request, 0), 0u);

    // Once installed, exactly one entry is expected, appended after the built-ins.
    const auto maker = fake_editor(programs / c.maker_path);
    r = list();
    ASSERT_EQ(r.value.size(), c.builtins.size() + 1);
    const json& last = r.value.back();
    // The entry must equal what inspecting the program gives, with its target being the program's
    // path.
    EXPECT_EQ(last, photo ? to_json(*inspect_photo_editor(maker))
                          : to_json(*inspect_video_editor(maker)));
    EXPECT_EQ(last["target"], maker.string());
    EXPECT_TRUE(last[c.maker_key].get<bool>());

    // For the photo case this is an upper-case image type, which the test expects to be refused,
    // so the type check does not fold case.
    mime = c.other_mime;
    r = list();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.other_error);
  }
}

TEST_F(EditorCommands, ResolverFailuresReachTheCaller) {
  // "x" cannot be parsed as a port, so every command that resolves a file fails before any
  // connection.
  write_file(data / ".port", "x");
  auto r = list_photo_editors(sys, 1);
  EXPECT_EQ(r.error, "Invalid port value in .port file: invalid digit found in string");
  // Even the system default entry needs the resolver, so the same error must reach this caller.
  r = edit_copy_with_photo_editor(
      sys, 1, PhotoEditor{"system-default-linux", "default image app", "", false, true});
  EXPECT_EQ(r.error, "Invalid port value in .port file: invalid digit found in string");
}

TEST_F(EditorCommands, ChoosePhotoEditor) {
  // answer is unset, so the dialog is cancelled; that is success with a null value, not an error.
  auto r = choose_photo_editor(sys, app);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null()) << "cancelled";
  ASSERT_EQ(app.shown.size(), 1u);
  EXPECT_EQ(app.shown[0].title, "Choose a photo editor");
  EXPECT_FALSE(app.shown[0].directory);
  EXPECT_FALSE(app.shown[0].multiple);
  // The chooser starts in programs_folder, opens a single file and shows only executables.
  EXPECT_EQ(app.shown[0].default_path, programs);
  ASSERT_EQ(app.shown[0].filters.size(), 1u);
  EXPECT_TRUE(app.shown[0].filters[0].executables_only);

  const auto gimp = fake_editor(programs / "gimp");
  app.answer = std::vector<fs::path>{gimp};
  r = choose_photo_editor(sys, app);
  EXPECT_EQ(r.value, to_json(photo_editor_for(gimp)));

  // A directory is picked: it is expected to be refused as not an installed application.
  app.answer = std::vector<fs::path>{programs};
  r = choose_photo_editor(sys, app);
  EXPECT_EQ(r.error, "Select an installed application");
}

TEST_F(EditorCommands, TheChooserSpeaksTheWindowLanguage) {
  struct Case {
    const char* language;
    const char* photo_title;
    const char* video_title;
    const char* filter;
  };
  const Case cases[] = {
      {"en", "Choose a photo editor", "Choose a video editor", "Applications"},
      {"zh-CN", "选择照片编辑器", "选择视频编辑器", "应用程序"},
      {"zh-TW", "選擇相片編輯器", "選擇影片編輯器", "應用程式"},
  };
  for (const auto& c : cases) {
    const std::string language = c.language;
    // set_native_language is process-wide state read by the command texts; the lambda copies the
    // language so it outlives the loop iteration.
    webview::set_native_language([language] { return language; });
    app.shown.clear();
    choose_photo_editor(sys, app);
    choose_video_editor(sys, app);
    ASSERT_EQ(app.shown.size(), 2u) << c.language;
    EXPECT_EQ(app.shown[0].title, c.photo_title);
    ASSERT_EQ(app.shown[0].filters.size(), 1u);
    EXPECT_EQ(app.shown[0].filters[0].name, c.filter);
    EXPECT_EQ(app.shown[1].title, c.video_title);
  }
  // Resets the language hook so later tests see the default English texts.
  webview::set_native_language(nullptr);
}

TEST_F(EditorCommands, ChooseVideoEditorTakesAnyFile) {
  // The file is not executable, yet the video chooser accepts it.
  write_file(tmp.path() / "notes.txt", "not a program");
  app.answer = std::vector<fs::path>{tmp.path() / "notes.txt"};
  auto r = choose_video_editor(sys, app);
  ASSERT_TRUE(r.ok) << r.error;
  // The entry's name is the file name without its extension.
  EXPECT_EQ(r.value["name"], "notes");
  EXPECT_EQ(app.shown.at(0).title, "Choose a video editor");
  // Unlike the photo chooser, the video one sets no filter and no default folder.
  EXPECT_TRUE(app.shown[0].filters.empty());
  EXPECT_FALSE(app.shown[0].default_path);
}

TEST_F(EditorCommands, PhotoEditorOpensACopy) {
  const auto gimp = fake_editor(programs / "gimp");
  auto r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(gimp));
  ASSERT_TRUE(r.ok) << r.error;
  // Copy name: source stem + "-edit-" + kStamp + the source's extension with its case kept, e.g.
  // IMG_0001-edit-1700000000123.JPG.
  const auto copy = data / "edited" / ("IMG_0001-edit-" + std::to_string(kStamp) + ".JPG");
  EXPECT_EQ(r.value,
            (json{{"status", "opened"}, {"copyPath", copy.string()}, {"editorName", "gimp"}}));
  // Exactly one argument, the copy's path; the source in the library must stay unchanged.
  EXPECT_EQ(editor_arguments(), "1\n" + copy.string() + "\n");
  EXPECT_EQ(read_file(copy), "jpeg bytes");
  EXPECT_EQ(read_file(library / "IMG_0001.JPG"), "jpeg bytes");

  // Removed so the next editor_arguments waits for the second run instead of reading the first
  // run's file.
  fs::remove(args_file);
  r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(gimp));
  ASSERT_TRUE(r.ok) << r.error;
  // Same clock, same name taken: the second copy gets "-2" before the extension.
  EXPECT_EQ(r.value["copyPath"],
            (data / "edited" / ("IMG_0001-edit-" + std::to_string(kStamp) + "-2.JPG")).string());
  // Waits for the second editor so it has finished writing before the temporary folder goes.
  editor_arguments();
}

TEST_F(EditorCommands, AnEditorMovedSinceItWasChosenIsUnavailableWithoutAskingTheServer) {
  const auto gimp = fake_editor(programs / "gimp");
  const auto chosen = photo_editor_for(gimp);
  // The chosen entry still names the old path, which no longer exists.
  fs::rename(gimp, programs / "gimp-moved");
  // The id 999999 is never resolved: the missing program is detected first.
  auto r = edit_copy_with_photo_editor(sys, 999999, chosen);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value,
            (json{{"status", "unavailable"}, {"copyPath", nullptr}, {"editorName", "gimp"}}));

  auto renamed = photo_editor_for(programs / "gimp-moved");
  // The file exists, but the entry no longer matches inspecting it, which also counts as
  // unavailable.
  renamed.name = "GIMP";  // the interface's entry no longer matches the file
  r = edit_copy_with_photo_editor(sys, 1, renamed);
  EXPECT_EQ(r.value["status"], "unavailable");
  EXPECT_EQ(r.value["editorName"], "GIMP");
  // No connection at all proves both checks happen before the resolver is asked.
  EXPECT_EQ(server->connections(), 0);
  EXPECT_TRUE(copies().empty());
}

TEST_F(EditorCommands, AnEditorThatFailsToStartLeavesNoCopy) {
  // A program file without the permission to run it.
  write_file(programs / "viewer", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  // Execute permission is missing, so starting fails with errno 13.
  auto r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(programs / "viewer"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Could not open the edit copy in viewer: Permission denied (os error 13)");
  EXPECT_TRUE(copies().empty());

  // The content is neither a script nor a program, so exec fails with errno 8 even though it may
  // be executed.
  write_file(programs / "garbage", "\x01\x02 not a program", fs::perms::owner_all);
  r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(programs / "garbage"));
  EXPECT_EQ(r.error, "Could not open the edit copy in garbage: Exec format error (os error 8)");
  EXPECT_TRUE(copies().empty());
}

// An editor that starts but ends at once with a failure has not opened the
// copy; one that ends well, or is still running after the wait, has.
TEST_F(EditorCommands, AnEditorThatFailsAtOnceIsAFailure) {
  struct Case {
    const char* name;
    std::string script;
    // Empty means the copy counts as opened.
    std::string error;  // empty: opened
  };
  const Case cases[] = {
      {"no_display", "echo 'viewer: cannot open display:' >&2\necho ' :99' >&2\nexit 1\n",
       "Could not open the edit copy in viewer: the editor exited with status 1: viewer: cannot "
       "open display: :99"},
      {"silent_failure", "exit 3\n",
       "Could not open the edit copy in viewer: the editor exited "
       "with status 3"},
      {"killed", "kill -9 $$\n",
       "Could not open the edit copy in viewer: the editor was ended by signal 9"},
      {"hands_over", "exit 0\n", ""},
      {"keeps_running", "echo $$ > '" + (data / "editor.pid").string() + "'\nexec sleep 600\n", ""},
  };
  // Editors are watched for 300 ms. An exit within that time decides the outcome; one still
  // running when it ends counts as opened.
  sys.editor_start_wait = std::chrono::milliseconds(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears copies of the previous case, so copies() counts this case only.
    fs::remove_all(data / "edited");
    write_file(programs / "viewer", "#!/bin/sh\n" + c.script, fs::perms::owner_all);
    // In the no_display case both stderr lines are expected joined after the status, giving "...
    // status 1: viewer: cannot open display: :99".
    auto r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(programs / "viewer"));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value["status"], "opened");
      EXPECT_EQ(copies().size(), 1u);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
      // A failed start must remove the copy it made.
      EXPECT_TRUE(copies().empty()) << "the copy is removed again";
    }
  }
  // Only the keeps_running case wrote this pid; its sleep 600 is killed so it does not outlive the
  // test.
  const std::string pid = read_file(data / "editor.pid");
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGKILL);
}

// An editor that did not open the copy is said in the window's language,
// its reason too; only what the editor printed stays as it was written.
TEST_F(EditorCommands, AnEditorThatDidNotOpenTheCopyIsSaidInTheWindowsLanguage) {
  struct Case {
    const char* language;
    // Empty selects the system default entry, whose default application is set to fail with "no
    // handler".
    std::string program;  // empty: the desktop's default application
    fs::perms perms;
    const char* want;
  };
  const auto runnable = fs::perms::owner_all;
  const auto unrunnable = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {"zh-CN", "#!/bin/sh\necho 'viewer: cannot open display' >&2\nexit 1\n", runnable,
       "无法在 viewer 中打开编辑副本：编辑器已退出，状态码 1：viewer: cannot open display"},
      {"zh-TW", "#!/bin/sh\nexit 3\n", runnable,
       "無法在 viewer 中開啟編輯副本：編輯器已結束，狀態碼 3"},
      {"zh-TW", "#!/bin/sh\nkill -9 $$\n", runnable,
       "無法在 viewer 中開啟編輯副本：編輯器被訊號 9 終止"},
      {"zh-CN", "#!/bin/sh\n", unrunnable, "无法在 viewer 中打开编辑副本：没有权限"},
      {"zh-TW", "\x01\x02 not a program", runnable,
       "無法在 viewer 中開啟編輯副本：該檔案不是可執行的程式"},
      {"zh-CN", "", runnable, "无法在默认照片应用中打开编辑副本：no handler"},
      {"zh-TW", "", runnable, "無法在預設相片應用程式中開啟編輯副本：no handler"},
  };
  sys.editor_start_wait = std::chrono::milliseconds(300);
  // Makes every default-application case fail with this reason text.
  default_app_failure = "no handler";
  // The target is ignored for the system default, so a nonexistent path is fine.
  const PhotoEditor def{"system-default-linux", "default image app", "/nonexistent", false, true};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string language = c.language;
    webview::set_native_language([language] { return language; });
    // Each case starts without a viewer and writes one only when the case has a program.
    fs::remove(programs / "viewer");
    if (!c.program.empty()) write_file(programs / "viewer", c.program, c.perms);
    auto r = edit_copy_with_photo_editor(
        sys, 7, c.program.empty() ? def : photo_editor_for(programs / "viewer"));
    EXPECT_FALSE(r.ok);
    // The surrounding text and the OS reasons are in the case's language; "no handler" and the
    // editor's own printout stay as written.
    EXPECT_EQ(r.error, c.want);
    EXPECT_TRUE(copies().empty());
  }
  webview::set_native_language(nullptr);

  // A chosen editor that went or changed while the copy was made.
  EXPECT_EQ(editor_gone("en", "video"), "The selected video editor is not available");
  EXPECT_EQ(editor_gone("zh-CN", "photo"), "所选的照片编辑器不可用");
  EXPECT_EQ(editor_gone("zh-TW", "video"), "所選的影片編輯器無法使用");
  EXPECT_EQ(editor_changed("en", "photo"), "The selected photo editor changed. Select it again");
  EXPECT_EQ(editor_changed("zh-CN", "video"), "所选的视频编辑器已更改，请重新选择");
  EXPECT_EQ(editor_changed("zh-TW", "photo"), "所選的相片編輯器已變更，請重新選擇");
}

// An editor's messages go to a file of its own, not to the shell, so it
// outlives the shell; the file goes once the editor has ended.
TEST_F(EditorCommands, AnEditorWritesItsMessagesToAFileOfItsOwn) {
  // Under the cache folder set in SetUp.
  const auto outputs = tmp.path() / "cache" / "com.marwend.tovrinsyncai" / "editor-output";
  const auto listed = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(outputs, ec)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  };
  sys.editor_start_wait = std::chrono::milliseconds(300);
  // exec keeps the shell's pid for sleep, so the recorded pid is the process that holds the log
  // for the rest of the test.
  write_file(programs / "viewer",
             "#!/bin/sh\necho $$ > '" + (data / "editor.pid").string() +
                 "'\necho 'Gtk-WARNING: a warning' >&2\necho 'opened'\nexec sleep 600\n",
             fs::perms::owner_all);
  auto r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(programs / "viewer"));
  ASSERT_TRUE(r.ok) << r.error;
  const pid_t editor = std::stoi(read_file(data / "editor.pid"));
  // One log, named after the editor's pid, holding both its stderr and stdout in the order
  // written.
  EXPECT_EQ(listed(), std::vector<std::string>{std::to_string(editor) + ".log"});
  EXPECT_EQ(read_file(outputs / (std::to_string(editor) + ".log")),
            "Gtk-WARNING: a warning\nopened\n");
  // Linux /proc links show that the editor's stdout and stderr themselves are the log file.
  for (const char* fd : {"/fd/1", "/fd/2"}) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(editor) + fd),
              outputs / (std::to_string(editor) + ".log"))
        << fd;
  }

  ::kill(editor, SIGKILL);
  // kill only sends the signal, so the test waits up to 10 s for the process to be gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform::process_alive(editor) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(platform::process_alive(editor));
  // The next launch clears what ended editors left; one that ends at once
  // leaves nothing.
  write_file(programs / "viewer", "#!/bin/sh\necho handed over >&2\nexit 0\n",
             fs::perms::owner_all);
  r = edit_copy_with_photo_editor(sys, 7, photo_editor_for(programs / "viewer"));
  ASSERT_TRUE(r.ok) << r.error;
  // On failure, the streamed text names the first leftover file.
  EXPECT_TRUE(listed().empty()) << listed().front();
}

// Waits for a state, at most thirty seconds (a busy machine).
bool becomes(const std::function<bool()>& state) {
  // The state is checked before the deadline on each pass, so a state reached just in time still
  // counts; the poll interval is 5 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!state()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The editor's file comes down to its bound; once "go" is there the editor
// writes "after" and touches "{written}2". It appends: what it writes next
// follows the note, with no hole before it.
void expect_kept_small_then_appended(const fs::path& log, const OutputBound& bound,
                                     const fs::path& go, const fs::path& written) {
  EXPECT_TRUE(becomes([&] {
    std::error_code ec;
    // A missing file gives an error here; it counts as not yet small, not as size 0.
    const auto size = fs::file_size(log, ec);
    return !ec && size <= bound.cap;
  })) << (fs::exists(log) ? "larger than its bound" : "removed while a process holds it");
  // Creating go lets the program write its last line.
  write_file(go, "");
  ASSERT_TRUE(becomes([&] { return fs::exists(written.string() + "2"); }));
  // Emptied at least once, maybe while the warnings still came: then what
  // came after that stays, within the bound.
  const auto kept = read_file(log);
  // The log must open with the note that says earlier output was removed.
  EXPECT_EQ(kept.rfind("[earlier output removed: the file is kept small]\n", 0), 0u);
  // Guards the substr below; "after\n" alone is 6 bytes.
  ASSERT_GE(kept.size(), 6u);
  // The kept text may be the whole bound plus the 6 bytes written after the last cut.
  EXPECT_LE(kept.size(), bound.cap + 6);
  // The program only writes 'w' characters, so a NUL byte can only come from a gap left by cutting
  // the file while the writer keeps its old offset.
  EXPECT_EQ(kept.find('\0'), std::string::npos) << "no hole";
  EXPECT_EQ(kept.substr(kept.size() - 6), "after\n");
}

// A program that writes 256 KiB of warnings at once and touches `written`,
// then, once `go` is there, writes "after" and touches "{written}2", and
// then runs on holding its output.
void write_chatty_program(const fs::path& program, const fs::path& written, const fs::path& go) {
  // Exactly 262144 = 256 KiB goes to stderr at once. tr turns the zero bytes into 'w', so the
  // program itself never writes a NUL.
  write_file(program,
             "#!/bin/sh\nhead -c 262144 /dev/zero | tr '\\0' w >&2\ntouch '" + written.string() +
                 "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\necho after >&2\n" +
                 "touch '" + written.string() + "2'\nexec sleep 600\n",
             fs::perms::owner_all);
}

// The process whose pid the file names, ended by `end()` or at the latest
// when the test ends.
struct Background {
  // Its content is the pid to end; empty or missing means nothing to end.
  fs::path pid_file;
  void end() {
    const std::string pid = read_file(pid_file);
    // std::stoi stops at the trailing newline the shell's echo leaves.
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    // Removing the file makes a second end(), such as the destructor's after an explicit call, do
    // nothing.
    fs::remove(pid_file);
  }
  // Ends the program even when an ASSERT returns early from the test.
  ~Background() { end(); }
};

// A launcher (xdg-open, a script) starts the program in the background and
// ends, at once or after the start's wait: the program writes on into the
// output file, which stays bounded while it does and goes once it has ended.
TEST_F(EditorCommands, AnOutputFileStaysBoundedWhileAProgramTheLauncherStartedHoldsIt) {
  const auto outputs = tmp.path() / "cache" / "com.marwend.tovrinsyncai" / "editor-output";
  const auto written = data / "written";
  const auto go = data / "go";
  write_chatty_program(programs / "program", written, go);
  // Cap of 64 KiB, a quarter of what the program writes at once.
  const OutputBound bound{64 * 1024, std::chrono::milliseconds(20)};
  struct Case {
    const char* name;
    const char* end;
  };
  // The second launcher sleeps 0.3 s, longer than the 100 ms start wait given to launch_editor
  // below.
  const Case cases[] = {{"ends at once", "exit 0"}, {"ends after the wait", "sleep 0.3\nexit 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the markers of the previous case, so each becomes waits for this case's program.
    for (const auto& f : {written, go, fs::path(written.string() + "2")}) fs::remove(f);
    const auto launcher_pid = data / "launcher.pid", program_pid = data / "program.pid";
    // Removed before Background is built, so a stale pid from the previous case is neither read
    // nor killed.
    fs::remove(program_pid);
    Background program{program_pid};
    // The launcher records its own pid, starts the program in the background with the copy path as
    // its argument, records the program's pid, then ends.
    write_file(programs / "launcher",
               "#!/bin/sh\necho $$ > '" + launcher_pid.string() + "'\n'" +
                   (programs / "program").string() + "' \"$1\" &\necho $! > '" +
                   program_pid.string() + "'\n" + c.end + "\n",
               fs::perms::owner_all);
    // An empty optional means the launch succeeded.
    ASSERT_EQ(launch_editor(programs / "launcher", data / "copy.jpg",
                            std::chrono::milliseconds(100), bound),
              std::nullopt);
    ASSERT_TRUE(becomes([&] { return fs::exists(written) && !read_file(program_pid).empty(); }));
    const pid_t launcher = std::stoi(read_file(launcher_pid));
    // After the launcher has ended, only the background program holds the log.
    ASSERT_TRUE(becomes([&] { return !platform::process_alive(launcher); }));
    // The log is named after the launcher's pid, although the program it started is what writes to
    // it now.
    const auto log = outputs / (std::to_string(launcher) + ".log");
    expect_kept_small_then_appended(log, bound, go, written);

    program.end();
    // Once the program is killed, nothing holds the log, and it is expected to be removed.
    EXPECT_TRUE(becomes([&] { return !fs::exists(log); })) << "no process holds it any more";
  }
}

// A terminal's Ctrl+C or hang-up reaches the foreground process group and
// session of the app; the editor, with the user's unsaved work, is in
// neither. Its output file is bounded while it runs and goes when it ends.
TEST_F(EditorCommands, AnEditorRunsInASessionOfItsOwnWithABoundedOutputFile) {
  const auto outputs = tmp.path() / "cache" / "com.marwend.tovrinsyncai" / "editor-output";
  const auto pid_file = data / "editor.pid";
  const auto written = data / "written";
  const auto go = data / "go";
  // 256 KiB of warnings at once, then one more line when told.
  write_file(programs / "chatty",
             "#!/bin/sh\necho $$ > '" + pid_file.string() +
                 "'\nhead -c 262144 /dev/zero | tr '\\0' w >&2\ntouch '" + written.string() +
                 "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\necho after >&2\n" +
                 "touch '" + written.string() + "2'\nexec sleep 600\n",
             fs::perms::owner_all);
  const OutputBound bound{64 * 1024, std::chrono::milliseconds(20)};
  ASSERT_EQ(
      launch_editor(programs / "chatty", data / "copy.jpg", std::chrono::milliseconds(100), bound),
      std::nullopt);
  ASSERT_TRUE(becomes([&] { return fs::exists(written); }));
  const pid_t editor = std::stoi(read_file(pid_file));
  // Its own session and process group, separate from the test's, so a terminal's signals to the
  // app's group or session miss it.
  EXPECT_EQ(::getsid(editor), editor) << "a session of its own";
  EXPECT_EQ(::getpgid(editor), editor) << "a process group of its own";
  EXPECT_NE(::getsid(editor), ::getsid(0));

  const auto log = outputs / (std::to_string(editor) + ".log");
  expect_kept_small_then_appended(log, bound, go, written);

  ::kill(editor, SIGKILL);
  EXPECT_TRUE(becomes([&] { return !fs::exists(log); })) << "the file of an ended editor goes";
}

// At the app's start the files of editors that ended after the last run go,
// also where another process has the ended editor's pid now (it does not hold
// the file); a running editor's stays.
TEST_F(EditorCommands, TheAppsStartRemovesTheFilesOfEndedEditors) {
  const auto outputs = tmp.path() / "cache" / "com.marwend.tovrinsyncai" / "editor-output";
  // A pid taken to have no running process, and a "starting-" file an unfinished launch left.
  write_file(outputs / "999999999.log", "an editor of an earlier run");
  write_file(outputs / "starting-999999998-0.log", "a launch the last run did not finish");
  // This test process is alive under that pid but never opened the file, so a living pid alone
  // must not keep it.
  const auto reused = outputs / (std::to_string(::getpid()) + ".log");
  write_file(reused, "an ended editor whose pid this test process has now");
  const auto reused_start = outputs / ("starting-" + std::to_string(::getpid()) + "-0.log");
  write_file(reused_start, "a launch of an earlier run whose pid this process has now");
  platform::SpawnOptions opts;
  opts.program = "/bin/sh";
  // With sh -c, the argument after the script becomes $0, so the shell appends its output to
  // outputs/{its pid}.log, the way an earlier run left a launched editor.
  opts.args = {"-c", "exec >>\"$0/$$.log\" 2>&1; echo started; exec sleep 600", outputs.string()};
  opts.stdin_mode = platform::Stdio::Null;
  opts.new_session = true;
  auto spawned = platform::spawn(opts);
  ASSERT_TRUE(spawned.child) << spawned.error;
  const auto running = outputs / (std::to_string(spawned.child->pid()) + ".log");
  // Waiting for content ensures the redirection is open before adoption looks at the folder.
  ASSERT_TRUE(becomes([&] { return fs::exists(running) && fs::file_size(running) > 0; }));
  adopt_editor_outputs();
  EXPECT_FALSE(fs::exists(outputs / "999999999.log"));
  EXPECT_FALSE(fs::exists(outputs / "starting-999999998-0.log"));
  EXPECT_FALSE(fs::exists(reused)) << "kept for a process that never wrote it";
  EXPECT_FALSE(fs::exists(reused_start)) << "kept for a process that never wrote it";
  // The only file a live process holds must be kept.
  EXPECT_TRUE(fs::exists(running));
  spawned.child->kill();
  spawned.child->wait();
}

// An editor left open across a restart of the app, or a program its launcher
// started: the new run keeps the file under the bound while a process holds
// it, and removes it once none does.
TEST_F(EditorCommands, TheAppsStartAdoptsTheFilesStillHeld) {
  const auto outputs = tmp.path() / "cache" / "com.marwend.tovrinsyncai" / "editor-output";
  fs::create_directories(outputs);
  const auto written = data / "written";
  const auto go = data / "go";
  const auto program_pid = data / "program.pid";
  write_chatty_program(programs / "program", written, go);
  // Single-quoted, so the path can be used in the shell command lines below.
  const std::string program = "'" + (programs / "program").string() + "'";
  struct Case {
    const char* name;
    // Runs after the exec redirection, so everything it starts inherits the log.
    std::string run;  // after its output went to "{its pid}.log", as an earlier run left it
  };
  // The first case execs the program, so it keeps the shell's pid; the second backgrounds it and
  // lets the shell exit, leaving the program as the log's only holder.
  const Case cases[] = {
      {"the editor itself", "echo $$ > '" + program_pid.string() + "'; exec " + program},
      {"a program its launcher started",
       program + " & echo $! > '" + program_pid.string() + "'; exit 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : {written, go, fs::path(written.string() + "2"), program_pid})
      fs::remove(f);
    Background program{program_pid};
    platform::SpawnOptions opts;
    opts.program = "/bin/sh";
    opts.args = {"-c", "exec >>\"$0/$$.log\" 2>&1; " + c.run, outputs.string()};
    opts.stdin_mode = platform::Stdio::Null;
    opts.new_session = true;
    auto spawned = platform::spawn(opts);
    ASSERT_TRUE(spawned.child) << spawned.error;
    const auto log = outputs / (std::to_string(spawned.child->pid()) + ".log");
    ASSERT_TRUE(becomes([&] { return fs::exists(written) && !read_file(program_pid).empty(); }));
    // The log is still unbounded here, so any cut seen afterwards was done by
    // adopt_editor_outputs.
    ASSERT_GT(fs::file_size(log), 64u * 1024);

    const OutputBound bound{64 * 1024, std::chrono::milliseconds(20)};
    adopt_editor_outputs(bound);
    expect_kept_small_then_appended(log, bound, go, written);

    program.end();
    // Reaps the spawned shell, which has either exec'd into the killed program or already exited.
    spawned.child->wait();
    EXPECT_TRUE(becomes([&] { return !fs::exists(log); })) << "no process holds it any more";
  }
}

TEST_F(EditorCommands, SystemDefaultGoesToTheDesktopWhateverTheTarget) {
  const PhotoEditor def{"system-default-linux", "default image app", "/nonexistent", false, true};
  // The target /nonexistent is ignored: a system default entry always goes to open_default.
  auto r = edit_copy_with_photo_editor(sys, 7, def);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["status"], "opened");
  EXPECT_EQ(r.value["editorName"], "default image app");
  ASSERT_EQ(opened_by_default.size(), 1u);
  // open_default receives the copy itself, the same path that is reported as copyPath.
  EXPECT_EQ(opened_by_default[0].string(), r.value["copyPath"]);

  default_app_failure = "no handler";
  r = edit_copy_with_photo_editor(sys, 7, def);
  EXPECT_EQ(r.error, "Could not open the edit copy in the default photo app: no handler");
  // The failed open removes its own copy, so only the first call's copy remains.
  EXPECT_EQ(copies().size(), 1u) << "only the first, opened copy stays";
}

TEST_F(EditorCommands, PhotoCopyFailures) {
  const PhotoEditor def{"system-default-linux", "default image app", "", false, true};
  // A time before the epoch makes building the copy name fail, before the resolved file is used.
  now = std::chrono::system_clock::time_point(-std::chrono::milliseconds(5));
  auto r = edit_copy_with_photo_editor(sys, 7, def);
  EXPECT_EQ(r.error,
            "Could not create photo edit copy name: second time provided was later than self");

  now = std::chrono::system_clock::time_point(std::chrono::milliseconds(kStamp));
  // The resolver still answers with this path, but no such file exists in the library.
  source_name = "gone.jpg";
  r = edit_copy_with_photo_editor(sys, 7, def);
  EXPECT_EQ(r.error, "Photo source is not a file: " + (library / "gone.jpg").string());

  mime = "video/mp4";
  r = edit_copy_with_photo_editor(sys, 7, def);
  EXPECT_EQ(r.error, "Photo editing requires one photo");
  // None of the three calls got as far as opening, so the default application was never called.
  EXPECT_TRUE(opened_by_default.empty());
}

TEST_F(EditorCommands, Vimbrel) {
  // With no maker program present, the result is "notInstalled" and the resolver is never
  // contacted.
  auto r = edit_copy_with_vimbrel(sys, 123456);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (json{{"status", "notInstalled"}, {"copyPath", nullptr}}));
  EXPECT_EQ(server->connections(), 0);

  // Present but not executable: not installed, rather than a failed start.
  write_file(programs / "Vimbrel" / "vimbrel", "#!/bin/sh\n",
             fs::perms::owner_read | fs::perms::owner_write);
  r = edit_copy_with_vimbrel(sys, 7);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (json{{"status", "notInstalled"}, {"copyPath", nullptr}}));
  EXPECT_EQ(server->connections(), 0);

  // Replaces the unrunnable file with a working fake, so this call opens a copy.
  fake_editor(programs / "Vimbrel" / "vimbrel");
  r = edit_copy_with_vimbrel(sys, 7);
  ASSERT_TRUE(r.ok) << r.error;
  // Copies of the maker's editor follow the same naming as chosen editors.
  const auto copy = data / "edited" / ("IMG_0001-edit-" + std::to_string(kStamp) + ".JPG");
  EXPECT_EQ(r.value, (json{{"status", "opened"}, {"copyPath", copy.string()}}));
  EXPECT_EQ(editor_arguments(), "1\n" + copy.string() + "\n");

  mime = "video/mp4";
  r = edit_copy_with_vimbrel(sys, 7);
  EXPECT_EQ(r.error, "Vimbrel editing requires one photo");

  mime = "image/png";
  source_name = "nothing.png";
  r = edit_copy_with_vimbrel(sys, 7);
  EXPECT_EQ(r.error, "Vimbrel source is not a file: " + (library / "nothing.png").string());

  source_name = "IMG_0001.JPG";
  // Restores the source, then makes the program unstartable: the failure removes its own copy,
  // leaving only the earlier opened one.
  write_file(programs / "Vimbrel" / "vimbrel", "\x01\x02", fs::perms::owner_all);
  r = edit_copy_with_vimbrel(sys, 7);
  EXPECT_EQ(r.error, "Could not open the edit copy in Vimbrel: Exec format error (os error 8)");
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(EditorCommands, KestrumWithoutTargetIsFoundOnDisk) {
  mime = "video/quicktime";
  source_name = "clip.mov";
  // An empty target makes the command look for the maker's program on disk.
  const VideoEditor recommended{"kestrum-recommended", "Kestrum", "", true, false};
  auto r = edit_copy_with_video_editor(sys, 5, recommended);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value,
            (json{{"status", "notInstalled"}, {"copyPath", nullptr}, {"editorName", "Kestrum"}}));
  EXPECT_EQ(server->connections(), 0);

  fake_editor(programs / "Kestrum" / "kestrum");
  r = edit_copy_with_video_editor(sys, 5, recommended);
  ASSERT_TRUE(r.ok) << r.error;
  // A video copy keeps the .mov extension of the resolved file.
  const auto copy = data / "edited" / ("clip-edit-" + std::to_string(kStamp) + ".mov");
  EXPECT_EQ(r.value,
            (json{{"status", "opened"}, {"copyPath", copy.string()}, {"editorName", "Kestrum"}}));
  EXPECT_EQ(editor_arguments(), "1\n" + copy.string() + "\n");

  mime = "image/jpeg";
  r = edit_copy_with_video_editor(sys, 5, recommended);
  EXPECT_EQ(r.error, "Kestrum editing requires one video");

  mime = "video/quicktime";
  write_file(programs / "Kestrum" / "kestrum", "\x01\x02", fs::perms::owner_all);
  r = edit_copy_with_video_editor(sys, 5, recommended);
  EXPECT_EQ(r.error, "Could not open the edit copy in Kestrum: Exec format error (os error 8)");
  EXPECT_EQ(copies().size(), 1u);

  // The working fake is reinstalled so that only the copy name can fail.
  now = std::chrono::system_clock::time_point(-std::chrono::milliseconds(1));
  fake_editor(programs / "Kestrum" / "kestrum");
  r = edit_copy_with_video_editor(sys, 5, recommended);
  EXPECT_EQ(r.error,
            "Could not create Kestrum copy name: second time provided was later than self");
}

TEST_F(EditorCommands, GeneralVideoEditor) {
  mime = "video/mp4";
  source_name = "clip.mov";
  // A Kestrum entry with a target goes through the general branch.
  const auto moved = VideoEditor{"app:/gone/kestrum", "kestrum", "/gone/kestrum", true, false};
  auto r = edit_copy_with_video_editor(sys, 5, moved);
  EXPECT_EQ(r.value,
            (json{{"status", "unavailable"}, {"copyPath", nullptr}, {"editorName", "kestrum"}}));
  EXPECT_EQ(server->connections(), 0);

  const auto player = fake_editor(programs / "QuickTime Player");
  const auto entry = *inspect_video_editor(player);
  // The entry built from a program at this path is expected to be marked as the system default.
  EXPECT_TRUE(entry.is_system_default);
  r = edit_copy_with_video_editor(sys, 5, entry);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["status"], "opened");
  EXPECT_EQ(editor_arguments(), "1\n" + r.value["copyPath"].get<std::string>() + "\n");

  // Without execute permission, starting fails; only the message prefix is checked, since the
  // reason comes from the OS.
  write_file(tmp.path() / "notes.txt", "plain text",
             fs::perms::owner_read | fs::perms::owner_write);
  r = edit_copy_with_video_editor(sys, 5, *inspect_video_editor(tmp.path() / "notes.txt"));
  EXPECT_EQ(r.error.rfind("Could not open the edit copy in notes: ", 0), 0u) << r.error;
  // The one copy left is from the opened call above.
  EXPECT_EQ(copies().size(), 1u);

  mime = "image/png";
  r = edit_copy_with_video_editor(sys, 5, entry);
  EXPECT_EQ(r.error, "Video editing requires one video");
}

// The failure texts of the four ways a copy is opened, each with its
// editor's and its media's words; a failure leaves no copy behind.
TEST_F(EditorCommands, FailureTextsOfEachEditor) {
  const auto gimp = fake_editor(programs / "gimp");
  const auto player = fake_editor(programs / "player");
  const auto vimbrel = fake_editor(programs / "Vimbrel" / "vimbrel");
  const auto kestrum = fake_editor(programs / "Kestrum" / "kestrum");
  const auto gimp_entry = photo_editor_for(gimp);
  const auto player_entry = *inspect_video_editor(player);
  const VideoEditor kestrum_entry{"kestrum-recommended", "Kestrum", "", true, false};
  struct Case {
    const char* name;
    fs::path program;
    std::string mime, other_mime, source;
    // Calls the command under test, using the fixture's current mime, source_name and now.
    std::function<app::Outcome()> edit;
    // Expected error texts, or prefixes of them, for wrong media, a missing source, a failed copy
    // name and a failed start.
    std::string wrong_media, no_source, no_name, no_start;
  };
  const std::string late = "second time provided was later than self";
  const std::string exec = "Exec format error (os error 8)";
  const Case cases[] = {
      {"chosen photo editor", gimp, "image/jpeg", "video/mp4", "IMG_0001.JPG",
       [&] { return edit_copy_with_photo_editor(sys, 7, gimp_entry); },
       "Photo editing requires one photo", "Photo source is not a file: ",
       "Could not create photo edit copy name: ", "Could not open the edit copy in gimp: "},
      {"chosen video editor", player, "video/mp4", "image/jpeg", "clip.mov",
       [&] { return edit_copy_with_video_editor(sys, 5, player_entry); },
       "Video editing requires one video", "Video source is not a file: ",
       "Could not create video edit copy name: ", "Could not open the edit copy in player: "},
      {"maker photo editor", vimbrel, "image/png", "video/mp4", "IMG_0001.JPG",
       [&] { return edit_copy_with_vimbrel(sys, 7); }, "Vimbrel editing requires one photo",
       "Vimbrel source is not a file: ", "Could not create Vimbrel copy name: ",
       "Could not open the edit copy in Vimbrel: "},
      {"maker video editor", kestrum, "video/quicktime", "image/png", "clip.mov",
       [&] { return edit_copy_with_video_editor(sys, 5, kestrum_entry); },
       "Kestrum editing requires one video", "Kestrum source is not a file: ",
       "Could not create Kestrum copy name: ", "Could not open the edit copy in Kestrum: "},
  };
  // Saved so the clock can be restored after the naming failure.
  const auto on_time = now;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mime = c.other_mime;
    source_name = c.source;
    // The other media kind is refused before any copy is made.
    EXPECT_EQ(c.edit().error, c.wrong_media);

    mime = c.mime;
    source_name = "gone.bin";
    EXPECT_EQ(c.edit().error, c.no_source + (library / "gone.bin").string());

    source_name = c.source;
    now = std::chrono::system_clock::time_point(-std::chrono::milliseconds(1));
    EXPECT_EQ(c.edit().error, c.no_name + late);

    now = on_time;
    // The working fake is kept so it can be restored after the start failure.
    const auto kept = read_file(c.program);
    write_file(c.program, "\x01\x02", fs::perms::owner_all);
    EXPECT_EQ(c.edit().error, c.no_start + exec);
    // All four failures removed or never made their copies, so data/edited stays empty.
    EXPECT_TRUE(copies().empty());
    // Restores the fake, so later cases and the fixture's end find a working program.
    write_file(c.program, kept, fs::perms::owner_all);
  }
}

TEST(EditorCommandBodies, ArgumentConversion) {
  std::string reason;
  // A positional array of five values is accepted as an entry, with the third value read as the
  // target.
  auto e = parse_photo_editor(json::array({"app:/x", "x", "/x", false, false}), &reason);
  ASSERT_TRUE(e) << reason;
  EXPECT_EQ((*e)["target"], "/x");
  // An empty object is refused, and the reason names the first missing field.
  EXPECT_FALSE(parse_video_editor(json::object(), &reason));
  EXPECT_EQ(reason, "missing field `id`");
}

}  // namespace
}  // namespace tovrin::editing
