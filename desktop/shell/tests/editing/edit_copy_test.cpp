/*
 * Tests for making edit copies and finding editors. create_edit_copy is checked for the names it
 * picks (stem, time stamp, a -N suffix when a name is taken, shortening to 255 bytes), for
 * concurrent copies, for what a quit mid-copy leaves, and for its free-space refusals. CopyDisk
 * injects a free-space function and a copy function, so tests can hold a copy mid-write or make it
 * fail with a chosen errno. webview::set_native_language switches the language of the message
 * texts and is reset to nullptr after each such test. EditorSystem hooks replace the real search
 * folders and PATH for the editor search. The file also covers inspecting program files and
 * reading editor arguments from JSON.
 */
#include "editing/edit_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "editing/copy_texts.hpp"
#include "editing/photo_editors.hpp"
#include "editing/video_editors.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_system.hpp"
#include "platform/utf8_text.hpp"
#include "support/fake_app_handle.hpp"
#include "support/mounted_folder.hpp"
#include "support/unprivileged_files.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::editing {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Parent folders are created so tests can write into nested paths in one call, and binary mode
// keeps the contents byte-exact.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// Mode 0744 sets the owner's execute bit, which the editor search requires before it counts a file
// as a program.
void write_program(const fs::path& p) {
  write_file(p, "#!/bin/sh\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// --- copy names ----------------------------------------------------------------

TEST(EditCopyName, StemStampSuffixAndExtension) {
  // Only the last extension is split off, so "archive.tar.gz" keeps "archive.tar" as its stem. A
  // leading dot is part of the stem, and "clip." keeps an empty extension with its dot. A stem
  // that is not UTF-8 is replaced by the label argument ("photo"), and an extension that is not
  // UTF-8 is dropped.
  struct Case {
    std::string source;
    std::string expected;
  };
  const Case cases[] = {
      {"IMG_0001.JPG", "IMG_0001-edit-1700000000123.JPG"},
      {"archive.tar.gz", "archive.tar-edit-1700000000123.gz"},
      {"scan", "scan-edit-1700000000123"},
      {".hidden", ".hidden-edit-1700000000123"},
      {"clip.", "clip-edit-1700000000123."},
      {"caf\xe9.jpg", "photo-edit-1700000000123.jpg"},  // stem not UTF-8
      {"pic.j\xe9g", "pic-edit-1700000000123"},         // extension not UTF-8
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so no name is taken and no -N suffix appears.
    TempDir tmp;
    write_file(tmp.path() / c.source, "pixels");
    std::string error;
    auto copy = create_edit_copy(tmp.path() / c.source, tmp.path() / "edited", "1700000000123",
                                 "photo", &error);
    ASSERT_TRUE(copy) << c.source << ": " << error;
    EXPECT_EQ(*copy, tmp.path() / "edited" / c.expected) << c.source;
    EXPECT_EQ(read_file(*copy), "pixels");
  }
}

TEST(EditCopyName, ATakenNameMovesOnWithoutTouchingIt) {
  TempDir tmp;
  const auto src = tmp.path() / "IMG_0001.JPG";
  const auto edited = tmp.path() / "a" / "b" / "edited";  // parents are created
  write_file(src, "new");
  std::string error;
  auto first = create_edit_copy(src, edited, "5", "photo", &error);
  ASSERT_TRUE(first) << error;
  write_file(*first, "the user's edits");
  auto second = create_edit_copy(src, edited, "5", "photo", &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->filename(), "IMG_0001-edit-5-2.JPG");
  // A dangling link holds its name too, and is not followed.
  fs::create_symlink(tmp.path() / "nowhere", edited / "IMG_0001-edit-5-3.JPG");
  auto fourth = create_edit_copy(src, edited, "5", "photo", &error);
  ASSERT_TRUE(fourth) << error;
  EXPECT_EQ(fourth->filename(), "IMG_0001-edit-5-4.JPG");
  EXPECT_EQ(read_file(*first), "the user's edits");
  EXPECT_FALSE(fs::exists(tmp.path() / "nowhere"));
}

TEST(EditCopyName, CopiesInTheSameMillisecondAllSurvive) {
  TempDir tmp;
  const auto src = tmp.path() / "IMG.JPG";
  // With 256 KiB per copy, the eight copies overlap in time. Each must claim its own name with
  // stamp "42", and the full size of every file shows that none was overwritten by another.
  write_file(src, std::string(256 * 1024, 'x'));
  constexpr int kCopies = 8;
  std::vector<std::optional<fs::path>> copies(kCopies);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCopies; ++i) {
    threads.emplace_back([&, i] {
      std::string error;
      copies[static_cast<std::size_t>(i)] =
          create_edit_copy(src, tmp.path() / "edited", "42", "photo", &error);
    });
  }
  for (auto& t : threads) t.join();
  std::set<fs::path> names;
  for (const auto& c : copies) {
    ASSERT_TRUE(c);
    names.insert(*c);
    EXPECT_EQ(fs::file_size(*c), 256u * 1024u);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kCopies));
}

