/*
 * Tests get_backend_status, the JSON the shell gives about its server child. A fake server
 * installed through the ServerTest fixture is driven with start_backend, supervisor_pass and
 * restart_backend on a hand-set test clock. The tests use LIFE_MS=-1 for a server that keeps
 * running and LIFE_MS=0 for one that ends at once, possibly leaving a .startup-failure.json
 * report. Each test checks how alive, state, cause, attempts, port and occupant follow from the
 * child, the respawn record and that report. This instance's reports are shown, and other
 * instances' reports are deleted unseen.
 */
#include "server/backend_status.hpp"

#include "server/backend_supervisor.hpp"
#include "server/instance_id.hpp"
#include "server/respawn_state.hpp"
#include "server/restart_backend.hpp"
#include "server/start_backend.hpp"
#include "server_fixture.hpp"

namespace tovrin::testing {
namespace {

class BackendStatusTest : public ServerTest {
 protected:
  // One supervisor pass at `at_ms` on the test clock, its lines swallowed.
  void pass_at(std::uint64_t at_ms) {
    // Setting the clock before the pass makes the pass read at_ms as now, for sinceMs and respawn
    // timing.
    clock.now = at_ms;
    ::testing::internal::CaptureStderr();
    server::supervisor_pass();
    ::testing::internal::GetCapturedStderr();
  }
  void write_report(const std::string& json) { write_file(data / ".startup-failure.json", json); }
  // Builds a report carrying this shell's instance_id, which is what lets get_backend_status show
  // it. `occupant` is raw JSON text, "null" by default. For example, ("spawn_failed", 8200, …)
  // gives {"instanceId":"<id>","cause":"spawn_failed","port":8200,"occupant":{…}}.
  std::string my_report(const char* cause, int port, const char* occupant = "null") {
    return std::string(R"({"instanceId":")") + server::instance_id() + R"(","cause":")" + cause +
           R"(","port":)" + std::to_string(port) + R"(,"occupant":)" + occupant + "}";
  }
};

// Key order is part of the answer: the whole key list is compared at once, not each key alone.
TEST_F(BackendStatusTest, AnswersExactlyItsKeysInOrder) {
  const auto status = server::get_backend_status();
  std::vector<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"alive", "pid", "error", "state", "cause", "attempts",
                                            "sinceMs", "port", "instanceId", "occupant"}));
  EXPECT_EQ(status["instanceId"], server::instance_id());
  EXPECT_TRUE(status["port"].is_null()) << "no .port and no report: no default port here";
}

