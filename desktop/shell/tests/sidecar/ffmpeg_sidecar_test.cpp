/*
 * Tests the installer that copies the bundled ffmpeg and ffprobe programs and their shared
 * libraries from the app's resource folder into a bin folder under the data folder. From what is
 * on disk, the installer decides whether to skip, repair, replace or refuse. The FfmpegSidecar
 * fixture builds a fake bundle of shell scripts padded to a chosen size. Each test runs
 * install_ffmpeg_sidecar with options() so that its log lines collect in `log` and its failure
 * text in `error`. SidecarDecision runs one table of installed states through the same check.
 * BundledSidecar adds a manifest of hash, size and name per file, plus helpers that record hashed
 * files, wait for status-change times to move, read inodes and list bin; some of its tests mount a
 * small tmpfs and are skipped without root.
 */
#include "sidecar/ffmpeg_sidecar.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/file_system.hpp"
#include "support/fake_app_handle.hpp"
#include "support/mounted_folder.hpp"

namespace tovrin::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::MountedFolder;
using testing::TempDir;

// Missing parent folders are created first, so callers can write deep paths in one call. The
// stream is a temporary that closes at the end of its statement, so the file is complete before
// its permissions change.
void write_file(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  // Owner read, write and execute plus read for group and others; fs::permissions replaces the
  // bits by default, so non-executable files keep the defaults they were created with.
  if (executable)
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}
// A file that cannot be opened gives an empty string rather than an error, which the equality
// checks then report as a plain mismatch.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A program that prints `script`'s output, padded to `size` bytes.
std::string fake_program(const std::string& script, std::size_t size = 2048) {
  // Padding brings the text to exactly `size` bytes: a 60-byte script with size 2048 gets '#',
  // 1986 'p's and a newline, 60 + 1 + 1986 + 1 = 2048. A text already at or above `size` is
  // returned unchanged.
  std::string text = "#!/bin/sh\n" + script + "\nexit 0\n";
  if (text.size() < size) text += "#" + std::string(size - text.size() - 2, 'p') + "\n";
  return text;
}

// Both programs name version 8.1, the same version SetUp writes to the version file, so a fresh
// install agrees with itself.
const std::string kSourceFfmpeg =
    fake_program("echo 'ffmpeg version 8.1-bundle Copyright (c) 2000'");
const std::string kSourceFfprobe = fake_program("echo 'ffprobe version 8.1-bundle'");

// Every path hangs off one temporary folder: bin (data/bin) is where the install goes, source
// (app/resources/bin) holds the bundle, and libs is the library subfolder inside source.
class FfmpegSidecar : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path data = tmp.path() / "data";
  fs::path bin = data / "bin";
  fs::path resources = tmp.path() / "app";
  fs::path source = resources / "resources" / "bin";
  fs::path libs = source / kLibraryFolder;
  // Every line the installer logged, in order; install() clears it so that each expectation sees
  // one run only.
  std::vector<std::string> log;
  std::string error;
  // A test sets this to a clock that runs behind real time, so that times recorded on disk appear
  // to lie in the future.
  std::function<std::chrono::system_clock::time_point()> clock;  // empty: the system's

  // The bundle mixes files to take with files to skip: an upper-case .SO name and a text file are
  // not library names. The library list has a comment, a blank line and padded names, which must
  // be trimmed. The version file's leading space and newline check that the version is trimmed to
  // 8.1.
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
  // Fresh options on every call, so a test can change a field of its own copy without affecting
  // later install() calls; `now` copies `clock` as it is at this call, so a clock set afterwards
  // needs a new call.
  SidecarOptions options() {
    SidecarOptions o;
    o.data_folder = data;
    o.resource_dir = resources;
    o.probe_limit = std::chrono::milliseconds(5000);
    o.log = [this](const std::string& line) { log.push_back(line); };
    o.now = clock;
    return o;
  }
  // Clearing log and error first makes each check compare against this run alone.
  bool install() {
    log.clear();
    error.clear();
    return install_ffmpeg_sidecar(options(), &error);
  }
  // An installed copy whose ffmpeg prints `probe_script` when asked for its version.
  void preinstall(const std::string& probe_script, std::size_t probe_size = 2048) {
    // The libraries get content unlike the bundle's ("old codec" versus "codec"), so a decision
    // that keeps them shows that, without a manifest, only their presence is checked.
    write_file(bin / "ffmpeg", fake_program(probe_script, probe_size), true);
    write_file(bin / "ffprobe", kSourceFfprobe, true);
    write_file(bin / "libavcodec.so.61", "old codec");
    write_file(bin / "libavutil.so", "old util");
  }
  // preinstall writes a different ffmpeg script, so byte equality with the bundle's ffmpeg tells a
  // replace from a skip.
  bool replaced() { return read_file(bin / "ffmpeg") == kSourceFfmpeg; }
  // The version in this line is the trimmed content of the version file.
  std::string installed_line() { return "Installed sidecar v8.1 to " + bin.string(); }
};

