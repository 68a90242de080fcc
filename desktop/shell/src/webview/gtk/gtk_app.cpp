// GTK 3 + WebKitGTK 4.1 backend of the webview-window framework.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/folders.hpp"
#include "webview/admission.hpp"
#include "webview/bridge_script.hpp"
#include "webview/gtk/drop_guard.hpp"
#include "webview/gtk/gtk_services.hpp"
#include "webview/gtk/host_context.hpp"
#include "webview/gtk/main_thread.hpp"
#include "webview/gtk/single_instance.hpp"
#include "webview/host_args.hpp"
#include "webview/native_texts.hpp"
#include "webview/web_process_recovery.hpp"
#include "webview/webview.hpp"

namespace tovrin::webview {

using gtk::post_to_main;
using gtk::run_on_main;

inline constexpr const char* kScheme = "tovrin";
inline constexpr const char* kSchemeOrigin = "tovrin://localhost";

struct Builder::State {
  std::optional<SingleInstanceHook> single_instance;
  bool notifications = false;
  bool dialogs = false;
  CommandHandler command_handler;
  std::function<void(AppHandlePtr)> setup;
  std::function<void(AppHandle&, WindowEvent&)> window_event;
  std::function<void(const std::string&)> open_link;
  std::map<std::string, HostOperation> host_ops;
};

Builder::Builder() : state_(std::make_shared<State>()) {}
Builder& Builder::single_instance(SingleInstanceHook hook) {
  state_->single_instance = std::move(hook);
  return *this;
}
Builder& Builder::notifications() {
  state_->notifications = true;
  return *this;
}
Builder& Builder::dialogs() {
  state_->dialogs = true;
  return *this;
}
Builder& Builder::command_handler(CommandHandler handler) {
  state_->command_handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(std::function<void(AppHandlePtr)> setup) {
  state_->setup = std::move(setup);
  return *this;
}
Builder& Builder::on_window_event(std::function<void(AppHandle&, WindowEvent&)> handler) {
  state_->window_event = std::move(handler);
  return *this;
}
Builder& Builder::open_links_with(std::function<void(const std::string&)> opener) {
  state_->open_link = std::move(opener);
  return *this;
}
Builder& Builder::host_operation(std::string name, HostOperation op) {
  state_->host_ops[std::move(name)] = std::move(op);
  return *this;
}

namespace {

std::string dump_json(const json& j) {
  // Page-bound text must never throw on a stray invalid UTF-8 byte.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

struct WindowRec {
  struct App::Impl* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;  // owned by the view
  std::string home_url;                     // the app page the window shows
  std::string secret;                       // the bridge's, of the document the window shows
  std::string pending_secret;               // the bridge's, of a load that has not committed yet
  WebProcessRecovery recovery;
  GtkWidget* failure = nullptr;  // shown in the view's place once reloading gave up
};

// Settles one page call, exactly once, on the loop thread.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~ReplyResponder() override {
    if (!done_.exchange(true)) send(dump_json({{"ok", false}, {"error", "The call was dropped"}}));
    auto* reply = reply_;
    auto* ctx = ctx_;
    post_to_main([reply, ctx] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }
  void resolve(const json& value) override {
    if (!done_.exchange(true)) send(dump_json({{"ok", true}, {"value", value}}));
  }
  void reject(const std::string& error) override {
    if (!done_.exchange(true)) send(dump_json({{"ok", false}, {"error", error}}));
  }

 private:
  void send(std::string text) {
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* ctx = JSC_CONTEXT(g_object_ref(ctx_));
    post_to_main([reply, ctx, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> done_{false};
};

// With no GPU render node the only GL is a software one (llvmpipe). WebKit's
// GPU painting then draws every tile through that GL on the CPU and keeps its
// textures and caches in the web process's own memory; Skia's CPU painter
// does the same work and holds far less. Compositing and WebGL are untouched,
// and a value the user set is kept.
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

void prefer_cpu_painting_without_gpu() {
  if (!has_gpu_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}
}  // namespace

struct App::Impl final : AppHandle, std::enable_shared_from_this<App::Impl> {
  AppConfig config;
  std::shared_ptr<Builder::State> state;
  std::map<std::string, std::unique_ptr<WindowRec>> windows;  // loop thread only
  std::function<void(AppHandle&, RunEvent&)> run_handler;
  std::atomic<bool> loop_started{false};
  std::atomic<bool> loop_running{false};
  std::atomic<bool> loop_ended{false};
  int exit_code = 0;
  gtk::SingleInstance single_instance;
  std::unique_ptr<gtk::Tray> tray;
  bool automation = false;

  // ---- AppHandle ----
  bool emit(const std::string& event, const json& payload, std::string* error) override {
    if (loop_ended) {
      if (error) *error = "the event loop has ended";
      return false;
    }
    std::string script = dispatch_event_script(event, dump_json(payload));
    auto self = shared_from_this();
    post_to_main([self, script] {
      for (auto& [label, w] : self->windows) {
        const char* uri = webkit_web_view_get_uri(w->view);
        // Only our own pages hear our events.
        if (!uri || origin_of(uri) != self->app_origin()) continue;
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      }
    });
    return true;
  }

  GtkWindow* window_or_null(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : GTK_WINDOW(it->second->window);
  }

  bool show_message(const MessageDialog& d) override {
    if (loop_ended) return false;
    return run_on_main<bool>([&] { return gtk::show_message(window_or_null(d.parent_label), d); });
  }
  std::optional<std::vector<std::filesystem::path>> pick_open(const OpenDialog& d) override {
    if (loop_ended) return std::nullopt;
    return run_on_main<std::optional<std::vector<std::filesystem::path>>>(
        [&] { return gtk::pick_open(window_or_null("main"), d); });
  }
  std::optional<std::filesystem::path> pick_save(const SaveDialog& d) override {
    if (loop_ended) return std::nullopt;
    return run_on_main<std::optional<std::filesystem::path>>(
        [&] { return gtk::pick_save(window_or_null("main"), d); });
  }
  bool notify(const std::string& title, const std::string& body, std::string* error) override {
    if (!state->notifications) {
      if (error) *error = "notifications are not enabled";
      return false;
    }
    return gtk::notify(title, body, error);
  }

  bool has_window(const std::string& label) override {
    if (loop_ended) return false;
    return run_on_main<bool>([&] { return windows.count(label) > 0; });
  }
  bool unminimize(const std::string& label) override {
    if (loop_ended) return false;
    return run_on_main<bool>([&] {
      auto* w = window_or_null(label);
      if (!w) return false;
      gtk_window_deiconify(w);
      return true;
    });
  }
  bool focus(const std::string& label) override {
    if (loop_ended) return false;
    return run_on_main<bool>([&] {
      auto* w = window_or_null(label);
      if (!w) return false;
      gtk_window_present(w);
      return true;
    });
  }
  bool is_focused(const std::string& label) override {
    if (loop_ended) return false;
    return run_on_main<bool>([&] {
      auto* w = window_or_null(label);
      return w != nullptr && gtk_window_is_active(w);
    });
  }
  bool request_attention(const std::string& label, AttentionKind) override {
    // X11 and Wayland know one kind of attention request: the urgency hint.
    if (loop_ended) return false;
    return run_on_main<bool>([&] {
      auto* w = window_or_null(label);
      if (!w) return false;
      gtk_window_set_urgency_hint(w, TRUE);
      return true;
    });
  }
  bool create_window(const WindowConfig& cfg, std::string* error) override {
    return run_on_main<bool>([&] { return create_window_on_loop(cfg, error); });
  }

  bool request_exit(int code) override {
    if (!loop_started) return false;
    // A loop that is ending already is the exit asked for: one way out only.
    if (!loop_running || loop_ended) return true;
    auto self = shared_from_this();
    post_to_main([self, code] { self->handle_exit_request(code); });
    return true;
  }
  void refuse_later_starts() override { single_instance.refuse_hand_overs(); }
  [[noreturn]] void exit_now(int code) override {
    if (tray) tray.reset();
    gtk::notifications_shutdown();
    std::exit(code);
  }

  std::optional<std::filesystem::path> app_local_data_dir() override {
    auto base = platform::local_app_data_folder();
    if (!base) return std::nullopt;
    return *base / config.identifier;
  }
  std::optional<std::filesystem::path> app_data_dir() override {
    auto base = platform::roaming_app_data_folder();
    if (!base) return std::nullopt;
    return *base / config.identifier;
  }
  std::optional<std::filesystem::path> app_log_dir() override {
    auto base = platform::local_app_data_folder();
    if (!base) return std::nullopt;
    return *base / config.identifier / "logs";
  }
  std::optional<std::filesystem::path> resource_dir() override {
    return platform::executable_folder();
  }
  std::string identifier() override { return config.identifier; }
  std::string app_origin() override {
    if (config.dev_url) return origin_of(*config.dev_url);
    return kSchemeOrigin;
  }

  // ---- loop-side machinery ----
  void handle_exit_request(std::optional<int> code) {
    RunEvent ev;
    ev.kind = RunEvent::Kind::ExitRequested;
    ev.exit_code = code;
    if (run_handler) run_handler(*this, ev);
    if (ev.prevent) return;
    refuse_later_starts();
    exit_code = code.value_or(0);
    if (loop_running.exchange(false)) {
      gtk::close_open_dialogs();  // a dialog's nested loop would hold the exit back
      gtk_main_quit();
    }
  }

  std::string page_url(const std::string& path) {
    std::string base = config.dev_url ? *config.dev_url : std::string(kSchemeOrigin);
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string p = path;
    while (!p.empty() && p.front() == '/') p.erase(0, 1);
    // The app page is served at the root, so the interface's router starts at "/".
    if (p == "index.html") p.clear();
    return base + "/" + p;
  }

  bool create_window_on_loop(const WindowConfig& cfg, std::string* error) {
    if (windows.count(cfg.label)) {
      if (error) *error = "a window labelled " + cfg.label + " already exists";
      return false;
    }
    auto rec = std::make_unique<WindowRec>();
    rec->app = this;
    rec->label = cfg.label;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kChannelName,
                                                                                nullptr)) {
      g_object_unref(ucm);
      if (error) *error = "could not register the page channel";
      return false;
    }
    rec->ucm = ucm;
    install_bridge(rec.get());
    std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(&Impl::on_page_message), rec.get());

    // The interface's video and audio players start by themselves once the media
    // has loaded; WebKitGTK's default would allow that only for silent media.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    rec->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "is-controlled-by-automation",
        automation ? TRUE : FALSE, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(rec->view);
    webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // A page restored from the back-forward cache would keep a bridge whose
    // secret is no longer the current one.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    g_signal_connect(rec->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), rec.get());
    gtk::refuse_link_drops(GTK_WIDGET(rec->view));
    g_signal_connect(rec->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), rec.get());
    g_signal_connect(rec->view, "web-process-terminated",
                     G_CALLBACK(&Impl::on_web_process_terminated), rec.get());
    g_signal_connect(rec->view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean {
                       return FALSE;  // the page decides; it blocks the menu itself
                     }),
                     nullptr);

    GdkRGBA bg{cfg.background.r / 255.0, cfg.background.g / 255.0, cfg.background.b / 255.0,
               cfg.background.a / 255.0};
    webkit_web_view_set_background_color(rec->view, &bg);

    rec->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(rec->window), cfg.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(rec->window), cfg.width, cfg.height);
    if (cfg.min_width > 0 || cfg.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = cfg.min_width;
      hints.min_height = cfg.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(rec->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk::set_window_background(rec->window, cfg.background);
    if (!config.window_icon.rgba.empty()) gtk::set_window_icon(rec->window, config.window_icon);
    gtk_widget_set_name(rec->window, cfg.label.c_str());
    gtk_container_add(GTK_CONTAINER(rec->window), GTK_WIDGET(rec->view));

    g_signal_connect(rec->window, "delete-event", G_CALLBACK(&Impl::on_delete), rec.get());
    g_signal_connect(rec->window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(rec->window, "destroy", G_CALLBACK(&Impl::on_destroy), rec.get());

    gtk_widget_show_all(rec->window);
    rec->home_url = page_url(cfg.url_path);
    webkit_web_view_load_uri(rec->view, rec->home_url.c_str());
    windows[cfg.label] = std::move(rec);
    return true;
  }

  // A fresh secret and bridge for the page about to load; the pattern keeps
  // the script out of pages of any other origin. The page shown meanwhile
  // keeps its own secret until the new document commits: a load that fails
  // or never commits (a download, a type WebKit does not show) leaves it
  // working.
  void install_bridge(WindowRec* rec) {
    rec->pending_secret = random_secret();
    const std::string origin = app_origin();
    std::string pattern = origin;
    // Page patterns match the host only; the script itself checks the port.
    if (auto colon = pattern.find(':', pattern.find("://") + 3); colon != std::string::npos) {
      pattern.erase(colon);
    }
    pattern += "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(rec->pending_secret, origin, native_language(), system_language()).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow,
        nullptr);
    webkit_user_content_manager_remove_all_scripts(rec->ucm);
    webkit_user_content_manager_add_script(rec->ucm, script);
    webkit_user_script_unref(script);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    // A new document may be on its way: it gets a bridge of its own.
    if (event == WEBKIT_LOAD_STARTED) rec->app->install_bridge(rec);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // The new document replaced the old one: the old page's secret dies with it.
      rec->secret = std::exchange(rec->pending_secret, std::string());
      const char* uri = webkit_web_view_get_uri(view);
      // Frames may hold about: and data: documents, so the policy lets those
      // through; in the window itself they would leave the user with no app.
      if (!uri || origin_of(uri) != rec->app->app_origin()) {
        webkit_web_view_load_uri(view, rec->home_url.c_str());
      }
    }
    if (event == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(view);
      if (uri && origin_of(uri) == rec->app->app_origin()) rec->recovery.page_loaded();
    }
  }

  // The web process died and took the page with it; the window would keep
  // its last picture and answer nothing. The server is not affected.
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    const WebProcessEnd why = reason == WEBKIT_WEB_PROCESS_CRASHED ? WebProcessEnd::Crashed
                              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? WebProcessEnd::OutOfMemory
                                  : WebProcessEnd::EndedByRequest;
    rec->secret.clear();
    rec->pending_secret.clear();
    const std::string head =
        "[tovrin] the web process of window " + rec->label + " ended (" + web_process_end_text(why);
    // The page it showed, route and all; only an app page is loaded again.
    const char* shown = webkit_web_view_get_uri(view);
    const std::string route =
        shown && origin_of(shown) == rec->app->app_origin() ? shown : rec->home_url;
    switch (rec->recovery.died(WebProcessRecovery::Clock::now())) {
      case WebProcessRecovery::Step::ReloadShown:
        std::fputs((head + "); loading " + route + " again\n").c_str(), stderr);
        webkit_web_view_load_uri(view, route.c_str());
        return;
      case WebProcessRecovery::Step::ReloadStart:
        // The page it showed may be what kills it: the start page instead.
        std::fputs(
            (head + ") again at once; loading the start page " + rec->home_url + "\n").c_str(),
            stderr);
        webkit_web_view_load_uri(view, rec->home_url.c_str());
        return;
      case WebProcessRecovery::Step::GiveUp:
        break;
    }
    std::fputs((head + ") again at once; showing what happened instead\n").c_str(), stderr);
    show_failure(rec, why);
  }