// A legal library name near the file system's limit still gets a copy: the
// stem is shortened (at a character boundary), the extension kept.
TEST(EditCopyName, ALongNameIsShortenedToFit) {
  std::string accented;
  // 118 two-byte characters make 236 bytes, the same as the 'a' stem, and 251 'b's make a 255-byte
  // name. With the 19-byte "-edit-1700000000123" and ".jpg", 236 + 23 = 259 bytes is too long, so
  // the stem is cut to 255 - 23 = 232 bytes, or to 230 when "-2" is added.
  for (int i = 0; i < 118; ++i) accented += "\xc3\xa9";  // é, two bytes each
  for (const std::string& stem : {std::string(236, 'a'), accented, std::string(251, 'b')}) {
    TempDir tmp;
    const std::string name = stem + ".jpg";
    write_file(tmp.path() / name, "pixels");
    std::string error;
    // The second pass runs in the same folder, so its name collides with the first and takes "-2",
    // and it must still fit in 255 bytes.
    for (const char* suffix : {"", "-2"}) {
      auto copy = create_edit_copy(tmp.path() / name, tmp.path() / "edited", "1700000000123",
                                   "photo", &error);
      ASSERT_TRUE(copy) << error;
      const std::string made = copy->filename();
      const std::string tail = std::string("-edit-1700000000123") + suffix + ".jpg";
      EXPECT_LE(made.size(), 255u);
      ASSERT_GT(made.size(), tail.size());
      EXPECT_EQ(made.substr(made.size() - tail.size()), tail);
      const std::string kept = made.substr(0, made.size() - tail.size());
      // rfind(kept, 0) == 0 holds only when the kept part is a prefix of the original stem.
      EXPECT_EQ(stem.rfind(kept, 0), 0u) << "a prefix of the stem";
      EXPECT_TRUE(platform::is_valid_utf8(kept)) << kept;
      EXPECT_EQ(read_file(*copy), "pixels");
    }
  }
}

