// An AppHandle for tests: folders from fields, dialogs answered from a queue,
// emitted events and exit requests recorded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "webview/webview.hpp"

namespace tovrin::testing {

// The recorded lists and the answer queue are guarded by m_ and handed out as copies, so a test
// thread can read them while the code under test calls in from another thread. The public fields
// are read without the lock.
class FakeAppHandle : public webview::AppHandle {
 public:
  std::optional<std::filesystem::path> local_data, roaming_data, logs, resources;
  std::vector<std::string> windows{"main"};
  bool emit_fails = false;
  // What request_exit returns; the exit code is recorded either way.
  bool exit_request_delivers = true;

  // Answers for show_message, in order; true is OK. An empty queue answers Cancel.
  void answer_dialogs(std::initializer_list<bool> answers) {
    std::lock_guard g(m_);
    // Appends, so answers from several calls queue up behind the ones not yet used.
    answers_.insert(answers_.end(), answers);
  }
  std::vector<webview::MessageDialog> dialogs() {
    std::lock_guard g(m_);
    return dialogs_;
  }
  std::vector<std::string> emitted() {
    std::lock_guard g(m_);
    return emitted_;
  }
  std::vector<int> exit_requests() {
    std::lock_guard g(m_);
    return exit_requests_;
  }
  // Waits (bounded) until an exit was requested; true when one was.
  bool wait_for_exit_request(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock g(m_);
    // With the predicate, an exit requested before the wait counts at once, and spurious wakeups
    // are ignored. False means the limit ran out.
    return cv_.wait_for(g, limit, [&] { return !exit_requests_.empty(); });
  }

  bool emit(const std::string& event, const webview::json&, std::string* error) override {
    std::lock_guard g(m_);
    // A failing emit records nothing and fills in the error only when the caller passed somewhere
    // to put it.
    if (emit_fails) {
      if (error) *error = "no window to receive it";
      return false;
    }
    emitted_.push_back(event);
    return true;
  }
  bool show_message(const webview::MessageDialog& dialog) override {
    std::lock_guard g(m_);
    // Every dialog is recorded, whether it gets an answer or not.
    dialogs_.push_back(dialog);
    if (answers_.empty()) return false;
    const bool ok = answers_.front();
    answers_.pop_front();
    return ok;
  }
  std::optional<std::vector<std::filesystem::path>> pick_open(const webview::OpenDialog&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> pick_save(const webview::SaveDialog&) override {
    return std::nullopt;
  }
  bool notify(const std::string&, const std::string&, std::string*) override { return true; }
  bool has_window(const std::string& label) override {
    for (const auto& w : windows) {
      if (w == label) return true;
    }
    return false;
  }
  bool unminimize(const std::string&) override { return true; }
  bool focus(const std::string&) override { return true; }
  bool is_focused(const std::string&) override { return false; }
  bool request_attention(const std::string&, webview::AttentionKind) override { return true; }
  bool create_window(const webview::WindowConfig&, std::string*) override { return true; }
  bool request_exit(int code) override {
    std::lock_guard g(m_);
    exit_requests_.push_back(code);
    // Wakes wait_for_exit_request while holding the same lock that guards the list.
    cv_.notify_all();
    return exit_request_delivers;
  }
  [[noreturn]] void exit_now(int code) override {
    // Throws instead of ending the process, so a test can catch the exit and read its code from
    // the message.
    throw std::runtime_error("exit_now(" + std::to_string(code) + ")");
  }
  // Atomic because it is set and read without m_.
  std::atomic<bool> refusing_later_starts{false};
  void refuse_later_starts() override { refusing_later_starts = true; }
  std::optional<std::filesystem::path> app_local_data_dir() override { return local_data; }
  std::optional<std::filesystem::path> app_data_dir() override { return roaming_data; }
  std::optional<std::filesystem::path> app_log_dir() override { return logs; }
  std::optional<std::filesystem::path> resource_dir() override { return resources; }
  std::string identifier() override { return "com.marwend.tovrinsyncai"; }
  std::string app_origin() override { return "tovrin://localhost"; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<bool> answers_;
  std::vector<webview::MessageDialog> dialogs_;
  std::vector<std::string> emitted_;
  std::vector<int> exit_requests_;
};

// Settles once and remembers how.
class RecordingResponder : public webview::Responder {
 public:
  // Counts resolve and reject together, so a value of 1 shows the call settled exactly once. value
  // and error each keep the last one given.
  int answers = 0;
  std::optional<webview::json> value;
  std::optional<std::string> error;
  void resolve(const webview::json& v) override {
    ++answers;
    value = v;
  }
  void reject(const std::string& e) override {
    ++answers;
    error = e;
  }
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovrin-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  // No copies, so only one object ever removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovrin::testing
