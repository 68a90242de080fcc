// A shell environment in a temporary folder with the fake server as the
// local sync server, a test clock, and clean process-wide slots.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/app_state.hpp"
#include "platform/process.hpp"
#include "server/backend_child.hpp"
#include "server/clock.hpp"
#include "server/quit_flags.hpp"
#include "server/respawn_state.hpp"
#include "server/startup_failure_report.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::testing {

namespace fs = std::filesystem;

// Time moves only when someone sleeps; a hook runs at each sleep first.
class FakeClock : public server::Clock {
 public:
  std::atomic<std::uint64_t> now{0};
  std::function<void(std::chrono::milliseconds)> on_sleep;

  std::uint64_t now_ms() override { return now.load(); }
  void sleep_for(std::chrono::milliseconds d) override {
    if (on_sleep) on_sleep(d);
    now += static_cast<std::uint64_t>(d.count());
  }
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Polls `cond` until it holds or `limit` passes: waits for a real event, not a delay.
inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

inline std::optional<pid_t> read_pid(const fs::path& p) {
  std::ifstream in(p);
  long v = 0;
  if (in >> v) return static_cast<pid_t>(v);
  return std::nullopt;
}

class ServerTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  FakeClock clock;
  fs::path data, logs, server_folder;

  void SetUp() override {
    data = tmp.path() / "data";
    logs = data / "logs";
    server_folder = tmp.path() / "install" / "resources";
    fs::create_directories(data);
    fs::create_directories(server_folder);
    app->local_data = data;
    app->logs = logs;
    app->resources = tmp.path() / "install";
    ::setenv("XDG_CACHE_HOME", (tmp.path() / "cache").c_str(), 1);
    app::store_app_handle(app);
    server::set_clock(&clock);
    reset_slots();
  }

  void TearDown() override {
    clock.on_sleep = nullptr;
    end_held_child();
    kill_listed(server_folder / "starts.log");
    kill_listed(server_folder / "grandchild.pid");
    kill_listed(server_folder / "helper.pid");
    kill_listed(data / ".llama-server.pid");
    reset_slots();
    server::set_clock(nullptr);
    app::store_app_handle(nullptr);
  }

  // Ends the held server's tree, so a slow starter cannot read the next case's settings.
  static void end_held_child() {
    std::lock_guard g(server::BACKEND_CHILD().lock);
    if (auto& c = server::BACKEND_CHILD().child) {
      platform::kill_process_tree(c->pid(), std::chrono::milliseconds(200));
      c->wait_for(std::chrono::seconds(2));
      c.reset();
    }
  }

  static void reset_slots() {
    server::set_last_start_error(std::nullopt);
    {
      std::lock_guard g(server::RESPAWN_STATE().lock);
      server::RESPAWN_STATE().state = {};
    }
    {
      std::lock_guard g(server::LAST_STARTUP_FAILURE().lock);
      server::LAST_STARTUP_FAILURE().failure.reset();
    }
    server::QUIT_STARTED() = false;
    server::QUIT_STOP_DONE() = false;
    server::QUIT_STOP_FINISHED() = false;
    server::QUITTING() = false;
  }

  static void kill_listed(const fs::path& file) {
    std::ifstream in(file);
    long pid;
    while (in >> pid) {
      if (pid > 1 && platform::process_alive(static_cast<pid_t>(pid))) {
        platform::kill_process_tree(static_cast<pid_t>(pid), std::chrono::milliseconds(0));
      }
    }
  }

  // Installs the fake server with these settings (see data/fake-server.sh).
  void install_server(const std::string& conf, bool with_script = true) {
    fs::copy_file(fs::path(TOVRIN_TEST_DATA) / "fake-server.sh",
                  server_folder / "tovrin-sync-server", fs::copy_options::overwrite_existing);
    if (with_script) write_file(server_folder / "tovrin-sync-server.js", "// script\n");
    set_server_conf(conf);
  }
  void set_server_conf(const std::string& conf) {
    write_file(server_folder / "fake-server.conf", conf);
  }

  std::optional<pid_t> held_pid() {
    std::lock_guard g(server::BACKEND_CHILD().lock);
    auto& c = server::BACKEND_CHILD().child;
    if (!c) return std::nullopt;
    return c->pid();
  }

  // Waits until the held child has ended (for a server that exits by itself).
  bool held_child_ended() {
    return eventually(
        [&] { return server::backend_child_alive() != server::ChildLiveness::Running; });
  }

  std::vector<pid_t> started_pids() {
    std::vector<pid_t> out;
    std::ifstream in(server_folder / "starts.log");
    long pid;
    while (in >> pid) out.push_back(static_cast<pid_t>(pid));
    return out;
  }
  int alive_servers() {
    int n = 0;
    for (pid_t p : started_pids()) n += platform::process_alive(p) ? 1 : 0;
    return n;
  }
  // Waits until the server that was just started has written its start line.
  bool server_running_count(size_t starts) {
    return eventually([&] { return started_pids().size() >= starts; });
  }
};

}  // namespace tovrin::testing
