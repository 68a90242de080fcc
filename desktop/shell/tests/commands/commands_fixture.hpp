// The dispatcher against a fake app handle whose data folder is temporary.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.hpp"
#include "commands/dispatch_command.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::testing {

namespace fs = std::filesystem;

// Writes the text byte for byte and truncates any earlier content. A failure to open is not
// reported, so a test sees it only through what the command answers.
inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class CommandsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  fs::path data;

  void SetUp() override {
    data = tmp.path() / "data";
    fs::create_directories(data);
    // local_data points at the folder just created, while the "install" resources path is never
    // created.
    app->local_data = data;
    app->resources = tmp.path() / "install";
    // Publishes the handle so that code reading the app state, such as app::data_dir, finds this
    // test's folders. TearDown stores nullptr so that no handle outlives its test.
    app::store_app_handle(app);
  }
  void TearDown() override { app::store_app_handle(nullptr); }

  // What one call produced: handled is the dispatcher's return value, answers is the responder's
  // count of replies, and value and error are as the responder recorded them.
  struct Answer {
    bool handled = false;
    int answers = 0;
    std::optional<webview::json> value;
    std::optional<std::string> error;
  };
  Answer call(const std::string& name, webview::json args = webview::json::object()) {
    auto reply = std::make_shared<RecordingResponder>();
    Answer a;
    // The request is addressed to the "main" window. When handled is false the name was not taken,
    // and the tests expect answers to stay at 0 in that case.
    a.handled = commands::dispatch_command(*app, {"main", name, std::move(args)}, reply);
    a.answers = reply->answers;
    a.value = reply->value;
    a.error = reply->error;
    return a;
  }
};

}  // namespace tovrin::testing