// The shell quits (exit with the copy still being written on another thread):
// no file is left under an edit-copy name, and no temporary file either.
// With unnamed files the copy has no name to leave; without them (forced
// here as on file systems that have none) the exit removes the hidden file.
TEST(EditCopyName, AQuitMidCopyLeavesNoFile) {
  // Each mode runs in a forked child, so std::exit can end that process mid-copy while the test
  // process survives to inspect the folder.
  for (const bool unnamed_files : {true, false}) {
    SCOPED_TRACE(unnamed_files ? "unnamed files" : "no unnamed files");
    TempDir tmp;
    const auto src = tmp.path() / "VID_0001.mp4";
    {
      std::ofstream(src, std::ios::binary).close();
      // A 512 MiB file made with resize_file takes no time to create but takes long enough to copy
      // that the quit lands mid-copy.
      fs::resize_file(src, 512ull << 20);  // large enough to still be copying
    }
    const auto edited = tmp.path() / "edited";
    fs::create_directories(edited);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::set_unnamed_files_unsupported(!unnamed_files);
      std::thread([&] {
        std::string error;
        create_edit_copy(src, edited, "9", "video", &error);
        ::_exit(3);  // the copy finished before the quit: the test cannot tell
      }).detach();
      // Quit as soon as the copy has a file open in the edit folder.
      for (;;) {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
          std::error_code link_ec;
          const auto target = fs::read_symlink(fd.path(), link_ec).string();
          if (target.rfind(edited.string() + "/", 0) != 0) continue;
          // The hidden name shows that the path without unnamed files was taken.
          const bool hidden = target.find("/.edit-copy-") != std::string::npos;
          std::exit(hidden == unnamed_files ? 4 : 0);
        }
      }
    }
    // Exit code 3 means the copy finished before the quit, 4 means the wrong path was taken, and 0
    // means the quit came mid-copy on the expected path.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "the copy ended before the quit";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the copy took the other path";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(edited)) left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// A copy larger than the free space fails before it writes, so the disk the
// sync server also writes to never fills; one that fits is made.
TEST(EditCopyName, ACopyLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
  TempDir tmp;
  const auto edited = tmp.path() / "disk" / "edited";
  // A 2 MiB tmpfs gives a small, exact disk, and the test is skipped without root. The 3 MiB
  // source cannot fit, and unchanged free bytes show that nothing was written before the refusal;
  // the 64 KiB copy then fits.
  testing::MountedFolder disk(tmp.path() / "disk", "size=2m,mode=0755");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  fs::create_directories(edited);
  const auto free_before = platform::free_bytes(tmp.path() / "disk");
  ASSERT_TRUE(free_before);
  const auto big = tmp.path() / "big.mov";
  write_file(big, std::string(3u << 20, 'v'));
  std::string error;
  EXPECT_FALSE(create_edit_copy(big, edited, "1", "video", &error));
  // The check is a prefix match: the sizes that follow the colon are not checked here.
  EXPECT_EQ(error.rfind("Could not create video edit copy: not enough free space in " +
                            edited.string() + ": ",
                        0),
            0u)
      << error;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(edited)) left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(platform::free_bytes(tmp.path() / "disk"), free_before) << "nothing was written";

  const auto small = tmp.path() / "small.mov";
  write_file(small, std::string(64u << 10, 'v'));
  const auto copy = create_edit_copy(small, edited, "1", "video", &error);
  ASSERT_TRUE(copy) << error;
  EXPECT_EQ(fs::file_size(*copy), 64u << 10);
}

// Two copies started together: the second is checked against what the first
// still has to write, and refused before it writes, instead of both filling
// the disk and failing. The first one's claim ends with it.
TEST(EditCopySpace, CopiesUnderWayShareTheFreeSpace) {
  TempDir tmp;
  const auto edited = tmp.path() / "edited";
  const auto clip = tmp.path() / "clip.mov";
  write_file(clip, std::string(3'000'000, 'v'));
  // Room for one copy and the reserve, not for two.
  auto free = [](const fs::path&) { return std::optional<std::uintmax_t>(5'000'000); };
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The held disk signals entered from inside its copy step and then blocks, so its space claim
  // stays live while the second copy is tried. plain passes an empty copy function, and the third
  // copy below still completes with it.
  CopyDisk held{free, [&](int in, int out) {
                  entered.set_value();
                  released.wait();
                  return platform::copy_file_contents(in, out);
                }};
  const CopyDisk plain{free, {}};

  std::optional<fs::path> first;
  std::string first_error;
  std::thread writer(
      [&] { first = create_edit_copy(clip, edited, "1", "video", &first_error, held); });
  // However the test ends, the held copy is let go and waited for.
  struct Release {
    std::promise<void>& p;
    std::thread& t;
    ~Release() {
      try {
        p.set_value();
      } catch (const std::future_error&) {
      }
      if (t.joinable()) t.join();
    }
  } release_at_end{release, writer};
  // Waiting on entered makes sure the held copy is inside its copy step before the second attempt
  // starts.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  std::string error;
  EXPECT_FALSE(create_edit_copy(clip, edited, "2", "video", &error, plain));
  EXPECT_EQ(error,
            "Could not create video edit copy: not enough free space in " + edited.string() +
                ": 4.1 MB needed, 5.0 MB free, 3.1 MB of it kept for edit copies being made");
  // Once the first copy finishes, its claim ends, so the third copy, with the same 5,000,000 bytes
  // free, is made.
  release.set_value();
  writer.join();
  ASSERT_TRUE(first) << first_error;
  EXPECT_EQ(fs::file_size(*first), 3'000'000u);

  const auto third = create_edit_copy(clip, edited, "3", "video", &error, plain);
  ASSERT_TRUE(third) << error;
  std::set<fs::path> left;
  for (const auto& e : fs::directory_iterator(edited)) left.insert(e.path());
  EXPECT_EQ(left, (std::set<fs::path>{*first, *third})) << "the refused copy left nothing";
}