// Only shared-library names reach bin; the upper-case .SO, the text file and the list file stay in
// the bundle. A fresh folder logs only the installed line, with none of the replace reasons.
TEST_F(FfmpegSidecar, AFreshDataFolderGetsEverythingWithoutDecisionLines) {
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{installed_line()});
  EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg);
  EXPECT_EQ(read_file(bin / "ffprobe"), kSourceFfprobe);
  // The execute bit is carried over to the copy, so the installed program can run.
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

// Both a marker file and a marker folder switch the install off, so only the name's existence
// counts. The install still reports success and copies nothing; bin is cleared each round so the
// previous round's marker is gone.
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

// One row of the decision table; ffmpeg_size and ffprobe_size set the installed programs' sizes,
// which is how the stub rows fall below the threshold.
struct DecisionCase {
  const char* name;
  std::string probe;  // the installed ffmpeg's script
  std::size_t ffmpeg_size = 2048;
  std::size_t ffprobe_size = 2048;
  std::string list;              // the library list; "-": no list file
  std::vector<std::string> log;  // decision lines before the installed line; empty: current
};

// The installer's exact log lines; the tests compare whole lines, so a change to the wording has
// to be made here as well.
const std::string kMismatch = "Version mismatch or incomplete install — replacing sidecar";
const std::string kStubs = "Installed binaries look like Git LFS stubs — replacing sidecar";
const std::string kCurrent = "Sidecar v8.1 already installed, skipping copy";
const std::string kLibsIncomplete = "Windows DLLs incomplete — re-copying sidecar";
// Names exactly the two libraries that SetUp bundles and preinstall puts in bin, so the list check
// passes.
const std::string kGoodList = "libavcodec.so.61\nlibavutil.so\n";

// Cases print by name, not as raw bytes.
inline void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class SidecarDecision : public FfmpegSidecar, public ::testing::WithParamInterface<DecisionCase> {};

// Each case installs a copy, overwrites ffprobe at the case's size and sets or removes the library
// list. A current result must log only kCurrent and keep ffmpeg. Any other result must log the
// case's reasons, then the installed line, and replace ffmpeg.
TEST_P(SidecarDecision, DecidesFromWhatIsOnDisk) {
  const auto& c = GetParam();
  preinstall(c.probe, c.ffmpeg_size);
  // substr keeps the file no longer than ffprobe_size even if the script alone were longer, since
  // fake_program never shortens a text.
  write_file(bin / "ffprobe",
             fake_program("echo 'ffprobe version 8.1'", c.ffprobe_size).substr(0, c.ffprobe_size),
             true);
  // "-" removes the list, so the installer has to fall back on the library folder itself.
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

// The rows pin the rules. The first non-empty output line decides, and it is taken from standard
// error when standard output is blank. It must contain "ffmpeg version", with 8.1 found as a
// substring, so 8.10 passes. A program under 1024 bytes is a stub. A list naming no library, or
// one missing from bin, logs incomplete libraries and then a mismatch. With no list, the folder's
// libraries are used.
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

// A file of 0x01 bytes with the execute bit cannot start, and the failed start is handled as a
// wrong version rather than an error, so the install replaces it and succeeds.
TEST_F(FfmpegSidecar, AProbeThatFailsToStartIsAMismatch) {
  preinstall("");
  write_file(bin / "ffmpeg", std::string(2048, '\x01'), true);  // not a program
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
}

// With a 100 ms limit, a probe that prints the right line and then sleeps counts as a mismatch;
// the correct first line does not save a probe that outlives the limit.
TEST_F(FfmpegSidecar, AHungProbeIsAMismatch) {
  preinstall("echo 'ffmpeg version 8.1'; exec sleep 30");
  auto o = options();
  o.probe_limit = std::chrono::milliseconds(100);
  log.clear();
  ASSERT_TRUE(install_ffmpeg_sidecar(o, &error)) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
}

// A missing version file falls back to 8.1. A file holding only a newline gives an empty version,
// and the installed line then has nothing after "v". ffmpeg is removed between the runs so the
// second install copies again rather than finding bin current.
TEST_F(FfmpegSidecar, VersionFile) {
  fs::remove(source / kVersionFile);
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log.back(), installed_line()) << "8.1 when the file is missing";
  write_file(source / kVersionFile, "\n");
  fs::remove(bin / "ffmpeg");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log.back(), "Installed sidecar v to " + bin.string());
}