  // Swaps `from` for `to` where `from` sits (the window, or the box that
  // also holds a menu bar).
  static void swap_child(GtkWidget* from, GtkWidget* to) {
    GtkWidget* parent = gtk_widget_get_parent(from);
    g_object_ref(from);
    gtk_container_remove(GTK_CONTAINER(parent), from);
    if (GTK_IS_BOX(parent)) {
      gtk_box_pack_end(GTK_BOX(parent), to, TRUE, TRUE, 0);
    } else {
      gtk_container_add(GTK_CONTAINER(parent), to);
    }
    gtk_widget_show_all(to);
  }

  // Plain native text in the view's place: no web process is started for it.
  static void show_failure(WindowRec* rec, WebProcessEnd why) {
    if (rec->failure) return;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    for (auto set_margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end,
                            gtk_widget_set_margin_top, gtk_widget_set_margin_bottom}) {
      set_margin(box, 48);
    }
    const std::string language = native_language();
    GtkWidget* title = gtk_label_new(web_process_failure_title(language).c_str());
    PangoAttrList* big = pango_attr_list_new();
    pango_attr_list_insert(big, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_attr_list_insert(big, pango_attr_scale_new(1.4));
    gtk_label_set_attributes(GTK_LABEL(title), big);
    pango_attr_list_unref(big);
    GtkWidget* text = gtk_label_new(web_process_failure_text(why, language).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 70);
    for (GtkWidget* label : {title, text}) {
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    }
    GtkWidget* again = gtk_button_new_with_label(web_process_try_again(language).c_str());
    gtk_widget_set_halign(again, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(box), again, FALSE, FALSE, 0);
    g_signal_connect(again, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* rec = static_cast<WindowRec*>(data);
                       GtkWidget* failure = std::exchange(rec->failure, nullptr);
                       swap_child(failure, GTK_WIDGET(rec->view));
                       g_object_unref(failure);    // the last reference: it goes
                       g_object_unref(rec->view);  // held by its place again
                       webkit_web_view_load_uri(rec->view, rec->home_url.c_str());
                     }),
                     rec);
    rec->failure = box;
    swap_child(GTK_WIDGET(rec->view), box);  // keeps a reference to the view
    gtk_widget_grab_focus(again);
  }

  // The window shows the app and nothing else. Links the user follows to a
  // web page go to the desktop's browser instead (https only, as open_url).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* rec = static_cast<WindowRec*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const NavigationVerdict verdict = judge_navigation(
        uri, rec->app->app_origin(), type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        webkit_navigation_action_get_navigation_type(action) ==
                WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            webkit_navigation_action_is_user_gesture(action));
    if (verdict == NavigationVerdict::Allow) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::OpenInBrowser && rec->app->state->open_link) {
      rec->app->state->open_link(uri);
    }
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::CloseRequested;
    ev.label = rec->label;
    if (rec->app->state->window_event) rec->app->state->window_event(*rec->app, ev);
    return ev.prevent ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    Impl* app = rec->app;
    std::string label = rec->label;
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::Destroyed;
    ev.label = label;
    if (app->state->window_event) app->state->window_event(*app, ev);
    // A view out of its place (the plain text shows) is held by nobody else.
    if (rec->failure) g_object_unref(rec->view);
    app->windows.erase(label);  // frees rec
    // The last window gone is an exit request without a code.
    if (app->windows.empty() && app->loop_running) app->handle_exit_request(std::nullopt);
  }

  static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* rec = static_cast<WindowRec*>(data);
    Impl* app = rec->app;
    auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
      responder->reject("Malformed call");
      return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    // Parsed here on the loop: a call longer than any the page needs would stall the window.
    if (raw && std::strlen(raw) > kMaxCallText) {
      g_free(raw);
      responder->reject("The call is too large: at most " + std::to_string(kMaxCallText) +
                        " bytes of call text");
      return TRUE;
    }
    json msg = json::parse(raw ? raw : "", nullptr, false);
    g_free(raw);
    const json* body = msg.is_object() && msg.contains("call") ? &msg["call"] : nullptr;
    if (!body || !body->is_object() || !body->contains("name") || !(*body)["name"].is_string()) {
      responder->reject("Malformed call");
      return TRUE;
    }
    CommandCall call;
    call.window_label = rec->label;
    call.name = (*body)["name"].get<std::string>();
    call.args = body->contains("args") ? (*body)["args"] : json::object();
    if (call.args.is_null()) call.args = json::object();

    CallSource source;
    source.window_label = rec->label;
    const char* uri = webkit_web_view_get_uri(rec->view);
    source.page_url = uri ? uri : "";
    source.main_frame = !rec->secret.empty() && msg.contains("secret") &&
                        msg["secret"].is_string() &&
                        msg["secret"].get<std::string>() == rec->secret;
    Admission a = admit(source, app->app_origin(), app->config.capability, call.name);
    if (a != Admission::Allowed) {
      responder->reject(refusal_text(a, call.name));
      return TRUE;
    }
    app->dispatch(std::move(call), responder);
    return TRUE;
  }

  void dispatch(CommandCall call, ResponderPtr responder) {
    auto self = shared_from_this();
    if (call.name.rfind(kHostPrefix, 0) == 0) {
      std::string op = call.name.substr(kHostPrefix.size());
      auto it = state->host_ops.find(op);
      if (it == state->host_ops.end()) {
        responder->reject("Operation " + op + " is not available on this platform");
        return;
      }
      HostOperation fn = it->second;
      std::thread([self, fn, call = std::move(call), responder] {
        fn(*self, call, responder);
      }).detach();
      return;
    }
    // Bodies may block (pickers, resolver requests, kills): keep the loop free.
    std::thread([self, call = std::move(call), responder] {
      bool handled =
          self->state->command_handler && self->state->command_handler(*self, call, responder);
      if (!handled) responder->reject("Command " + call.name + " not found");
    }).detach();
  }

  static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<Impl*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse r;
    if (app->config.assets) {
      r = app->config.assets(uri, kSchemeOrigin);
    } else {
      r.status = 404;
      r.content_type = "text/plain";
      r.body = std::make_shared<const std::string>("no asset source");
    }
    // The stream reads the answer's own bytes and holds a reference until it is done.
    auto* held = new std::shared_ptr<const std::string>(
        r.body ? r.body : std::make_shared<const std::string>());
    GBytes* bytes = g_bytes_new_with_free_func(
        (*held)->data(), (*held)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resp =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.bytes().size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the type from the headers; the response's own field is not exposed.
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
  }
};