// The refusal a user acts on (free space) is said whole in the window's
// language, the sizes in the shared size text; nothing is written.
TEST(EditCopySpace, TheRefusalIsInTheWindowsLanguage) {
  TempDir tmp;
  const auto edited = tmp.path() / "edited";
  const auto clip = tmp.path() / "clip.mov";
  write_file(clip, std::string(3'000'000, 'v'));
  // 2,345,678 bytes free shows as "2.3 MB", and no "kept" clause appears because no other copy is
  // under way. The labels "video" and "photo" are translated in the Chinese texts, and any other
  // label appears as given, with spaces around it.
  const CopyDisk small{[](const fs::path&) { return std::optional<std::uintmax_t>(2'345'678); },
                       {}};
  const std::string at = edited.string();
  struct Case {
    const char* language;
    const char* label;
    std::string want;
  };
  const Case cases[] = {
      {"en", "Vimbrel",
       "Could not create Vimbrel edit copy: not enough free space in " + at +
           ": 4.1 MB needed, 2.3 MB free"},
      {"zh-CN", "Vimbrel",
       "无法创建 Vimbrel 编辑副本：" + at + " 中的可用空间不足：需要 4.1 MB，可用 2.3 MB"},
      {"zh-CN", "video",
       "无法创建视频编辑副本：" + at + " 中的可用空间不足：需要 4.1 MB，可用 2.3 MB"},
      {"zh-TW", "photo",
       "無法建立相片編輯副本：" + at + " 中的可用空間不足：需要 4.1 MB，可用 2.3 MB"},
      {"zh-TW", "Kestrum",
       "無法建立 Kestrum 編輯副本：" + at + " 中的可用空間不足：需要 4.1 MB，可用 2.3 MB"},
  };
  for (const auto& c : cases) {
    // The language comes from a function that is called when the message is built. It is a
    // process-wide setting, so it is cleared with nullptr afterwards.
    webview::set_native_language([&c] { return std::string(c.language); });
    std::string error;
    EXPECT_FALSE(create_edit_copy(clip, edited, "1", c.label, &error, small));
    EXPECT_EQ(error, c.want) << c.language;
  }
  webview::set_native_language(nullptr);
  EXPECT_TRUE(fs::is_empty(edited)) << "a refused copy leaves nothing";
}

TEST(EditCopySpace, TheRefusalNamesWhatCopiesUnderWayKeep) {
  // The fields are needed, free and kept, in the order the message prints them. Sizes are shown as
  // decimal megabytes to one place: 4,100,000 bytes is "4.1 MB".
  const SpaceShortfall s{4'100'000, 5'000'000, 3'100'000};
  EXPECT_EQ(space_refusal("en", "video", "/e", s),
            "Could not create video edit copy: not enough free space in /e: 4.1 MB needed, 5.0 MB "
            "free, 3.1 MB of it kept for edit copies being made");
  EXPECT_EQ(space_refusal("zh-CN", "video", "/e", s),
            "无法创建视频编辑副本：/e 中的可用空间不足：需要 4.1 MB，可用 5.0 MB，其中 3.1 MB "
            "留给正在创建的编辑副本");
  EXPECT_EQ(space_refusal("zh-TW", "video", "/e", s),
            "無法建立影片編輯副本：/e 中的可用空間不足：需要 4.1 MB，可用 5.0 MB，其中 3.1 MB "
            "保留給正在建立的編輯副本");
}