// A bundled program under 1024 bytes fails the install, with an error giving its size, before
// anything reaches bin; exactly 1024 bytes is accepted.
TEST_F(FfmpegSidecar, SourceProgramsAreCheckedBeforeAnythingIsCopied) {
  const auto src_ffprobe = source / (std::string("ffprobe-") + kTargetTriple);
  write_file(src_ffprobe, "version https://git-lfs.github.com/spec/v1\n");
  EXPECT_FALSE(install());
  EXPECT_EQ(error,
            "Bundled ffprobe at " + src_ffprobe.string() + " is only " +
                std::to_string(fs::file_size(src_ffprobe)) +
                "B — this is a Git LFS stub, not a real binary. Run `git lfs pull` and rebuild.");
  EXPECT_FALSE(fs::exists(bin / "ffmpeg"));

  // exactly 1024 bytes is a program
  write_file(src_ffprobe, fake_program("echo 'ffprobe version 8.1'", 1024), true);
  EXPECT_TRUE(install()) << error;

  // ffmpeg is also removed from bin, so the run cannot find bin current and has to reach the check
  // of the bundle's programs.
  fs::remove(source / (std::string("ffmpeg-") + kTargetTriple));
  fs::remove(bin / "ffmpeg");
  EXPECT_FALSE(install());
  EXPECT_EQ(error, "ffmpeg/ffprobe source binaries missing from bundle at " + source.string() +
                       " — was `git lfs pull` run?");
}

// The library folder is checked before copying, so neither program reaches bin.
TEST_F(FfmpegSidecar, AMissingLibraryFolderFailsBeforeAnythingIsCopied) {
  fs::remove_all(libs);
  EXPECT_FALSE(install());
  EXPECT_EQ(error, "Windows DLL directory missing: " + libs.string());
  EXPECT_FALSE(fs::exists(bin / "ffmpeg"));
  EXPECT_FALSE(fs::exists(bin / "ffprobe"));
}

// rfind with position 0 tests for a prefix. A missing resource_dir fails with the first prefix. A
// plain file in place of the data folder makes creating bin fail, and that error carries the OS
// error number.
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