TEST_F(BackendStatusTest, WalksThroughStartingHealthyRecoveringAndDown) {
  install_server("LIFE_MS=-1\n");
  clock.now = 1000;
  server::start_backend();
  server::mark_backend_started();
  auto s = server::get_backend_status();
  EXPECT_EQ(s["state"], "starting");
  EXPECT_EQ(s["alive"], true);
  EXPECT_EQ(s["pid"], *held_pid());
  EXPECT_TRUE(s["cause"].is_null());

  // A pass that finds the started child running moves the state from starting to healthy.
  pass_at(10'000);
  EXPECT_EQ(server::get_backend_status()["state"], "healthy");

  // Killed: the next pass finds it dead and starts a server that fails.
  {
    // The child is killed and reaped while holding BACKEND_CHILD's lock. The reap means the next
    // pass finds an ended child.
    std::lock_guard g(server::BACKEND_CHILD().lock);
    platform::kill_process_tree(server::BACKEND_CHILD().child->pid(), std::chrono::milliseconds(0));
    server::BACKEND_CHILD().child->wait();
  }
  // Without the program the respawn fails with "Server binary not found". That becomes the error
  // while the cause stays exited.
  fs::remove(server_folder / "tovrin-sync-server");
  pass_at(20'000);
  s = server::get_backend_status();
  EXPECT_EQ(s["state"], "recovering");
  EXPECT_EQ(s["alive"], false);
  EXPECT_EQ(s["cause"], "exited");
  EXPECT_EQ(s["attempts"], 1);
  EXPECT_EQ(s["sinceMs"], 20'000);
  EXPECT_EQ(s["error"],
            "Server binary not found at " + (server_folder / "tovrin-sync-server").string());

  // With sinceMs at 20,000, the state reads recovering through 49,999 and down from 50,000, 30,000
  // ms after the failure.
  clock.now = 49'999;
  EXPECT_EQ(server::get_backend_status()["state"], "recovering");
  clock.now = 50'000;
  EXPECT_EQ(server::get_backend_status()["state"], "down");
}

// Before any pass has counted the failed spawn, the state is still starting, with attempts 0.
TEST_F(BackendStatusTest, FreshShellWhoseFirstStartFailedIsStarting) {
  server::start_backend();  // no program installed
  server::mark_backend_started();
  const auto s = server::get_backend_status();
  EXPECT_EQ(s["state"], "starting");
  EXPECT_EQ(s["cause"], "spawn_failed");
  EXPECT_EQ(s["attempts"], 0);
  EXPECT_EQ(s["alive"], false);
  EXPECT_TRUE(s["pid"].is_null());
  EXPECT_FALSE(s["error"].is_null());

  // The first pass counts the empty slot as spawn_failed.
  ::testing::internal::CaptureStderr();
  clock.now = 10'000;
  server::supervisor_pass();
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("backend_respawn attempt=1 reason=SpawnFailed delay_s=0"), std::string::npos);
}

// The report names another instance ("someone-else"), not this shell.
TEST_F(BackendStatusTest, AnotherInstancesReportIsDeletedAndNeverShown) {
  install_server(R"(LIFE_MS=0
FAILURE_JSON='{"instanceId":"someone-else","cause":"foreign_server","port":9000,"occupant":{"pid":77,"name":"other"}}'
)");
  server::start_backend();
  ASSERT_TRUE(held_child_ended());
  ASSERT_TRUE(fs::exists(data / ".startup-failure.json"));

  auto s = server::get_backend_status();
  // Nothing from the foreign report shows: port and occupant stay null.
  EXPECT_EQ(s["cause"], "spawn_failed");
  EXPECT_TRUE(s["occupant"].is_null());
  EXPECT_TRUE(s["port"].is_null());
  EXPECT_EQ(s["state"], "starting");

  set_server_conf("LIFE_MS=-1\n");
  pass_at(10'000);
  EXPECT_FALSE(fs::exists(data / ".startup-failure.json"));
  s = server::get_backend_status();
  EXPECT_TRUE(s["occupant"].is_null());
  EXPECT_NE(s["state"], "down");
  // The foreign report is not kept in memory either: LAST_STARTUP_FAILURE is empty after the pass.
  std::lock_guard g(server::LAST_STARTUP_FAILURE().lock);
  EXPECT_FALSE(server::LAST_STARTUP_FAILURE().failure);
}

TEST_F(BackendStatusTest, ABlockingReportMakesTheServerDownAndOutlivesItsDeath) {
  install_server("LIFE_MS=0\nFAILURE_JSON='" +
                 my_report("port_owned_by_other", 8123, R"({"pid":4242,"name":"squatter"})") +
                 "'\n");
  server::start_backend();
  ASSERT_TRUE(held_child_ended());
  auto s = server::get_backend_status();
  EXPECT_EQ(s["state"], "down");
  EXPECT_EQ(s["cause"], "port_owned_by_other");
  EXPECT_EQ(s["port"], 8123);
  // The occupant comes back with name before pid, although the report wrote pid first. The next
  // line checks that order directly.
  EXPECT_EQ(s["occupant"], (nlohmann::ordered_json{{"name", "squatter"}, {"pid", 4242}}));
  EXPECT_EQ(s["occupant"].begin().key(), "name");

  // The pass deletes and keeps it; the respawned server dies without a report.
  set_server_conf("LIFE_MS=0\n");
  ::testing::internal::CaptureStderr();
  clock.now = 10'000;
  server::supervisor_pass();
  const auto err = ::testing::internal::GetCapturedStderr();
  // The pass logs the report's cause as the respawn reason with no delay, and removes the file.
  EXPECT_NE(err.find("reason=PortOwnedByOther delay_s=0"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / ".startup-failure.json"));
  ASSERT_TRUE(held_child_ended());
  pass_at(20'000);
  s = server::get_backend_status();
  // The respawned server died without a report, so cause turns to exited. Port and occupant still
  // come from the report the pass kept.
  EXPECT_EQ(s["cause"], "exited");
  EXPECT_EQ(s["port"], 8123);
  EXPECT_EQ(s["occupant"]["name"], "squatter");
}

TEST_F(BackendStatusTest, ABlockingCauseStaysNamedWhileARespawnedServerStartsUntilOneRuns) {
  install_server("LIFE_MS=0\nFAILURE_JSON='" +
                 my_report("port_owned_by_other", 8123, R"({"pid":4242,"name":"squatter"})") +
                 "'\n");
  server::start_backend();
  server::mark_backend_started();
  ASSERT_TRUE(held_child_ended());

  // The pass takes the report off the disk and starts a new server at once; it is
  // alive and has not been seen running by a pass yet (it may fail the same way).
  set_server_conf("LIFE_MS=-1\n");
  pass_at(10'000);
  ASSERT_FALSE(fs::exists(data / ".startup-failure.json"));
  ASSERT_TRUE(held_pid());
  auto s = server::get_backend_status();
  EXPECT_EQ(s["alive"], true);
  // The new server is alive, yet the state stays down under the report's cause, because no pass
  // has seen it running.
  EXPECT_EQ(s["state"], "down");
  EXPECT_EQ(s["cause"], "port_owned_by_other");
  EXPECT_EQ(s["port"], 8123);
  EXPECT_EQ(s["occupant"], (nlohmann::ordered_json{{"name", "squatter"}, {"pid", 4242}}));

  // The same while the user's own restart starts one.
  server::restart_backend();
  s = server::get_backend_status();
  EXPECT_EQ(s["cause"], "port_owned_by_other");
  EXPECT_EQ(s["occupant"]["name"], "squatter");

  // A pass that finds the server running ends it.
  pass_at(20'000);
  s = server::get_backend_status();
  // A pass that sees the server running clears cause and occupant.
  EXPECT_EQ(s["state"], "healthy");
  EXPECT_TRUE(s["cause"].is_null());
  EXPECT_TRUE(s["occupant"].is_null());
}

// Unlike port_owned_by_other in the tests above, this instance's spawn_failed report is shown only
// until a pass. After the pass, port and occupant are null again.
TEST_F(BackendStatusTest, ThisInstancesSpawnFailedReportIsShownUntilThePassDropsIt) {
  install_server("LIFE_MS=0\nFAILURE_JSON='" +
                 my_report("spawn_failed", 8200, R"({"pid":5,"name":"n"})") + "'\n");
  server::start_backend();
  ASSERT_TRUE(held_child_ended());
  auto s = server::get_backend_status();
  EXPECT_EQ(s["cause"], "spawn_failed");
  EXPECT_EQ(s["port"], 8200);
  EXPECT_EQ(s["occupant"]["pid"], 5);

  set_server_conf("LIFE_MS=0\n");
  pass_at(10'000);
  EXPECT_FALSE(fs::exists(data / ".startup-failure.json"));
  ASSERT_TRUE(held_child_ended());
  s = server::get_backend_status();
  EXPECT_EQ(s["cause"], "exited");
  EXPECT_TRUE(s["occupant"].is_null());
  EXPECT_TRUE(s["port"].is_null());
}

TEST_F(BackendStatusTest, UnreadableReportStaysOnDisk) {
  // Report bytes that do not parse: the pass leaves the file where it is rather than deleting it.
  write_file(data / ".startup-failure.json", "\xff\xfe");
  pass_at(10'000);
  EXPECT_TRUE(fs::exists(data / ".startup-failure.json"));
}

TEST_F(BackendStatusTest, PortComesFromThePortFileWhenThereIsNoReport) {
  const struct {
    const char* text;
    nlohmann::ordered_json port;
  } cases[] = {{" +8123\n", 8123}, {"70000", nullptr}, {"", nullptr}, {"abc", nullptr}};
  for (const auto& c : cases) {
    write_file(data / ".port", c.text);
    EXPECT_EQ(server::get_backend_status()["port"], c.port) << c.text;
  }
}

// A failed restart from healthy leaves the state healthy. It shows alive false, cause spawn_failed
// and the error, with no server running.
TEST_F(BackendStatusTest, FailedRestartFromHealthyStaysHealthyWithTheError) {
  install_server("LIFE_MS=-1\n");
  server::start_backend();
  server::mark_backend_started();
  pass_at(10'000);
  fs::remove(server_folder / "tovrin-sync-server");
  server::restart_backend();
  const auto s = server::get_backend_status();
  EXPECT_EQ(s["state"], "healthy");
  EXPECT_EQ(s["alive"], false);
  EXPECT_EQ(s["cause"], "spawn_failed");
  EXPECT_FALSE(s["error"].is_null());
  EXPECT_EQ(alive_servers(), 0);
}

}  // namespace
}  // namespace tovrin::testing