App Builder::build(AppConfig config, int argc, char** argv) {
  gtk::main_thread_id() = std::this_thread::get_id();
  auto impl = std::make_shared<App::Impl>();
  impl->config = std::move(config);
  impl->state = state_;
  impl->automation = std::getenv("TOVRIN_AUTOMATION") != nullptr;
  prefer_cpu_painting_without_gpu();  // before any thread or web process starts

  // Services in registration order; the single-instance check comes first so
  // a second start ends before anything else happens.
  if (state_->single_instance) {
    gtk::Handover mine;
    for (int i = 0; i < argc; ++i) mine.args.emplace_back(argv[i]);
    std::error_code ec;
    mine.cwd = std::filesystem::current_path(ec).string();
    std::weak_ptr<App::Impl> weak = impl;
    auto hook = state_->single_instance->on_second_instance;
    const auto role = impl->single_instance.hand_over_or_listen(
        impl->config.identifier, mine, [weak, hook](const gtk::Handover& h) {
          if (auto app = weak.lock(); app && hook) hook(*app, h.args, h.cwd);
        });
    if (role == gtk::InstanceRole::HandedOver) std::exit(0);
    if (role == gtk::InstanceRole::Unreachable) {
      // Never a second window on the same data: the first one runs.
      std::fputs("[tovrin] another instance is running but did not answer\n", stderr);
      std::exit(1);
    }
  }
  // Names the X window class and WebKit's own storage folder after the identifier.
  g_set_prgname(impl->config.identifier.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    throw std::runtime_error(
        "cannot open a display: set DISPLAY or WAYLAND_DISPLAY to a running desktop session");
  }
  if (state_->notifications) gtk::notifications_init(impl->config.product_name);

  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, kScheme, &App::Impl::serve_scheme, impl.get(),
                                         nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  // A secure origin: the page needs a secure context (crypto.randomUUID) and
  // may still reach http://127.0.0.1, which counts as potentially trustworthy.
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  if (impl->automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(
        ctx, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             auto* app = static_cast<App::Impl*>(d);
                             auto it = app->windows.find("main");
                             return it == app->windows.end() ? nullptr : it->second->view;
                           }),
                           data);
        }),
        impl.get());
  }
  if (impl->config.tray)
    impl->tray = gtk::Tray::create(*impl->config.tray, impl->config.identifier);

  App app;
  app.impl_ = impl;
  return app;
}

