/*
 * Checks start_backend against a fake server that the fixture installs and that records its run in
 * last-run.txt as key=value lines. The tests read that record back to check the working folder,
 * the argument, and the environment variables. They also cover the fallback from the local to the
 * roaming data folder, missing or non-runnable programs, the last-error value, the stderr lines
 * and the process group. The last test checks the instance id's format and that it stays the same.
 */
#include "server/start_backend.hpp"

#include <regex>

#include "server/instance_id.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

class StartBackendTest : public ServerTest {
 protected:
  // Splits at the first '=', so a value may contain '='. Lines without one are skipped, and a
  // repeated key keeps its last value.
  std::map<std::string, std::string> last_run() {
    std::map<std::string, std::string> out;
    std::istringstream in(read_file(server_folder / "last-run.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  // Takes the record as written once it names the instance variable; eventually bounds the wait.
  bool ran() {
    return eventually([&] {
      return read_file(server_folder / "last-run.txt").find("TOVRIN_INSTANCE_ID") !=
             std::string::npos;
    });
  }
};

// The script path is the program's only argument, and the program runs in the server folder.
TEST_F(StartBackendTest, StartsTheServerWithItsFolderScriptAndEnvironment) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  ASSERT_TRUE(held_pid());
  EXPECT_FALSE(server::last_start_error());
  ASSERT_TRUE(ran());
  auto run = last_run();
  EXPECT_EQ(run["cwd"], server_folder.string());
  EXPECT_EQ(run["argc"], "1");
  EXPECT_EQ(run["arg"], (server_folder / "tovrin-sync-server.js").string());
  EXPECT_EQ(run["TOVRIN_INSTANCE_ID"], server::instance_id());
  EXPECT_EQ(run["TOVRIN_APP_SUPPORT"], data.string());
  EXPECT_EQ(run["TOVRIN_APP_CACHE"], (tmp.path() / "cache" / "com.marwend.tovrinsyncai").string());
  EXPECT_EQ(run["TOVRIN_APP_LOGS"], logs.string());
  EXPECT_EQ(run["TOVRIN_FFMPEG_RESOURCES_BIN"], (server_folder / "bin").string());
}

// With no local data folder the roaming folder becomes the app-support folder.
TEST_F(StartBackendTest, RoamingFolderServesWhenThereIsNoLocalOne) {
  app->local_data.reset();
  app->roaming_data = tmp.path() / "roaming";
  install_server("LIFE_MS=0\n");
  server::start_backend();
  ASSERT_TRUE(ran());
  EXPECT_EQ(last_run()["TOVRIN_APP_SUPPORT"], (tmp.path() / "roaming").string());
}

// With no data folder the folder variables are left out entirely, but the instance id is still
// passed.
TEST_F(StartBackendTest, NoDataFolderMeansNoFolderVariables) {
  app->local_data.reset();
  app->roaming_data.reset();
  install_server("LIFE_MS=0\n");
  server::start_backend();
  ASSERT_TRUE(ran());
  auto run = last_run();
  EXPECT_EQ(run.count("TOVRIN_APP_SUPPORT"), 0u);
  EXPECT_EQ(run.count("TOVRIN_APP_CACHE"), 0u);
  EXPECT_EQ(run.count("TOVRIN_APP_LOGS"), 0u);
  EXPECT_EQ(run["TOVRIN_INSTANCE_ID"], server::instance_id());
}

TEST_F(StartBackendTest, WithoutTheScriptTheProgramGetsNoArgument) {
  install_server("LIFE_MS=0\n", /*with_script=*/false);
  server::start_backend();
  ASSERT_TRUE(ran());
  EXPECT_EQ(last_run()["argc"], "0");
}

// The missing program is found before the log is rotated or opened, so the earlier log keeps its
// text.
TEST_F(StartBackendTest, MissingProgramIsReportedAndNothingStarts) {
  fs::create_directories(logs);
  write_file(logs / "tovrin-sync-server.log", "kept\n");
  ::testing::internal::CaptureStderr();
  server::start_backend();
  const auto err = ::testing::internal::GetCapturedStderr();
  const auto expected =
      "Server binary not found at " + (server_folder / "tovrin-sync-server").string();
  EXPECT_EQ(server::last_start_error(), expected);
  EXPECT_NE(err.find("[tovrin] " + expected + "\n"), std::string::npos);
  EXPECT_FALSE(held_pid());
  EXPECT_EQ(read_file(logs / "tovrin-sync-server.log"), "kept\n");  // log untouched
}

// Removing the execute bit makes the spawn fail with the OS error, which ends up in the message
// text.
TEST_F(StartBackendTest, ProgramThatCannotRunIsAFailedStart) {
  install_server("LIFE_MS=0\n");
  fs::permissions(server_folder / "tovrin-sync-server",
                  fs::perms::owner_read | fs::perms::owner_write);
  server::start_backend();
  EXPECT_FALSE(held_pid());
  const auto error = server::last_start_error();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Failed to start backend: Permission denied (os error 13)");
}

// A successful start clears an earlier error.
TEST_F(StartBackendTest, AStartEmptiesTheLastErrorAndPrintsThePid) {
  server::set_last_start_error("earlier failure");
  install_server("LIFE_MS=-1\n");
  ::testing::internal::CaptureStderr();
  server::start_backend();
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(server::last_start_error());
  ASSERT_TRUE(held_pid());
  EXPECT_NE(err.find("[tovrin] Backend started (pid: " + std::to_string(*held_pid()) + ")\n"),
            std::string::npos);
  EXPECT_NE(err.find("[tovrin] Server log: " + (logs / "tovrin-sync-server.log").string() + "\n"),
            std::string::npos);
}

TEST_F(StartBackendTest, TheServerLeadsItsOwnProcessGroup) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  const auto pid = held_pid();
  ASSERT_TRUE(pid);
  // The server leads its own process group: its group id equals its pid.
  EXPECT_EQ(::getpgid(*pid), *pid);
}

// The id is two lowercase hex numbers without leading zeros, joined by '-'. The second is this
// process's pid in hex, and a second call returns the same string.
TEST(InstanceId, IsTimeAndPidInHexAndStable) {
  const auto id = server::instance_id();
  EXPECT_TRUE(std::regex_match(id, std::regex("[1-9a-f][0-9a-f]*-[1-9a-f][0-9a-f]*"))) << id;
  std::ostringstream pid;
  pid << std::hex << ::getpid();
  EXPECT_EQ(id.substr(id.find('-') + 1), pid.str());
  EXPECT_EQ(server::instance_id(), id);
}

}  // namespace
}  // namespace tovrin::testing
