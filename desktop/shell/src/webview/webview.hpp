// Our thin desktop webview-window framework: one application, web-view windows,
// a command channel from the page, events to the page, dialogs, notifications,
// a tray icon and the embedded asset origin. The engine-specific code lives in
// one backend (gtk/ for GTK 3 + WebKitGTK 4.1); nothing above this header
// knows which engine runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::webview {

using json = nlohmann::ordered_json;

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
  bool operator==(const Color&) const = default;
};

struct Image {  // raw RGBA, rows top to bottom
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url_path = "index.html";  // relative to the app origin
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  Color background{0xFF, 0xFF, 0xFF, 0xFF};
};

// One answer of the embedded asset source.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  // Shared and never changed: a file kept in memory is answered without a copy.
  std::shared_ptr<const std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view bytes() const { return body ? std::string_view(*body) : std::string_view(); }
};
// Given the full request URL and the app origin ("tovrin://localhost").
using AssetSource = std::function<AssetResponse(const std::string& url, const std::string& origin)>;

// Settles a page call exactly once; later calls are ignored. Safe from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const json& value) = 0;
  virtual void reject(const std::string& error) = 0;
};
using ResponderPtr = std::shared_ptr<Responder>;

// A call from the page that passed the origin check.
struct CommandCall {
  std::string window_label;
  std::string name;
  json args = json::object();
};

enum class MessageKind { Info, Warning, Error };
struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  bool with_cancel = false;   // OK/Cancel instead of a single OK
  bool cancel_first = false;  // Cancel holds the focus and answers Return
  std::string ok_label;       // empty: "OK" in the app's language
  std::string cancel_label;   // empty: "Cancel" in the app's language
  std::string parent_label;   // owner window; empty: none
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // glob patterns, e.g. "*.png"
  bool executables_only = false;
};
struct OpenDialog {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;
};
struct SaveDialog {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;
};

enum class AttentionKind { Critical, Informational };

// Handle of the running application. Every method is safe from any thread;
// the ones that touch the toolkit marshal onto the event loop and wait.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event with a JSON payload to every window's page.
  virtual bool emit(const std::string& event, const json& payload, std::string* error) = 0;

  // Blocks until the box is closed; true when OK was chosen.
  virtual bool show_message(const MessageDialog& dialog) = 0;
  // Chosen paths; nullopt when cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> pick_open(const OpenDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> pick_save(const SaveDialog& dialog) = 0;
  virtual bool notify(const std::string& title, const std::string& body, std::string* error) = 0;

  virtual bool has_window(const std::string& label) = 0;
  virtual bool unminimize(const std::string& label) = 0;
  virtual bool focus(const std::string& label) = 0;
  virtual bool is_focused(const std::string& label) = 0;
  virtual bool request_attention(const std::string& label, AttentionKind kind) = 0;
  virtual bool create_window(const WindowConfig& config, std::string* error) = 0;

  // Asks the loop to end with this code (reaches the run handler as an exit
  // request carrying it). True as well when the loop is already ending (its
  // end is then the exit); false when the loop has not been started.
  virtual bool request_exit(int code) = 0;
  // Cleans up the toolkit and ends the process with this status at once.
  [[noreturn]] virtual void exit_now(int code) = 0;
  // The process is ending: a later start of the program is no longer handed
  // over to it, but waits for it to end and then runs.
  virtual void refuse_later_starts() = 0;

  // Per-user folders of the identifier; nullopt when the base cannot be determined.
  virtual std::optional<std::filesystem::path> app_local_data_dir() = 0;
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  virtual std::optional<std::filesystem::path> app_log_dir() = 0;
  virtual std::optional<std::filesystem::path> resource_dir() = 0;

  virtual std::string identifier() = 0;
  virtual std::string app_origin() = 0;
};
using AppHandlePtr = std::shared_ptr<AppHandle>;

// Window and run events, with the means to hold a close or an exit back.
struct WindowEvent {
  enum class Kind { CloseRequested, Focused, Destroyed, Other } kind = Kind::Other;
  std::string label;
  bool prevent = false;  // set by the handler on CloseRequested
};
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit, Other } kind = Kind::Other;
  std::optional<int> exit_code;  // ExitRequested: the code it carries, if any
  bool prevent = false;          // set by the handler on ExitRequested
};

// Host operation called by the page (dialogs, window, notifications, paths, ...).
// The framework has already checked the origin and the capability.
using HostOperation = std::function<void(AppHandle&, const CommandCall&, ResponderPtr)>;

// Returns false when the name is not one of the app's commands; the framework
// then fails the call with "Command {name} not found".
using CommandHandler = std::function<bool(AppHandle&, const CommandCall&, ResponderPtr)>;

struct Capability {
  std::vector<std::string> windows;     // labels the grant applies to
  std::vector<std::string> operations;  // flat list of granted host operations
};

struct TrayConfig {
  std::string id = "main";
  std::string title;
  Image image;
};

struct SingleInstanceHook {
  // Called in the first instance when a second start hands over.
  std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>
      on_second_instance;
};

struct AppConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::optional<std::string> dev_url;  // when set, windows load this instead of the asset source
  Image window_icon;
  std::optional<TrayConfig> tray;
  Capability capability;
  AssetSource assets;
};

class Builder {
 public:
  Builder();
  Builder& single_instance(SingleInstanceHook hook);
  Builder& notifications();
  Builder& dialogs();
  Builder& command_handler(CommandHandler handler);
  Builder& setup(std::function<void(AppHandlePtr)> setup);
  Builder& on_window_event(std::function<void(AppHandle&, WindowEvent&)> handler);
  // Where a link the user follows to a web page goes (the desktop's browser,
  // through the app's one opener of URLs and its checks); without it, nowhere.
  Builder& open_links_with(std::function<void(const std::string&)> opener);
  // Registers a host operation the page may call once the capability grants it.
  Builder& host_operation(std::string name, HostOperation op);

  // Initialises the services in registration order. A second instance hands
  // over here and the process ends with status 0. Throws on failure.
  class App build(AppConfig config, int argc, char** argv);

  struct State;
  std::shared_ptr<State> state_;
};

class App {
 public:
  // Runs the event loop; returns the exit code when the loop ends.
  int run(std::function<void(AppHandle&, RunEvent&)> on_run_event);
  AppHandlePtr handle() const;

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrin::webview
