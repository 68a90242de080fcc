#include "sidecar/ffmpeg_sidecar.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_app_handle.hpp"

namespace tovrin::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_file(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (executable)
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A program that prints `script`'s output, padded to `size` bytes.
std::string fake_program(const std::string& script, std::size_t size = 2048) {
  std::string text = "#!/bin/sh\n" + script + "\nexit 0\n";
  if (text.size() < size) text += "#" + std::string(size - text.size() - 2, 'p') + "\n";
  return text;
}

const std::string kSourceFfmpeg =
    fake_program("echo 'ffmpeg version 8.1-bundle Copyright (c) 2000'");
const std::string kSourceFfprobe = fake_program("echo 'ffprobe version 8.1-bundle'");

class FfmpegSidecar : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path data = tmp.path() / "data";
  fs::path bin = data / "bin";
  fs::path resources = tmp.path() / "app";
  fs::path source = resources / "resources" / "bin";
  fs::path libs = source / kLibraryFolder;
  std::vector<std::string> log;
  std::string error;

  void SetUp() override {
    write_file(source / (std::string("ffmpeg-") + kTargetTriple), kSourceFfmpeg, true);
    write_file(source / (std::string("ffprobe-") + kTargetTriple), kSourceFfprobe, true);
    write_file(source / kVersionFile, " 8.1\n");
    write_file(libs / "libavcodec.so.61", "codec");
    write_file(libs / "libavutil.so", "util");
    write_file(libs / "libSHOUT.SO", "not a library name");
    write_file(libs / "README.txt", "notes");
    write_file(libs / kLibraryList, "# needed\n\n  libavcodec.so.61 \nlibavutil.so\n");
  }
  SidecarOptions options() {
    SidecarOptions o;
    o.data_folder = data;
    o.resource_dir = resources;
    o.probe_limit = std::chrono::milliseconds(5000);
    o.log = [this](const std::string& line) { log.push_back(line); };
    return o;
  }
  bool install() {
    log.clear();
    error.clear();
    return install_ffmpeg_sidecar(options(), &error);
  }
  // An installed copy whose ffmpeg prints `probe_script` when asked for its version.
  void preinstall(const std::string& probe_script, std::size_t probe_size = 2048) {
    write_file(bin / "ffmpeg", fake_program(probe_script, probe_size), true);
    write_file(bin / "ffprobe", kSourceFfprobe, true);
    write_file(bin / "libavcodec.so.61", "old codec");
    write_file(bin / "libavutil.so", "old util");
  }
  bool replaced() { return read_file(bin / "ffmpeg") == kSourceFfmpeg; }
  std::string installed_line() { return "Installed sidecar v8.1 to " + bin.string(); }
};

TEST_F(FfmpegSidecar, AFreshDataFolderGetsEverythingWithoutDecisionLines) {
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{installed_line()});
  EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg);
  EXPECT_EQ(read_file(bin / "ffprobe"), kSourceFfprobe);
  EXPECT_NE(fs::status(bin / "ffmpeg").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read_file(bin / "libavcodec.so.61"), "codec");
  EXPECT_EQ(read_file(bin / "libavutil.so"), "util");
  EXPECT_FALSE(fs::exists(bin / "libSHOUT.SO"));
  EXPECT_FALSE(fs::exists(bin / "README.txt"));
  EXPECT_FALSE(fs::exists(bin / kLibraryList));
  // The next start finds it current.
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{"Sidecar v8.1 already installed, skipping copy"});
}

TEST_F(FfmpegSidecar, TheMarkerSwitchesTheInstallOff) {
  for (bool as_folder : {false, true}) {
    fs::remove_all(bin);
    if (as_folder) {
      fs::create_directories(bin / kOwnFfmpegMarker);
    } else {
      write_file(bin / kOwnFfmpegMarker, "");
    }
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log,
              std::vector<std::string>{std::string(kOwnFfmpegMarker) + " found in " + bin.string() +
                                       "; using the user's own FFmpeg, no install"});
    EXPECT_FALSE(fs::exists(bin / "ffmpeg"));
  }
}