// A folder in ffprobe's place makes its copy fail; the error names ffprobe, and ffmpeg is not left
// in bin either, even though its own copy was not the one that failed.
TEST_F(FfmpegSidecar, ACopyFailureNamesTheProgramAndLeavesNoHalfInstall) {
  fs::create_directories(bin / "ffprobe" / "in-the-way");
  EXPECT_FALSE(install());
  EXPECT_EQ(error.rfind("copy ffprobe failed: ", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(bin / "ffmpeg")) << "the server takes the bundle instead";
}

// The bundle as the build lays it: a manifest of every installed file.
class BundledSidecar : public FfmpegSidecar {
 protected:
  // The manifest is written after the base SetUp has laid out the bundle, so it covers those
  // files.
  void SetUp() override {
    FfmpegSidecar::SetUp();
    write_manifest();
  }
  // Runs the system's sha256sum through a shell and keeps at most the first 64 characters of its
  // output, the hex digest; if the command cannot start, the result is empty.
  static std::string sha256(const fs::path& p) {
    std::string cmd = "sha256sum < '" + p.string() + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    char buf[65] = {};
    const std::size_t n = f ? std::fread(buf, 1, 64, f) : 0;
    if (f) ::pclose(f);
    return std::string(buf, n);
  }
  // One "hash size name" line per file: the two programs under their installed names, plus every
  // shared-library name in libs, sorted by name. Tests call this again after changing a bundled
  // file, so the manifest keeps matching the bundle.
  void write_manifest() {
    std::ostringstream m;
    std::vector<std::pair<std::string, fs::path>> files = {
        {"ffmpeg", source / (std::string("ffmpeg-") + kTargetTriple)},
        {"ffprobe", source / (std::string("ffprobe-") + kTargetTriple)}};
    for (const auto& e : fs::directory_iterator(libs)) {
      const std::string name = e.path().filename();
      if (is_shared_library_name(name)) files.emplace_back(name, e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& [name, file] : files) {
      m << sha256(file) << ' ' << fs::file_size(file) << ' ' << name << '\n';
    }
    write_file(source / kBundleManifest, m.str());
  }
  // The install with the files it hashed noted in `hashed`.
  std::vector<std::string> hashed;
  // Wraps the real hash so that each file the installer hashes is recorded by name; sorting lets
  // expectations ignore the installer's order.
  bool install_noting_hashes() {
    auto o = options();
    o.sha256 = [this](const fs::path& p) {
      hashed.push_back(p.filename());
      return platform::sha256_of_file(p);
    };
    log.clear();
    error.clear();
    hashed.clear();
    const bool ok = install_ffmpeg_sidecar(o, &error);
    std::sort(hashed.begin(), hashed.end());
    return ok;
  }
  // Waits until the clock behind status-change times has moved past `file`'s,
  // so what is written next is told apart from it.
  static void after_a_tick(const fs::path& file) {
    const auto before = platform::status_change_time(file);
    const fs::path probe = file.parent_path() / ".tick";
    for (;;) {
      write_file(probe, "");
      if (platform::status_change_time(probe) > before) break;
    }
    fs::remove(probe);
  }
  // lstat rather than stat, so a symbolic link reports its own inode; an unchanged inode across an
  // install shows the file was kept, not copied again.
  std::map<std::string, ino_t> inodes() {
    std::map<std::string, ino_t> out;
    for (const auto& e : fs::directory_iterator(bin)) {
      struct stat st {};
      if (::lstat(e.path().c_str(), &st) == 0) out[e.path().filename()] = st.st_ino;
    }
    return out;
  }
  // Nothing in the sidecar folder but what `names` lists (no partial or temporary files).
  std::vector<std::string> bin_entries() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(bin, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The manifest is installed next to the files. A library changed in content but not in size or
// version is caught only through the manifest, which logs a mismatch and copies the new library.
// An installed file whose size no longer matches is copied again as well.
TEST_F(BundledSidecar, APatchedLibraryInTheBundleReachesTheInstalledCopy) {
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(read_file(bin / kBundleManifest), read_file(source / kBundleManifest));
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});

  // A security update of one library: same programs, same version, same size.
  write_file(libs / "libavcodec.so.61", "CODEC");
  write_manifest();
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
  EXPECT_EQ(read_file(bin / "libavcodec.so.61"), "CODEC");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});

  // An installed file that changed size since the install is copied again too.
  write_file(bin / "libavutil.so", "truncated? no: longer than before");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
  // The bundle's content comes back in place of the longer text.
  EXPECT_EQ(read_file(bin / "libavutil.so"), "util");
}

// The damaged program keeps the right size but cannot start, so the probe is what finds it; each
// program is damaged in turn, and after each repair both match the bundle.
TEST_F(BundledSidecar, ADamagedInstalledProgramIsRepaired) {
  for (const char* program : {"ffmpeg", "ffprobe"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(install()) << error;
    // Same size, so only running it tells.
    const auto size = fs::file_size(bin / program);
    write_file(bin / program, std::string(size, '\x01'), true);
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
    EXPECT_EQ(read_file(bin / "ffprobe"), kSourceFfprobe);
    EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg);
  }
}