// A copy that fails midway says why in the window's language alone: the
// reason is the shell's own word for the error, never the system's text,
// which follows the process locale, not the window.
TEST(EditCopyFailure, TheReasonIsInTheWindowsLanguage) {
  TempDir tmp;
  const auto clip = tmp.path() / "clip.mov";
  write_file(clip, std::string(4096, 'v'));
  const auto edited = tmp.path() / "edited";
  struct Case {
    int errnum;
    const char* language;
    const char* label;
    std::string want;
  };
  // EXDEV has no word of its own in the shell, so it falls back to "system error" followed by its
  // number, in each language.
  const std::string other = std::to_string(EXDEV);
  const Case cases[] = {
      {ENOSPC, "en", "video", "Could not create video edit copy: the disk is full"},
      {ENOSPC, "zh-CN", "video", "无法创建视频编辑副本：磁盘已满"},
      {ENOSPC, "zh-TW", "photo", "無法建立相片編輯副本：磁碟已滿"},
      {EIO, "en", "Vimbrel",
       "Could not create Vimbrel edit copy: the disk could not be read or written"},
      {EIO, "zh-CN", "Vimbrel", "无法创建 Vimbrel 编辑副本：磁盘读写出错"},
      {EIO, "zh-TW", "video", "無法建立影片編輯副本：磁碟讀寫錯誤"},
      {EDQUOT, "zh-TW", "Kestrum", "無法建立 Kestrum 編輯副本：磁碟配額已用完"},
      {EACCES, "zh-CN", "photo", "无法创建照片编辑副本：没有权限"},
      {EROFS, "en", "photo", "Could not create photo edit copy: the disk is read-only"},
      {ENOENT, "zh-TW", "video", "無法建立影片編輯副本：檔案或資料夾已不存在"},
      {EFBIG, "zh-CN", "video", "无法创建视频编辑副本：文件太大，此磁盘的文件系统无法存放"},
      {EXDEV, "en", "photo", "Could not create photo edit copy: system error " + other},
      {EXDEV, "zh-CN", "photo", "无法创建照片编辑副本：系统错误 " + other},
      {EXDEV, "zh-TW", "photo", "無法建立相片編輯副本：系統錯誤 " + other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.errnum));
    webview::set_native_language([&c] { return std::string(c.language); });
    const int errnum = c.errnum;
    // The copy function returns an errno value, and create_edit_copy maps it to the shell's own
    // text. The empty free-space function is still enough for this 4096-byte copy to reach the
    // copy step.
    const CopyDisk failing{{}, [errnum](int, int) { return errnum; }};
    std::string error;
    EXPECT_FALSE(create_edit_copy(clip, edited, "1", c.label, &error, failing));
    EXPECT_EQ(error, c.want);
  }
  EXPECT_TRUE(fs::is_empty(edited)) << "a failed copy leaves nothing";

  // The copy step's other failures speak the same language.
  webview::set_native_language([] { return std::string("zh-CN"); });
  std::string error;
  // A missing source and a file where the folder should go are reported in the set language too,
  // and only the missing-source text names the path.
  EXPECT_FALSE(create_edit_copy(tmp.path() / "gone.jpg", edited, "1", "photo", &error));
  EXPECT_EQ(error, "无法创建照片编辑副本：" + (tmp.path() / "gone.jpg").string() + " 不是文件");
  write_file(tmp.path() / "blocker", "a file where the folder should go");
  webview::set_native_language([] { return std::string("zh-TW"); });
  EXPECT_FALSE(create_edit_copy(clip, tmp.path() / "blocker" / "e", "1", "video", &error));
  EXPECT_EQ(error, "無法建立影片編輯資料夾：需要資料夾的位置上是一個檔案");
  webview::set_native_language(nullptr);
}