struct DecisionCase {
  const char* name;
  std::string probe;  // the installed ffmpeg's script
  std::size_t ffmpeg_size = 2048;
  std::size_t ffprobe_size = 2048;
  std::string list;              // the library list; "-": no list file
  std::vector<std::string> log;  // decision lines before the installed line; empty: current
};

const std::string kMismatch = "Version mismatch or incomplete install — replacing sidecar";
const std::string kStubs = "Installed binaries look like Git LFS stubs — replacing sidecar";
const std::string kCurrent = "Sidecar v8.1 already installed, skipping copy";
const std::string kLibsIncomplete = "Windows DLLs incomplete — re-copying sidecar";
const std::string kGoodList = "libavcodec.so.61\nlibavutil.so\n";

// Cases print by name, not as raw bytes.
inline void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class SidecarDecision : public FfmpegSidecar, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(SidecarDecision, DecidesFromWhatIsOnDisk) {
  const auto& c = GetParam();
  preinstall(c.probe, c.ffmpeg_size);
  write_file(bin / "ffprobe",
             fake_program("echo ffprobe", c.ffprobe_size).substr(0, c.ffprobe_size), true);
  if (c.list == "-") {
    fs::remove(libs / kLibraryList);
  } else {
    write_file(libs / kLibraryList, c.list);
  }
  ASSERT_TRUE(install()) << error;
  if (c.log.empty()) {
    EXPECT_EQ(log, std::vector<std::string>{kCurrent});
    EXPECT_FALSE(replaced());
  } else {
    auto expected = c.log;
    expected.push_back(installed_line());
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(replaced());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarDecision,
    ::testing::Values(
        DecisionCase{
            "current", "echo 'ffmpeg version 8.1 built with gcc'", 2048, 2048, kGoodList, {}},
        DecisionCase{"version_on_standard_error",
                     "echo '  ' ; echo 'ffmpeg version 8.1-static' >&2",
                     2048,
                     2048,
                     kGoodList,
                     {}},
        DecisionCase{
            "substring_accepts_8_10", "echo 'ffmpeg version 8.10'", 2048, 2048, kGoodList, {}},
        DecisionCase{"first_line_decides",
                     "echo 'ffmpeg version 7.0'; echo 'ffmpeg version 8.1'",
                     2048,
                     2048,
                     kGoodList,
                     {kMismatch}},
        DecisionCase{"without_the_words", "echo 'version 8.1'", 2048, 2048, kGoodList, {kMismatch}},
        DecisionCase{"prints_nothing", "true", 2048, 2048, kGoodList, {kMismatch}},
        DecisionCase{"ffprobe_1023_bytes_is_a_stub",
                     "echo 'ffmpeg version 8.1'",
                     2048,
                     1023,
                     kGoodList,
                     {kStubs}},
        DecisionCase{
            "ffprobe_1024_bytes_is_real", "echo 'ffmpeg version 8.1'", 2048, 1024, kGoodList, {}},
        DecisionCase{"ffmpeg_stub", "echo 'ffmpeg version 8.1'", 100, 2048, kGoodList, {kStubs}},
        DecisionCase{"list_only_comments",
                     "echo 'ffmpeg version 8.1'",
                     2048,
                     2048,
                     "# a\n\n  # b\n",
                     {kLibsIncomplete, kMismatch}},
        DecisionCase{"list_names_a_missing_library",
                     "echo 'ffmpeg version 8.1'",
                     2048,
                     2048,
                     kGoodList + "libswscale.so.8\n",
                     {kLibsIncomplete, kMismatch}},
        DecisionCase{"no_list_uses_the_folder", "echo 'ffmpeg version 8.1'", 2048, 2048, "-", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FfmpegSidecar, AProbeThatFailsToStartIsAMismatch) {
  preinstall("");
  write_file(bin / "ffmpeg", std::string(2048, '\x01'), true);  // not a program
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
}

TEST_F(FfmpegSidecar, AHungProbeIsAMismatch) {
  preinstall("echo 'ffmpeg version 8.1'; exec sleep 30");
  auto o = options();
  o.probe_limit = std::chrono::milliseconds(100);
  log.clear();
  ASSERT_TRUE(install_ffmpeg_sidecar(o, &error)) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
}

TEST_F(FfmpegSidecar, VersionFile) {
  fs::remove(source / kVersionFile);
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log.back(), installed_line()) << "8.1 when the file is missing";
  write_file(source / kVersionFile, "\n");
  fs::remove(bin / "ffmpeg");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log.back(), "Installed sidecar v to " + bin.string());
}

TEST_F(FfmpegSidecar, SourceProgramsAreCheckedBeforeAnythingIsCopied) {
  const auto src_ffprobe = source / (std::string("ffprobe-") + kTargetTriple);
  write_file(src_ffprobe, "version https://git-lfs.github.com/spec/v1\n");
  EXPECT_FALSE(install());
  EXPECT_EQ(error,
            "Bundled ffprobe at " + src_ffprobe.string() + " is only " +
                std::to_string(fs::file_size(src_ffprobe)) +
                "B — this is a Git LFS stub, not a real binary. Run `git lfs pull` and rebuild.");
  EXPECT_FALSE(fs::exists(bin / "ffmpeg"));

  write_file(src_ffprobe, std::string(1024, '#'), true);  // exactly 1024 bytes is a program
  EXPECT_TRUE(install()) << error;

  fs::remove(source / (std::string("ffmpeg-") + kTargetTriple));
  fs::remove(bin / "ffmpeg");
  EXPECT_FALSE(install());
  EXPECT_EQ(error, "ffmpeg/ffprobe source binaries missing from bundle at " + source.string() +
                       " — was `git lfs pull` run?");
}

TEST_F(FfmpegSidecar, AMissingLibraryFolderFailsAfterTheProgramsAreCopied) {
  fs::remove_all(libs);
  EXPECT_FALSE(install());
  EXPECT_EQ(error, "Windows DLL directory missing: " + libs.string());
  EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg);
  EXPECT_EQ(read_file(bin / "ffprobe"), kSourceFfprobe);
}