TEST_F(BundledSidecar, TooLittleFreeSpaceCopiesNothing) {
  preinstall("echo 'ffmpeg version 7.0'");  // an older copy
  auto o = options();
  // Replaces the real free-space query with a fixed answer.
  o.free_space = [](const fs::path&) { return std::optional<std::uintmax_t>(4096); };
  log.clear();
  EXPECT_FALSE(install_ffmpeg_sidecar(o, &error));
  EXPECT_EQ(error.rfind("not enough free space in " + bin.string() + " for the sidecar: ", 0), 0u)
      << error;
  EXPECT_NE(error.find(" MB needed, 0.0 MB free"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(bin / "ffmpeg")) << "the older copy's programs are gone";
  EXPECT_FALSE(fs::exists(bin / "ffprobe"));
  EXPECT_FALSE(fs::exists(bin / kBundleManifest));
}

// The tmpfs holds 2 MiB and the added library is 3 MiB (3 << 20 bytes), so the real free-space
// check refuses the install. A free_space that reports 1 TiB (1 << 40) then lets the copy begin;
// it runs out of room, and bin must end with no entries.
TEST_F(BundledSidecar, AFullDiskLeavesNoPartialInstall) {
  // A library larger than the whole file system.
  write_file(libs / "libbig.so.1", std::string(3u << 20, 'x'));
  write_manifest();
  MountedFolder disk(data, "size=2m,mode=0755");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // bin is created on the new mount, so bin_entries lists a real, empty folder.
  fs::create_directories(bin);
  const std::vector<std::string> empty;

  // Checked before copying.
  EXPECT_FALSE(install());
  EXPECT_EQ(error.rfind("not enough free space in ", 0), 0u) << error;
  EXPECT_EQ(bin_entries(), empty);

  // The disk fills during the copy (the space was taken after the check).
  auto o = options();
  o.free_space = [](const fs::path&) { return std::optional<std::uintmax_t>(1ull << 40); };
  EXPECT_FALSE(install_ffmpeg_sidecar(o, &error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(bin_entries(), empty) << "what the failed copy wrote is gone";
}

// On a noexec mount the installer logs why, returns success and copies nothing, leaving the bundle
// in use; an older copy already there is not replaced either.
TEST_F(BundledSidecar, NothingIsCopiedIntoANoexecFolder) {
  MountedFolder disk(data, "size=16m,mode=0755", MS_NOEXEC);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::vector<std::string> noexec_line = {
      "The sidecar folder " + bin.string() +
      " is mounted noexec, so programs cannot run from it; not installing the sidecar there "
      "(the bundle in " +
      source.string() + " is used)"};
  // The first start: nothing there yet.
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, noexec_line);
  EXPECT_EQ(bin_entries(), std::vector<std::string>{});
  // An older copy made before the mount turned noexec is not replaced either.
  preinstall("echo 'ffmpeg version 7.0'");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, noexec_line);
  EXPECT_FALSE(replaced());
}

// Same size, so only the hash tells: a replaced ffmpeg that names the right
// version, a library damaged after the install.
TEST_F(BundledSidecar, AnInstalledFileUnlikeTheManifestIsCopiedAgain) {
  // It has the bundle's size and names version 8.1, so neither the size nor the probe tells it
  // apart; only the hash can.
  const auto damaged_ffmpeg =
      fake_program("echo 'ffmpeg version 8.1 (not ours)'", kSourceFfmpeg.size());
  struct Case {
    const char* name;
    fs::path file;
    std::string text;
  };
  for (const auto& c : {Case{"ffmpeg", bin / "ffmpeg", damaged_ffmpeg},
                        Case{"library", bin / "libavcodec.so.61", "c0dec"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(install()) << error;
    // Confirms the replacement keeps the installed size, so only the content differs.
    ASSERT_EQ(c.text.size(), fs::file_size(c.file));
    // libavutil.so's inode before and after the repair shows that the install copies only the file
    // that differs.
    struct stat untouched_before {};
    ASSERT_EQ(::stat((bin / "libavutil.so").c_str(), &untouched_before), 0);
    write_file(c.file, c.text, true);
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
    EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg);
    EXPECT_EQ(read_file(bin / "libavcodec.so.61"), "codec");
    struct stat untouched_after {};
    ASSERT_EQ(::stat((bin / "libavutil.so").c_str(), &untouched_after), 0);
    EXPECT_EQ(untouched_after.st_ino, untouched_before.st_ino) << "an intact file is kept";
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log, std::vector<std::string>{kCurrent});
  }
}

// A crash or a power cut in the middle of replacing an older install: the
// next start must not take the half-updated folder as current.
TEST_F(BundledSidecar, AnInstallCutOffMidwayIsNotTakenAsCurrent) {
  // A 4096-byte library gives the copy room to be stopped partway through one file.
  const fs::path big = libs / "libbig.so.1";
  write_file(big, std::string(4096, 'o'));
  write_manifest();
  ASSERT_TRUE(install()) << error;
  // The new bundle: every library changed, sizes kept.
  const std::string fresh(4096, 'n');
  write_file(big, fresh);
  write_file(libs / "libavcodec.so.61", "CODEC");
  write_file(libs / "libavutil.so", "UTIL");
  write_manifest();
  // The big library is a pipe the test feeds, so the copy stops inside it.
  fs::remove(big);
  ASSERT_EQ(::mkfifo(big.c_str(), 0644), 0);
  // The install runs in a forked child so that SIGKILL can end it without any cleanup; _exit skips
  // the test framework's exit handlers in the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string e;
    install_ffmpeg_sidecar(options(), &e);
    ::_exit(0);
  }
  // Opening the write end waits until the child opens the pipe for reading; 100 of the 4096 bytes
  // are then written before the kill.
  const int feed = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);  // once the copy reads it
  ASSERT_GE(feed, 0);
  ASSERT_EQ(::write(feed, fresh.data(), 100), 100);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // If the child had finished on its own, nothing was cut off and the checks below would prove
  // nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before it was cut off";
  ::close(feed);
  // The pipe is swapped back for a real file with the new content, so the next install can copy
  // it.
  fs::remove(big);
  write_file(big, fresh);

  // The half-updated folder is not taken as current. The next install logs a mismatch, every file
  // ends up matching the new bundle, and bin holds no partial or temporary files.
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
  EXPECT_EQ(read_file(bin / "libbig.so.1"), fresh);
  EXPECT_EQ(read_file(bin / "libavcodec.so.61"), "CODEC");
  EXPECT_EQ(read_file(bin / "libavutil.so"), "UTIL");
  EXPECT_EQ(bin_entries(),
            (std::vector<std::string>{kBundleManifest, "ffmpeg", "ffprobe", "libavcodec.so.61",
                                      "libavutil.so", "libbig.so.1"}));
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});
}