// In English the label is capitalised at the start of the source text ("photo" becomes "Photo"),
// and the text ends with the path.
TEST(EditCopyName, FailureTextsNameThePath) {
  TempDir tmp;
  std::string error;
  const auto missing = tmp.path() / "gone.jpg";
  EXPECT_FALSE(create_edit_copy(missing, tmp.path() / "e", "1", "Vimbrel", &error));
  EXPECT_EQ(error, "Vimbrel source is not a file: " + missing.string());
  EXPECT_FALSE(create_edit_copy(tmp.path(), tmp.path() / "e", "1", "photo", &error));
  EXPECT_EQ(error, "Photo source is not a file: " + tmp.path().string());

  write_file(tmp.path() / "src.mov", "v");
  write_file(tmp.path() / "blocker", "a file where the folder should go");
  EXPECT_FALSE(create_edit_copy(tmp.path() / "src.mov", tmp.path() / "blocker" / "e", "1",
                                "Kestrum", &error));
  EXPECT_EQ(error,
            "Could not create Kestrum edit directory: a file stands where a folder is needed");

  // A folder the user may not write to; checked as an ordinary user even under root.
  fs::permissions(tmp.path(), fs::perms(0755));
  fs::create_directories(tmp.path() / "ro");
  ::chmod((tmp.path() / "ro").c_str(), 0555);
  {
    testing::UnprivilegedFiles as_user;
    ASSERT_TRUE(as_user.active());
    EXPECT_FALSE(create_edit_copy(tmp.path() / "src.mov", tmp.path() / "ro", "1", "video", &error));
  }
  EXPECT_EQ(error, "Could not create video edit copy: permission denied");
  EXPECT_TRUE(fs::is_empty(tmp.path() / "ro"));
  ::chmod((tmp.path() / "ro").c_str(), 0755);
}

// The stamp is the decimal count of milliseconds since 1970, and the epoch itself gives "0". A
// time before 1970 fails, with the error text shown.
TEST(EditCopyStamp, MillisecondsSince1970) {
  using namespace std::chrono;
  std::string error;
  EXPECT_EQ(copy_time_stamp(system_clock::time_point(milliseconds(1700000000123)), &error),
            "1700000000123");
  EXPECT_EQ(copy_time_stamp(system_clock::time_point(), &error), "0");
  EXPECT_FALSE(copy_time_stamp(system_clock::time_point(-milliseconds(1)), &error));
  EXPECT_EQ(error, "second time provided was later than self");
}

// --- the maker's editors on disk ---------------------------------------------

class MakerSearch : public ::testing::Test {
 protected:
  // The hooks replace the real maker folders and the PATH variable, and an empty path_var stands
  // for an unset PATH.
  TempDir tmp;
  EditorSystem sys;
  std::optional<std::string> path_var;
  void SetUp() override {
    sys.maker_search_folders = [this] {
      return std::vector<fs::path>{tmp.path() / "local", tmp.path() / "opt",
                                   tmp.path() / "usrlocal"};
    };
    sys.path_variable = [this] { return path_var; };
  }
};