AppHandlePtr App::handle() const { return impl_; }

int App::run(std::function<void(AppHandle&, RunEvent&)> on_run_event) {
  impl_->run_handler = std::move(on_run_event);
  impl_->loop_running = true;
  impl_->loop_started = true;
  gtk::install_termination_signals([impl = impl_] { impl->request_exit(0); });
  gtk::install_display_loss_handler([impl = impl_] {
    std::fputs("[tovrin] lost the connection to the display, ending\n", stderr);
    impl->loop_ended = true;
    impl->refuse_later_starts();
    RunEvent lost;
    lost.kind = RunEvent::Kind::Exit;
    if (impl->run_handler) impl->run_handler(*impl, lost);
  });
  // Start-up runs once, to its end, before the loop handles any other event.
  if (impl_->state->setup) impl_->state->setup(impl_);
  RunEvent ready;
  ready.kind = RunEvent::Kind::Ready;
  if (impl_->run_handler) impl_->run_handler(*impl_, ready);
  if (impl_->loop_running) gtk_main();
  // Nothing may wait on the loop from here on.
  impl_->loop_ended = true;
  RunEvent exit_ev;
  exit_ev.kind = RunEvent::Kind::Exit;
  if (impl_->run_handler) impl_->run_handler(*impl_, exit_ev);
  impl_->tray.reset();
  gtk::notifications_shutdown();
  return impl_->exit_code;
}

}  // namespace tovrin::webview

// Window lookups for the host operations (loop thread only).
namespace tovrin::webview::gtk {

namespace {
App::Impl* impl_of(AppHandle& app) { return dynamic_cast<App::Impl*>(&app); }
}  // namespace

GtkWindow* find_window(AppHandle& app, const std::string& label) {
  auto* impl = impl_of(app);
  return impl ? impl->window_or_null(label) : nullptr;
}

WebKitWebView* find_view(AppHandle& app, const std::string& label) {
  auto* impl = impl_of(app);
  if (!impl) return nullptr;
  auto it = impl->windows.find(label);
  return it == impl->windows.end() ? nullptr : it->second->view;
}

std::vector<std::string> window_labels(AppHandle& app) {
  std::vector<std::string> out;
  if (auto* impl = impl_of(app)) {
    for (const auto& [label, rec] : impl->windows) out.push_back(label);
  }
  return out;
}

bool loop_alive(AppHandle& app) {
  auto* impl = impl_of(app);
  return impl && !impl->loop_ended;
}

}  // namespace tovrin::webview::gtk