// A restore from a backup writes the manifest before the files it lists, so
// every one of them looks changed since the install: the first start checks
// them all, and records it, so the next start is cheap again.
TEST_F(BundledSidecar, ARestoredFolderIsCheckedInFullOnceThenCheaply) {
  ASSERT_TRUE(install()) << error;
  const std::vector<std::string> files = {"ffmpeg", "ffprobe", "libavcodec.so.61", "libavutil.so"};
  // Rewriting the manifest with its own content changes only its status-change time; each file is
  // then rewritten the same way after a tick, so every one is newer than the manifest.
  write_file(bin / kBundleManifest, read_file(bin / kBundleManifest));
  after_a_tick(bin / kBundleManifest);
  for (const auto& name : files) write_file(bin / name, read_file(bin / name), true);
  after_a_tick(bin / files.back());

  // The first run hashes all four files and finds them current; the second hashes only the two
  // programs, because the first run recorded its full check.
  ASSERT_TRUE(install_noting_hashes()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});
  EXPECT_EQ(hashed, files) << "the full check";
  ASSERT_TRUE(install_noting_hashes()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});
  EXPECT_EQ(hashed, (std::vector<std::string>{"ffmpeg", "ffprobe"}))
      << "the programs at every start, and nothing else";

  // What was recorded covers nothing written after it.
  write_file(bin / "libavcodec.so.61", "c0dec");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
  EXPECT_EQ(read_file(bin / "libavcodec.so.61"), "codec");
}

// Differences that no status-change time shows: each is found and repaired,
// and the bundle itself is left as it was.
TEST_F(BundledSidecar, DifferencesTheTimesDoNotShowAreFound) {
  const fs::path bundled_ffprobe = source / (std::string("ffprobe-") + kTargetTriple);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a program replaced before the manifest was last written",
       [&] {
         write_file(bin / "ffmpeg",
                    fake_program("echo 'ffmpeg version 8.1 (not ours)'", kSourceFfmpeg.size()),
                    true);
         // The tick makes the rewritten manifest newer than the replaced program, so the times
         // alone would vouch for it.
         after_a_tick(bin / "ffmpeg");
         write_file(bin / kBundleManifest, read_file(bin / kBundleManifest));
       }},
      {"a library replaced by a link to the same content",
       [&] {
         // The link's target holds the same bytes, so a hash read through the link would match;
         // the install is still expected to put a real file back.
         fs::remove(bin / "libavcodec.so.61");
         fs::create_symlink(libs / "libavcodec.so.61", bin / "libavcodec.so.61");
       }},
      {"a program replaced by a link to the same content",
       [&] {
         fs::remove(bin / "ffprobe");
         fs::create_symlink(bundled_ffprobe, bin / "ffprobe");
       }},
  };
  // Each case starts from a fresh install. After the repair, no installed name is a link, and the
  // bundle files the links pointed at are unchanged, so nothing was written through a link.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin);
    ASSERT_TRUE(install()) << error;
    c.change();
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
    for (const char* name : {"ffmpeg", "ffprobe", "libavcodec.so.61"}) {
      EXPECT_FALSE(fs::is_symlink(bin / name)) << name;
    }
    EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg);
    EXPECT_EQ(read_file(libs / "libavcodec.so.61"), "codec");
    EXPECT_EQ(read_file(bundled_ffprobe), kSourceFfprobe);
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log, std::vector<std::string>{kCurrent});
  }
}