// The order this test shows is: the maker folders in the given order (local, opt, usrlocal), and
// within each folder <folder>/Vimbrel/vimbrel before <folder>/Programs/Vimbrel/vimbrel; PATH is
// searched only after all the folders. In PATH, the relative entry, the empty entry and the
// missing bin1 are skipped.
TEST_F(MakerSearch, FoldersInOrderThenPath) {
  EXPECT_FALSE(find_photo_editor_exe(sys));

  write_program(tmp.path() / "bin2" / "vimbrel");
  path_var =
      "relative/bin::" + (tmp.path() / "bin1").string() + ":" + (tmp.path() / "bin2").string();
  EXPECT_EQ(find_photo_editor_exe(sys), tmp.path() / "bin2" / "vimbrel");

  write_program(tmp.path() / "usrlocal" / "Programs" / "Vimbrel" / "vimbrel");
  EXPECT_EQ(find_photo_editor_exe(sys),
            tmp.path() / "usrlocal" / "Programs" / "Vimbrel" / "vimbrel");
  write_program(tmp.path() / "opt" / "Programs" / "Vimbrel" / "vimbrel");
  EXPECT_EQ(find_photo_editor_exe(sys), tmp.path() / "opt" / "Programs" / "Vimbrel" / "vimbrel");
  write_program(tmp.path() / "opt" / "Vimbrel" / "vimbrel");
  EXPECT_EQ(find_photo_editor_exe(sys), tmp.path() / "opt" / "Vimbrel" / "vimbrel");
  // A folder with the program's name is passed over.
  fs::create_directories(tmp.path() / "local" / "Vimbrel" / "vimbrel");
  EXPECT_EQ(find_photo_editor_exe(sys), tmp.path() / "opt" / "Vimbrel" / "vimbrel");
  write_program(tmp.path() / "local" / "Programs" / "Vimbrel" / "vimbrel");
  EXPECT_EQ(find_photo_editor_exe(sys), tmp.path() / "local" / "Programs" / "Vimbrel" / "vimbrel");

  EXPECT_FALSE(find_video_editor_exe(sys));
  write_program(tmp.path() / "opt" / "Kestrum" / "kestrum");
  EXPECT_EQ(find_video_editor_exe(sys), tmp.path() / "opt" / "Kestrum" / "kestrum");
}

// Both non-executable files are readable but are ignored, so the search falls through to bin2.
TEST_F(MakerSearch, AFileThatMayNotBeRunIsNotInstalled) {
  // Root may read and write anything, but runs only files with an execute bit.
  write_file(tmp.path() / "opt" / "Vimbrel" / "vimbrel", "#!/bin/sh\n");
  write_file(tmp.path() / "bin1" / "vimbrel", "#!/bin/sh\n");
  path_var = (tmp.path() / "bin1").string();
  EXPECT_FALSE(find_photo_editor_exe(sys));
  write_program(tmp.path() / "bin2" / "vimbrel");
  path_var = (tmp.path() / "bin1").string() + ":" + (tmp.path() / "bin2").string();
  EXPECT_EQ(find_photo_editor_exe(sys), tmp.path() / "bin2" / "vimbrel");
  // A folder that may be entered is no program either.
  fs::create_directories(tmp.path() / "local" / "Kestrum" / "kestrum");
  EXPECT_FALSE(find_video_editor_exe(sys));
}

// The working folder is moved so that ":rel:." would find programs if relative entries were
// searched. It is restored before the assertion so a failure cannot leave it changed.
TEST_F(MakerSearch, RelativePathEntriesAreNeverSearched) {
  const fs::path old = fs::current_path();
  fs::current_path(tmp.path());
  write_program(tmp.path() / "vimbrel");
  write_program(tmp.path() / "rel" / "vimbrel");
  path_var = ":rel:.";
  auto found = find_photo_editor_exe(sys);
  fs::current_path(old);
  EXPECT_FALSE(found);
}

// --- inspecting a program file -------------------------------------------------