TEST_F(FfmpegSidecar, FolderFailures) {
  auto o = options();
  o.resource_dir.reset();
  EXPECT_FALSE(install_ffmpeg_sidecar(o, &error));
  EXPECT_EQ(error.rfind("resource_dir() failed: ", 0), 0u);

  write_file(data, "a file where the data folder should be");
  EXPECT_FALSE(install());
  EXPECT_EQ(error.rfind("create BIN_DIR failed: ", 0), 0u) << error;
  EXPECT_NE(error.find("(os error "), std::string::npos) << error;
}

TEST_F(FfmpegSidecar, ACopyFailureNamesTheProgram) {
  fs::create_directories(bin / "ffprobe" / "in-the-way");
  EXPECT_FALSE(install());
  EXPECT_EQ(error.rfind("copy ffprobe failed: ", 0), 0u) << error;
  EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg) << "what came before stays";
}

TEST(FfmpegProbeLine, FirstNonEmptyLineOfOutputThenError) {
  EXPECT_EQ(first_probe_line("\n  \nffmpeg version 8.1 x\nmore", "err"), "ffmpeg version 8.1 x");
  EXPECT_EQ(first_probe_line("", " \n ffmpeg version 8.1 \n"), "ffmpeg version 8.1");
  EXPECT_EQ(first_probe_line("partial", "rest\n"), "partialrest");
  EXPECT_EQ(first_probe_line("", ""), "");
  EXPECT_TRUE(probe_line_matches("ffmpeg version n8.1-3", "8.1"));
  EXPECT_FALSE(probe_line_matches("FFmpeg version 8.1", "8.1"));
  EXPECT_FALSE(probe_line_matches("ffmpeg version 8.0", "8.1"));
  EXPECT_TRUE(probe_line_matches("ffmpeg version 8.0", ""));
}

TEST(FfmpegLibraries, SharedLibraryNames) {
  for (const char* yes : {"libavcodec.so", "libavcodec.so.61", "libx.so.1.2.3"}) {
    EXPECT_TRUE(is_shared_library_name(yes)) << yes;
  }
  for (const char* no : {"libx.SO", "libx.dll", ".so", "so", "libx.sox", "LINUX_SO_MANIFEST.txt"}) {
    EXPECT_FALSE(is_shared_library_name(no)) << no;
  }
}

}  // namespace
}  // namespace tovrin::sidecar