// A library damaged before the installed manifest was last written, where
// the times cannot vouch for it: a probe that fails (the program cannot load
// it), or a manifest dated after now (the clock was set back since). Every
// file is hashed, and the library repaired.
TEST_F(BundledSidecar, ALibraryDamagedBeforeTheManifestsDateIsFoundWhenTheTimesCannotVouch) {
  const fs::path bundled_ffmpeg = source / (std::string("ffmpeg-") + kTargetTriple);
  // Names its version only while its library is whole, as a real program does.
  const std::string loads_its_library =
      fake_program("[ \"$(cat \"${0%/*}/libavcodec.so.61\")\" = codec ] || exit 1\n" +
                   std::string("echo 'ffmpeg version 8.1-bundle'"));
  struct Case {
    const char* name;
    std::string ffmpeg;
    std::chrono::hours clock_behind;
  };
  const Case cases[] = {
      {"the probe fails", loads_its_library, std::chrono::hours(0)},
      {"the manifest is dated after now", kSourceFfmpeg, std::chrono::hours(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin);
    // Reset so that the setup install runs on the system's time.
    clock = nullptr;
    write_file(bundled_ffmpeg, c.ffmpeg, true);
    write_manifest();
    ASSERT_TRUE(install()) << error;
    // The library is damaged first and the manifest rewritten after a tick, so by times alone the
    // library predates the manifest and would be vouched for.
    write_file(bin / "libavcodec.so.61", "c0dec");
    after_a_tick(bin / "libavcodec.so.61");
    write_file(bin / kBundleManifest, read_file(bin / kBundleManifest));
    const auto behind = c.clock_behind;
    // options() copies clock, so this clock reaches the install_noting_hashes call below.
    clock = [behind] { return std::chrono::system_clock::now() - behind; };

    ASSERT_TRUE(install_noting_hashes()) << error;
    EXPECT_EQ(log, (std::vector<std::string>{kMismatch, installed_line()}));
    EXPECT_EQ(read_file(bin / "libavcodec.so.61"), "codec");
    EXPECT_NE(std::find(hashed.begin(), hashed.end(), "libavutil.so"), hashed.end())
        << "every file, the ones the times vouch for too";
    ASSERT_TRUE(install()) << error;
    EXPECT_EQ(log, std::vector<std::string>{kCurrent});
  }
}

// A copy that cannot run (here the bundle's ffprobe names no version) is not
// reported installed, at its first start or any later one; each later start
// hashes it in full.
TEST_F(BundledSidecar, OnlyACopyThatRunsIsInstalled) {
  // The bundled ffprobe exits 1 without printing, so the copied ffprobe cannot name its version.
  write_file(source / (std::string("ffprobe-") + kTargetTriple), fake_program("exit 1"), true);
  write_manifest();
  const std::string does_not_run = "the sidecar copied to " + bin.string() +
                                   " does not run: ffprobe -version did not name " + "version 8.1";
  // The first install fails with no log lines at all; the files are copied whole but are not
  // reported as installed.
  EXPECT_FALSE(install());
  EXPECT_EQ(error, does_not_run);
  EXPECT_EQ(log, std::vector<std::string>{});
  EXPECT_EQ(read_file(bin / "ffmpeg"), kSourceFfmpeg) << "the copy itself is whole";

  // A second run sees a mismatch, hashes every file including the libraries, and fails the same
  // way.
  EXPECT_FALSE(install_noting_hashes());
  EXPECT_EQ(error, does_not_run);
  EXPECT_EQ(log, std::vector<std::string>{kMismatch});
  EXPECT_NE(std::find(hashed.begin(), hashed.end(), "libavutil.so"), hashed.end());
}

// Removing one library makes the libraries incomplete; only that library is copied back, as the
// unchanged inodes of the others show.
TEST_F(BundledSidecar, OnlyAMissingLibraryIsCopied) {
  ASSERT_TRUE(install()) << error;
  auto before = inodes();
  fs::remove(bin / "libavutil.so");
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kLibsIncomplete, kMismatch, installed_line()}));
  EXPECT_EQ(read_file(bin / "libavutil.so"), "util");
  const auto after = inodes();
  for (const char* kept : {"ffmpeg", "ffprobe", "libavcodec.so.61"}) {
    EXPECT_EQ(after.at(kept), before.at(kept)) << kept << " was copied again";
  }
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});
}