TEST(InspectEditor, NameIdAndFlags) {
  // The id is "app:" plus the path, and the name is the file name without its extension. The
  // photo-editor flag matches the upper-case name. The fields are id, name, target, the editor
  // flag and the system-default flag.
  TempDir tmp;
  write_file(tmp.path() / "VIMBREL.EXE", "x");
  auto p = inspect_photo_editor(tmp.path() / "VIMBREL.EXE");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (PhotoEditor{"app:" + (tmp.path() / "VIMBREL.EXE").string(), "VIMBREL",
                             (tmp.path() / "VIMBREL.EXE").string(), true, false}));

  write_file(tmp.path() / "gimp", "x");
  p = inspect_photo_editor(tmp.path() / "gimp");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "gimp");
  EXPECT_FALSE(p->is_vimbrel);

  write_file(tmp.path() / "QuickTime Player.exe", "x");
  auto v = inspect_video_editor(tmp.path() / "QuickTime Player.exe");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->name, "QuickTime Player");
  EXPECT_TRUE(v->is_system_default);
  EXPECT_FALSE(v->is_kestrum);
  write_file(tmp.path() / "kestRUM", "x");
  EXPECT_TRUE(inspect_video_editor(tmp.path() / "kestRUM")->is_kestrum);

  // A symlink's target is kept as the link's own path, not resolved. A folder, a missing file, an
  // empty path and a dangling path all give nothing.
  fs::create_symlink(tmp.path() / "gimp", tmp.path() / "link");
  EXPECT_EQ(inspect_photo_editor(tmp.path() / "link")->target, (tmp.path() / "link").string());
  EXPECT_FALSE(inspect_photo_editor(tmp.path()));
  EXPECT_FALSE(inspect_photo_editor(tmp.path() / "missing"));
  EXPECT_FALSE(inspect_photo_editor(""));
  EXPECT_FALSE(inspect_video_editor(tmp.path() / "dangling"));
}

TEST(InspectEditor, NonUnicodeNamesAreReplaced) {
  TempDir tmp;
  // The byte 0xFF is not UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  write_file(tmp.path() / "ed\xff", "x");
  auto p = inspect_photo_editor(tmp.path() / "ed\xff");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "ed\xEF\xBF\xBD");
}

// --- the editor argument -------------------------------------------------------

TEST(EditorArgument, ObjectOrArrayFormOnly) {
  using json = nlohmann::ordered_json;
  struct Case {
    json value;
    std::string reason;  // empty: accepted
  };
  // The object form ignores unknown keys such as "other". The array form is positional and needs
  // exactly five elements, and each reason string below is matched exactly.
  const json good = {{"id", "app:/x"},          {"name", "x"},
                     {"target", "/x"},          {"isVimbrel", false},
                     {"isSystemDefault", true}, {"other", 1}};
  const Case cases[] = {
      {good, ""},
      {json::array({"app:/x", "x", "/x", false, true}), ""},
      {json::array({"app:/x", "x", "/x", false}),
       "invalid length 4, expected struct PhotoEditor with 5 elements"},
      {json{{"id", "a"}, {"name", "x"}, {"target", "/x"}, {"isVimbrel", false}},
       "missing field `isSystemDefault`"},
      {json{{"id", 1},
            {"name", "x"},
            {"target", "/x"},
            {"isVimbrel", false},
            {"isSystemDefault", true}},
       "invalid type: integer `1`, expected a string (`id`)"},
      {json{{"id", "a"},
            {"name", "x"},
            {"target", "/x"},
            {"isVimbrel", "no"},
            {"isSystemDefault", true}},
       "invalid type: string \"no\", expected a boolean (`isVimbrel`)"},
      {json("editor"), "invalid type: string \"editor\", expected struct PhotoEditor"},
      {json(nullptr), "invalid type: null, expected struct PhotoEditor"},
  };
  for (const auto& c : cases) {
    std::string reason;
    auto e = read_photo_editor(c.value, &reason);
    EXPECT_EQ(e.has_value(), c.reason.empty()) << c.value.dump();
    EXPECT_EQ(reason, c.reason) << c.value.dump();
  }
  std::string reason;
  // For video editors, the fourth element is the isKestrum flag, and an empty target is accepted.
  // The good object lacks that key, so it fails as a video editor.
  auto v = read_video_editor(json::array({"app:/k", "k", "", true, false}), &reason);
  ASSERT_TRUE(v) << reason;
  EXPECT_TRUE(v->is_kestrum);
  EXPECT_FALSE(read_video_editor(good, &reason));
  EXPECT_EQ(reason, "missing field `isKestrum`");
}

}  // namespace
}  // namespace tovrin::editing
