// Host operations that need no engine (events, dialogs, paths, application
// information) and the registration of every operation of the table; the
// ones that work on GTK objects live with the GTK backend.
#include "webview/host_operations.hpp"

#include <filesystem>
#include <map>
#include <mutex>

#include "assets/app_manifest.hpp"
#include "platform/folders.hpp"
#include "shell/app_setup.hpp"

namespace tovrin::shell {
namespace {

using webview::AppHandle;
using webview::CommandCall;
using webview::json;
using webview::ResponderPtr;
namespace fs = std::filesystem;

// Reads an optional string argument; false (and the call rejected) on a wrong type.
bool opt_string(const CommandCall& c, const char* key, std::string* out, const ResponderPtr& r) {
  auto it = c.args.find(key);
  // A missing key or a JSON null counts as not given: `*out` keeps whatever the caller put there,
  // so defaults such as an empty title or an empty kind survive the call.
  if (it == c.args.end() || it->is_null()) return true;
  if (!it->is_string()) {
    r->reject(std::string("invalid args `") + key + "` for " + c.name + ": expected a string");
    return false;
  }
  *out = it->get<std::string>();
  return true;
}

// Unlike opt_string, null is no answer here: a missing key, null and any other type all reject the
// call with the same message. A false return means the responder is already settled, so the caller
// must return without resolving.
bool req_string(const CommandCall& c, const char* key, std::string* out, const ResponderPtr& r) {
  auto it = c.args.find(key);
  if (it == c.args.end() || !it->is_string()) {
    r->reject(std::string("invalid args `") + key + "` for " + c.name + ": expected a string");
    return false;
  }
  *out = it->get<std::string>();
  return true;
}

// Mirrors opt_string for booleans: absent or null keeps the caller's default, and a number such as
// 1 is rejected rather than read as true.
bool opt_bool(const CommandCall& c, const char* key, bool* out, const ResponderPtr& r) {
  auto it = c.args.find(key);
  if (it == c.args.end() || it->is_null()) return true;
  if (!it->is_boolean()) {
    r->reject(std::string("invalid args `") + key + "` for " + c.name + ": expected a boolean");
    return false;
  }
  *out = it->get<bool>();
  return true;
}

// Lenient where the argument readers are strict: a missing or non-array "filters", entries that
// are not objects and extensions that are not strings are dropped without rejecting the call. For
// example, {"name":"Video","extensions":["mp4","mkv"]} gives patterns "*.mp4" and "*.mkv". An
// object with neither key still adds an unnamed filter with no patterns.
std::vector<webview::FileFilter> read_filters(const json& args) {
  std::vector<webview::FileFilter> out;
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    webview::FileFilter filter;
    if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (e.is_string()) filter.patterns.push_back("*." + e.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

json path_json(const fs::path& p) { return p.string(); }

void dialog_message(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  webview::MessageDialog d;
  std::string kind, buttons;
  // The readers run left to right and stop at the first failure, so at most one rejection reaches
  // the responder. Fields read before it may already be filled, but no dialog is shown.
  if (!req_string(c, "message", &d.message, r) || !opt_string(c, "title", &d.title, r) ||
      !opt_string(c, "kind", &kind, r) || !opt_string(c, "buttons", &buttons, r) ||
      !opt_string(c, "okLabel", &d.ok_label, r) ||
      !opt_string(c, "cancelLabel", &d.cancel_label, r)) {
    return;
  }
  // Any kind but "error" or "warning", including none, gives an info dialog; likewise only the
  // exact word "okCancel" adds a cancel button.
  d.kind = kind == "error"     ? webview::MessageKind::Error
           : kind == "warning" ? webview::MessageKind::Warning
                               : webview::MessageKind::Info;
  d.with_cancel = buttons == "okCancel";
  // The page asks before what cannot be undone: Return pressed twice, or held, answers no.
  d.cancel_first = d.with_cancel;
  // The dialog is parented to the window the call came from.
  d.parent_label = c.window_label;
  r->resolve(app.show_message(d));
}

void dialog_open(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  webview::OpenDialog d;
  std::string default_path;
  if (!opt_string(c, "title", &d.title, r) || !opt_bool(c, "directory", &d.directory, r) ||
      !opt_bool(c, "multiple", &d.multiple, r) || !opt_string(c, "defaultPath", &default_path, r)) {
    return;
  }
  d.filters = read_filters(c.args);
  // An empty defaultPath counts as none, so the dialog's default_path stays unset.
  if (!default_path.empty()) d.default_path = default_path;
  auto picked = app.pick_open(d);
  // A cancelled dialog and an empty selection both resolve to null. Without `multiple` the page
  // gets one path string; with it, always an array, even for a single file.
  if (!picked || picked->empty()) return r->resolve(nullptr);
  if (!d.multiple) return r->resolve(path_json(picked->front()));
  json list = json::array();
  for (const auto& p : *picked) list.push_back(path_json(p));
  r->resolve(list);
}

void dialog_save(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  webview::SaveDialog d;
  std::string default_path;
  if (!opt_string(c, "title", &d.title, r) || !opt_string(c, "defaultPath", &default_path, r))
    return;
  d.filters = read_filters(c.args);
  if (!default_path.empty()) d.default_path = default_path;
  auto picked = app.pick_save(d);
  // A cancelled save dialog resolves to null, a picked one to its path string.
  r->resolve(picked ? path_json(*picked) : json(nullptr));
}

// Maps the page's base-folder names to folders. "appData" and "appConfig" share one folder, and
// "appCache" is the platform cache folder plus the app's identifier. An unknown name or an
// unavailable cache folder gives nullopt, which path_resolve_directory turns into a rejection.
std::optional<fs::path> base_directory(AppHandle& app, const std::string& name) {
  if (name == "appData" || name == "appConfig") return app.app_data_dir();
  if (name == "appLocalData") return app.app_local_data_dir();
  if (name == "appLog") return app.app_log_dir();
  if (name == "resource") return app.resource_dir();
  if (name == "home") return platform::profile_folder();
  if (name == "appCache") {
    auto c = platform::cache_folder();
    if (c) return *c / app.identifier();
    return std::nullopt;
  }
  if (name == "temp") return fs::temp_directory_path();
  return std::nullopt;
}

}  // namespace
}  // namespace tovrin::shell

namespace tovrin::host_ops {

using shell::opt_string;
using shell::req_string;
using webview::AppHandle;
using webview::CommandCall;
using webview::json;
using webview::ResponderPtr;
namespace fs = std::filesystem;

void event_listen(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string event;
  // Only checks that "event" is a string and resolves null; nothing is recorded here, matching
  // event_unlisten, which accepts any arguments.
  if (req_string(c, "event", &event, r)) r->resolve(nullptr);
}
void event_unlisten(AppHandle&, const CommandCall&, ResponderPtr r) { r->resolve(nullptr); }
void event_emit(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  std::string event, error;
  if (!req_string(c, "event", &event, r)) return;
  // A missing payload is sent as JSON null, the same as an explicit null.
  json payload = c.args.contains("payload") ? c.args["payload"] : json(nullptr);
  if (app.emit(event, payload, &error)) return r->resolve(nullptr);
  r->reject(error);
}
// Passes the call on unchanged: event_emit reads only "event" and "payload", so emit_to emits
// exactly as emit does.
void event_emit_to(AppHandle& app, const CommandCall& c, ResponderPtr r) { event_emit(app, c, r); }

void window_is_focused(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  r->resolve(app.is_focused(c.window_label));
}
void window_request_user_attention(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  std::string kind;
  if (!opt_string(c, "kind", &kind, r)) return;
  // With no kind (absent, null or empty) nothing is requested, yet the call still resolves. Any
  // non-empty kind other than "critical" is informational.
  if (!kind.empty()) {
    app.request_attention(c.window_label, kind == "critical"
                                              ? webview::AttentionKind::Critical
                                              : webview::AttentionKind::Informational);
  }
  r->resolve(nullptr);
}

// The desktop's notification service has no permission prompt: it is granted.
void notification_is_permission_granted(AppHandle&, const CommandCall&, ResponderPtr r) {
  r->resolve(true);
}
void notification_request_permission(AppHandle&, const CommandCall&, ResponderPtr r) {
  r->resolve("granted");
}
void notification_notify(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  std::string title, body, error;
  if (!req_string(c, "title", &title, r) || !opt_string(c, "body", &body, r)) return;
  // The body is optional and defaults to empty. The handle's error text is prefixed so the page
  // sees what failed.
  if (app.notify(title, body, &error)) return r->resolve(nullptr);
  r->reject("Could not show the notification: " + error);
}

void path_basename(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string p;
  if (req_string(c, "path", &p, r)) r->resolve(fs::path(p).filename().string());
}
void path_dirname(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string p;
  if (req_string(c, "path", &p, r)) r->resolve(fs::path(p).parent_path().string());
}
void path_extname(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string p;
  if (!req_string(c, "path", &p, r)) return;
  std::string ext = fs::path(p).extension().string();
  // extension() keeps its leading dot, which is dropped here: "clip.tar.gz" gives "gz". A name
  // without an extension, or a dot file such as ".bashrc", gives "".
  r->resolve(ext.empty() ? ext : ext.substr(1));
}
void path_is_absolute(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string p;
  if (req_string(c, "path", &p, r)) r->resolve(fs::path(p).is_absolute());
}
// Each part is appended with /=, so an absolute part replaces what came before. The result is
// normalized lexically, without touching the disk: ["a","b/../c"] gives "a/c", and an empty array
// gives "". A single non-string part rejects the whole call.
void path_join(AppHandle&, const CommandCall& c, ResponderPtr r) {
  auto it = c.args.find("paths");
  if (it == c.args.end() || !it->is_array()) return r->reject("invalid args `paths` for path:join");
  fs::path out;
  for (const auto& part : *it) {
    if (!part.is_string()) return r->reject("invalid args `paths` for path:join");
    out /= part.get<std::string>();
  }
  r->resolve(out.lexically_normal().string());
}
void path_normalize(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string p;
  if (req_string(c, "path", &p, r)) r->resolve(fs::path(p).lexically_normal().string());
}
void path_resolve(AppHandle&, const CommandCall& c, ResponderPtr r) {
  auto it = c.args.find("paths");
  if (it == c.args.end() || !it->is_array())
    return r->reject("invalid args `paths` for path:resolve");
  std::error_code ec;
  // When the current folder cannot be read, `ec` is set and `out` starts empty, so relative parts
  // give a relative result.
  fs::path out = fs::current_path(ec);
  for (const auto& part : *it) {
    if (!part.is_string()) return r->reject("invalid args `paths` for path:resolve");
    out /= part.get<std::string>();  // an absolute part replaces what came before
  }
  r->resolve(out.lexically_normal().string());
}
void path_resolve_directory(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  std::string dir, rel;
  if (!req_string(c, "directory", &dir, r) || !opt_string(c, "path", &rel, r)) return;
  auto base = shell::base_directory(app, dir);
  if (!base) return r->reject("Unknown or unavailable base folder: " + dir);
  // An empty or absent "path" resolves to the base folder itself. Otherwise the joined path is
  // normalized lexically only: links are not followed, and an absolute `rel` replaces the base.
  r->resolve((rel.empty() ? *base : *base / rel).lexically_normal().string());
}

void dialog_message(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  shell::dialog_message(app, c, r);
}
void dialog_open(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  shell::dialog_open(app, c, r);
}
void dialog_save(AppHandle& app, const CommandCall& c, ResponderPtr r) {
  shell::dialog_save(app, c, r);
}

void app_version(AppHandle&, const CommandCall&, ResponderPtr r) {
  // The manifest's package version, turned into text for the page.
  r->resolve(assets::to_string(assets::app_manifest().package.version));
}
void app_name(AppHandle&, const CommandCall&, ResponderPtr r) {
  r->resolve(assets::app_manifest().package.name);
}
void app_identifier(AppHandle& app, const CommandCall&, ResponderPtr r) {
  r->resolve(app.identifier());
}
void app_bundle_type(AppHandle&, const CommandCall&, ResponderPtr r) {
  r->resolve(nullptr);  // not run from an installer package
}

namespace {
// Listeners of application events the page registered. The desktop raises
// none of the events they are for (those come from phones' back buttons and
// the like); the page can still register and remove them.
struct AppListeners {
  std::mutex lock;
  // Each listener id maps to the event name it was registered for; a removal must name both.
  std::map<std::int64_t, std::string> by_id;
  // Ids start at 1 and only grow, under `lock`, so an id once handed out is never handed out again
  // in the same run.
  std::int64_t next = 1;
};
AppListeners& app_listeners() {
  // A function-local static: built once on first use, with initialization the language makes
  // thread-safe.
  static AppListeners l;
  return l;
}
}  // namespace

void app_register_listener(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string event;
  if (!req_string(c, "event", &event, r)) return;
  auto& l = app_listeners();
  std::lock_guard g(l.lock);
  // The id is taken and the entry stored under one lock, so two registrations at once never share
  // an id.
  std::int64_t id = l.next++;
  l.by_id[id] = event;
  r->resolve(id);
}
void app_remove_listener(AppHandle&, const CommandCall& c, ResponderPtr r) {
  std::string event;
  if (!req_string(c, "event", &event, r)) return;
  auto it = c.args.find("id");
  // The id must be a JSON integer; a float such as 2.0 is rejected even when its value is whole.
  if (it == c.args.end() || !it->is_number_integer()) {
    return r->reject("invalid args `id` for " + c.name + ": expected a listener id");
  }
  auto& l = app_listeners();
  std::lock_guard g(l.lock);
  auto found = l.by_id.find(it->get<std::int64_t>());
  // An id registered for another event is rejected like an unknown one and keeps its listener.
  // Removing the same id a second time is rejected too.
  if (found == l.by_id.end() || found->second != event) {
    return r->reject("No listener " + it->dump() + " for " + event);
  }
  l.by_id.erase(found);
  r->resolve(nullptr);
}

}  // namespace tovrin::host_ops

namespace tovrin::shell {

// Adds every entry of host_ops::kEntries to the builder, in table order, under its name converted
// to std::string.
void register_host_operations(webview::Builder& b) {
  for (const auto& entry : host_ops::kEntries)
    b.host_operation(std::string(entry.name), entry.handler);
}

}  // namespace tovrin::shell