// A quit during the first start's copy: the copy ends between two files, and
// the next start copies only what is still missing.
TEST_F(BundledSidecar, AQuitStopsTheCopyBetweenFilesAndTheNextStartFinishesIt) {
  // stop returns true on its third call, after ffmpeg and ffprobe are copied. The 5 in the error
  // matches the five entries bin ends with: the manifest, two programs and two libraries.
  auto o = options();
  int asked = 0;
  o.stop = [&] { return ++asked > 2; };  // the quit comes once two files are copied
  EXPECT_FALSE(install_ffmpeg_sidecar(o, &error));
  EXPECT_EQ(error,
            "the copy was stopped for the quit after 2 of 5 files; the next start completes it");
  EXPECT_EQ(log, std::vector<std::string>{}) << "no line says it was installed";
  // Only whole files are left, and no manifest, so the next start cannot take the folder as
  // current.
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{"ffmpeg", "ffprobe"}));
  EXPECT_EQ(read_file(bin / "ffprobe"), kSourceFfprobe) << "whole files only";
  const auto before = inodes();

  // The next run copies the rest and keeps the two programs' inodes.
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, (std::vector<std::string>{kLibsIncomplete, kMismatch, installed_line()}));
  EXPECT_EQ(inodes().at("ffmpeg"), before.at("ffmpeg")) << "not copied again";
  EXPECT_EQ(inodes().at("ffprobe"), before.at("ffprobe")) << "not copied again";
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{kBundleManifest, "ffmpeg", "ffprobe",
                                                     "libavcodec.so.61", "libavutil.so"}));
  ASSERT_TRUE(install()) << error;
  EXPECT_EQ(log, std::vector<std::string>{kCurrent});
}

// Standard output and standard error are joined before the first non-empty, trimmed line is taken.
// So "partial" with no newline runs into "rest", and the error text is reached only when output
// holds no such line.
TEST(FfmpegProbeLine, FirstNonEmptyLineOfOutputThenError) {
  EXPECT_EQ(first_probe_line("\n  \nffmpeg version 8.1 x\nmore", "err"), "ffmpeg version 8.1 x");
  EXPECT_EQ(first_probe_line("", " \n ffmpeg version 8.1 \n"), "ffmpeg version 8.1");
  EXPECT_EQ(first_probe_line("partial", "rest\n"), "partialrest");
  EXPECT_EQ(first_probe_line("", ""), "");
  // The program name is case-sensitive and the version can appear anywhere in the line, so
  // "n8.1-3" matches 8.1; an empty version accepts any version.
  EXPECT_TRUE(probe_line_matches("ffmpeg version n8.1-3", "ffmpeg", "8.1"));
  EXPECT_FALSE(probe_line_matches("FFmpeg version 8.1", "ffmpeg", "8.1"));
  EXPECT_FALSE(probe_line_matches("ffmpeg version 8.0", "ffmpeg", "8.1"));
  EXPECT_TRUE(probe_line_matches("ffmpeg version 8.0", "ffmpeg", ""));
  EXPECT_TRUE(probe_line_matches("ffprobe version 8.1", "ffprobe", "8.1"));
  EXPECT_FALSE(probe_line_matches("ffmpeg version 8.1", "ffprobe", "8.1"));
}

// Names ending in ".so", or with ".so." followed by more, pass when something comes before the
// ".so"; upper case, other extensions and ".sox" are rejected.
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
