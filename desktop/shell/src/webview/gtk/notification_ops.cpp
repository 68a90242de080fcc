// Notifications through the desktop's notification service. The service has
// no permission prompt (every application may notify) and no channels; the
// shell keeps channels for the page and answers what the service knows.
// Scheduled notifications wait in the shell and are shown when due. Calls to
// the service run on a thread of their own: a service that does not answer
// never holds up the window.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "webview/gtk/gtk_services.hpp"
#include "webview/gtk/host_context.hpp"
#include "webview/gtk/main_thread.hpp"
#include "webview/host_operations.hpp"
#include "webview/notification_queue.hpp"
#include "webview/serial_lane.hpp"

#ifdef TOVRIN_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace tovrin::host_ops {
namespace {

using namespace webview::gtk;
using webview::Args;
using webview::json;
using webview::NotificationSpec;
using webview::OpError;

struct Shown {
  NotificationSpec spec;
#ifdef TOVRIN_HAVE_LIBNOTIFY
  NotifyNotification* note = nullptr;
#endif
};

struct State {
  std::map<std::int64_t, Shown> active;
  webview::NotificationQueue pending;
  std::vector<webview::Channel> channels;
  std::map<std::string, webview::ActionType> action_types;
  std::int64_t next_id = 1;
  std::int64_t next_listener = 1;
  guint timer = 0;
};

State& state() {
  static State s;
  return s;
}

std::int64_t now_ms() { return g_get_real_time() / 1000; }

const char* permission() {
#ifdef TOVRIN_HAVE_LIBNOTIFY
  return "granted";
#else
  return "denied";
#endif
}

json spec_json(const NotificationSpec& n) {
  json j = {{"id", n.id.value_or(0)}, {"title", n.title}, {"body", n.body}};
  if (n.channel_id) j["channelId"] = *n.channel_id;
  if (n.action_type_id) j["actionTypeId"] = *n.action_type_id;
  if (n.at_ms) j["schedule"] = {{"at", *n.at_ms}};
  return j;
}

#ifdef TOVRIN_HAVE_LIBNOTIFY
void on_action(NotifyNotification*, char* action, gpointer data) {
  auto id = static_cast<std::int64_t>(GPOINTER_TO_SIZE(data));
  if (webview::AppHandle* app = event_target()) {
    app->emit("notification:action", {{"id", id}, {"actionId", action ? action : ""}}, nullptr);
  }
}
#endif

// How long a page's show waits for the service.
constexpr std::chrono::milliseconds kServiceLimit{5000};

// The service answers over the session bus, and may never answer: every call
// to it runs in order off the loop, and a call it holds past the page's limit
// no longer holds up the calls after it.
webview::SerialLane& bus() {
  static auto* lane = new webview::SerialLane(kServiceLimit);  // lives as long as the process
  return *lane;
}

#ifdef TOVRIN_HAVE_LIBNOTIFY
struct Prepared {
  NotificationSpec spec;
  std::vector<std::pair<std::string, std::string>> actions;
  NotifyNotification* replaced = nullptr;  // closed before the new one shows
};

// Loop: what the show needs from the shell's state.
Prepared prepare(NotificationSpec n) {
  Prepared p;
  const std::int64_t id = *n.id;
  auto& active = state().active;
  if (auto old = active.find(id); old != active.end()) {
    p.replaced = old->second.note;
    active.erase(old);
  }
  if (n.action_type_id) {
    auto type = state().action_types.find(*n.action_type_id);
    if (type != state().action_types.end()) {
      for (const auto& [action, title] : type->second.actions)
        p.actions.emplace_back(action, title);
    }
  }
  p.spec = std::move(n);
  return p;
}

// The bus gives up on a call after its own 25 s, and the service may still
// take the show later and put the notification up: shown after its caller
// was told it failed, and unknown to the shell. Its answer still arrives, with
// the notification's id, and is seen here so that it is closed again. The
// bus's filter sees every Notify call sent and every answer to one; the bus
// thread tells which of its calls failed (the last it sent).
class LateShows {
 public:
  static LateShows& instance() {
    static auto* late = new LateShows;  // lives as long as the process
    return *late;
  }

  // Bus thread, before its first show: the connection the service is
  // called on (libnotify's, the shared session bus).
  GDBusConnection* connection() {
    std::call_once(installed_, [this] {
      conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (conn_) g_dbus_connection_add_filter(conn_, on_message, this, nullptr);
    });
    return conn_;
  }

  // Bus thread, after a show: whether the Notify call it sent last was shown.
  // One that failed and whose answer came, or comes later, is closed again.
  void settle(bool shown) {
    GDBusConnection* conn = connection();
    if (!conn) return;
    const guint32 serial = g_dbus_connection_get_last_serial(conn);
    std::optional<guint32> close;
    {
      std::lock_guard g(lock_);
      if (auto it = answered_.find(serial); it != answered_.end()) {
        if (!shown) close = it->second;
        answered_.erase(it);
      } else if (!shown && sent_.count(serial)) {
        remember(failed_, serial);
      }
    }
    if (close) close_on_bus(*close);
  }

 private:
  static constexpr std::size_t kKept = 64;  // calls the service never answered are let go

  static void remember(std::set<guint32>& set, guint32 serial) {
    set.insert(serial);
    if (set.size() > kKept) set.erase(set.begin());
  }

  void close_on_bus(guint32 id) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "CloseNotification", g_variant_new("(u)", id), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (r) g_variant_unref(r);
    if (err) g_error_free(err);
  }

  // The bus's worker thread: must not block.
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* m, gboolean incoming,
                                  gpointer data) {
    auto* self = static_cast<LateShows*>(data);
    const auto type = g_dbus_message_get_message_type(m);
    if (!incoming) {
      const char* member = g_dbus_message_get_member(m);
      const char* iface = g_dbus_message_get_interface(m);
      if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && member && iface &&
          std::string_view(member) == "Notify" &&
          std::string_view(iface) == "org.freedesktop.Notifications") {
        std::lock_guard g(self->lock_);
        remember(self->sent_, g_dbus_message_get_serial(m));
      }
      return m;
    }
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return m;
    const guint32 serial = g_dbus_message_get_reply_serial(m);
    std::lock_guard g(self->lock_);
    if (!self->sent_.erase(serial) || type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN) return m;
    GVariant* body = g_dbus_message_get_body(m);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return m;
    guint32 id = 0;
    g_variant_get(body, "(u)", &id);
    if (self->failed_.erase(serial)) {
      bus().post([self, id] { self->close_on_bus(id); });
    } else {
      self->answered_[serial] = id;
      if (self->answered_.size() > kKept) self->answered_.erase(self->answered_.begin());
    }
    return m;
  }

  std::once_flag installed_;
  GDBusConnection* conn_ = nullptr;
  std::mutex lock_;
  std::set<guint32> sent_;               // Notify calls not answered yet
  std::set<guint32> failed_;             // of those, the ones whose show failed
  std::map<guint32, guint32> answered_;  // answered, the bus thread not told yet: the ids
};

// Bus thread: the service shows it, or the error text.
NotifyNotification* show_on_bus(const Prepared& p, std::string* why) {
  LateShows::instance().connection();
  if (p.replaced) {
    notify_notification_close(p.replaced, nullptr);
    g_object_unref(p.replaced);
  }
  const NotificationSpec& n = p.spec;
  NotifyNotification* note =
      notify_notification_new(n.title.c_str(), n.body.c_str(), n.icon ? n.icon->c_str() : nullptr);
  if (n.silent) notify_notification_set_hint(note, "suppress-sound", g_variant_new_boolean(TRUE));
  for (const auto& [action, title] : p.actions) {
    notify_notification_add_action(note, action.c_str(), title.c_str(), on_action,
                                   GSIZE_TO_POINTER(static_cast<gsize>(*n.id)), nullptr);
  }
  GError* err = nullptr;
  const bool shown = notify_notification_show(note, &err);
  LateShows::instance().settle(shown);
  if (!shown) {
    *why = err ? err->message : "the notification service did not answer";
    if (err) g_error_free(err);
    g_object_unref(note);
    return nullptr;
  }
  return note;
}

// Loop: a shown notification is active until the user or the service closes it.
void register_shown(NotificationSpec spec, NotifyNotification* note) {
  const std::int64_t id = *spec.id;
  g_signal_connect(note, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer data) {
                     auto& all = state().active;
                     auto it = all.find(static_cast<std::int64_t>(GPOINTER_TO_SIZE(data)));
                     if (it != all.end() && it->second.note == self) {
                       all.erase(it);
                       g_object_unref(self);
                     }
                   }),
                   GSIZE_TO_POINTER(static_cast<gsize>(id)));
  auto& active = state().active;
  if (auto old = active.find(id); old != active.end()) {
    NotifyNotification* stale = old->second.note;
    bus().post([stale] {
      notify_notification_close(stale, nullptr);
      g_object_unref(stale);
    });
  }
  active[id] = Shown{std::move(spec), note};
}

// Loop: shows without waiting (a scheduled notification that is due).
void show_in_background(NotificationSpec n) {
  if (!notify_is_initted()) return;
  auto p = std::make_shared<Prepared>(prepare(std::move(n)));
  bus().post([p] {
    std::string why;
    if (NotifyNotification* note = show_on_bus(*p, &why)) {
      // The service is gone otherwise: nothing to show it on, and no one to tell.
      post_to_main([spec = p->spec, note]() mutable { register_shown(std::move(spec), note); });
    }
  });
}
#endif

#ifdef TOVRIN_HAVE_LIBNOTIFY
// Any thread but the loop: the service's show, answered within the page's
// limit; nullptr and why otherwise. A show given up on is never left on the
// screen: one the service had not taken yet is never sent, and one it puts
// up late is closed again.
NotifyNotification* show_within_limit(std::shared_ptr<Prepared> prepared, std::string* why) {
  struct Done {
    NotifyNotification* note = nullptr;
    std::string why;
  };
  std::optional<Done> answered = bus().call<Done>(
      [prepared] {
        Done d;
        d.note = show_on_bus(*prepared, &d.why);
        return d;
      },
      kServiceLimit,
      [](Done& late) {
        if (NotifyNotification* note = late.note) {
          notify_notification_close(note, nullptr);  // on the thread that showed it
          g_object_unref(note);
        }
      });
  if (!answered) {
    *why = "the notification service did not answer within " +
           std::to_string(kServiceLimit.count() / 1000) + " s";
    return nullptr;
  }
  if (!answered->note) *why = std::move(answered->why);
  return answered->note;
}
#endif

// Any thread but the loop: shows now and answers once the service has.
void show_now(webview::AppHandle& app, NotificationSpec n) {
#ifdef TOVRIN_HAVE_LIBNOTIFY
  auto prepared = std::make_shared<Prepared>(run_on_main<Prepared>([&] {
    if (!notify_is_initted()) throw OpError("Notifications are not enabled");
    return prepare(std::move(n));
  }));
  std::string why;
  NotifyNotification* note = show_within_limit(prepared, &why);
  if (!note) throw OpError("Could not show the notification: " + why);
  if (!loop_alive(app)) return;
  post_to_main([spec = prepared->spec, note]() mutable { register_shown(std::move(spec), note); });
#else
  (void)app;
  (void)n;
  throw OpError("Notifications are not available in this build");
#endif
}

void arm_timer();

gboolean on_due(gpointer) {
  state().timer = 0;
#ifdef TOVRIN_HAVE_LIBNOTIFY
  for (auto& n : state().pending.take_due(now_ms())) show_in_background(std::move(n));
#endif
  arm_timer();
  return G_SOURCE_REMOVE;
}

void arm_timer() {
  if (state().timer) g_source_remove(state().timer);
  state().timer = 0;
  auto due = state().pending.next_due();
  if (!due) return;
  std::int64_t wait = std::max<std::int64_t>(0, *due - now_ms());
  // Long waits are re-armed: a day at most per timer.
  state().timer =
      g_timeout_add(static_cast<guint>(std::min<std::int64_t>(wait, 86400000)), on_due, nullptr);
}

// Off the loop: a notification due later waits in the shell; one due now is
// shown, and the call answers once the service has taken it.
std::int64_t show_or_schedule(webview::AppHandle& app, NotificationSpec n) {
  std::int64_t scheduled_id = 0;
  std::optional<NotificationSpec> now =
      run_on_main<std::optional<NotificationSpec>>([&]() -> std::optional<NotificationSpec> {
        if (!n.id) n.id = state().next_id++;
        scheduled_id = *n.id;
        if (n.at_ms && *n.at_ms > now_ms()) {
          state().pending.cancel({*n.id});
          state().pending.add(std::move(n));
          arm_timer();
          return std::nullopt;
        }
        return std::move(n);
      });
  if (!now) return scheduled_id;
  const std::int64_t id = *now->id;
  show_now(app, std::move(*now));
  return id;
}

std::vector<std::int64_t> ids_of(const Args& a) {
  std::vector<std::int64_t> ids;
  for (const json& v : a.array("notifications")) {
    Args one(std::string(), json{{"id", v}});
    try {
      ids.push_back(one.integer("id", INT32_MIN, INT32_MAX));
    } catch (const OpError&) {
      a.fail("notifications", "an array of notification ids");
    }
  }
  return ids;
}

}  // namespace

void notification_permission_state(webview::AppHandle& app, const webview::CommandCall&,
                                   webview::ResponderPtr r) {
  answer(app, r, []() -> json { return permission(); });
}

void notification_check_permissions(webview::AppHandle& app, const webview::CommandCall&,
                                    webview::ResponderPtr r) {
  answer(app, r, []() -> json { return permission(); });
}

// Called off the loop; only the shell's own state is touched on it.
void notification_show(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  if (!loop_alive(app)) return r->reject("The application is shutting down");
  try {
    r->resolve(show_or_schedule(app, webview::parse_notification(Args(c))));
  } catch (const std::exception& e) {
    r->reject(e.what());
  }
}

void notification_batch(webview::AppHandle& app, const webview::CommandCall& c,
                        webview::ResponderPtr r) {
  if (!loop_alive(app)) return r->reject("The application is shutting down");
  try {
    Args a(c);
    // All are read before any is shown: one bad entry shows none.
    std::vector<NotificationSpec> specs;
    for (const json& one : a.array("notifications")) {
      if (!one.is_object()) a.fail("notifications", "an array of notifications");
      specs.push_back(webview::parse_notification(Args(c.name, one)));
    }
    json ids = json::array();
    for (auto& n : specs) ids.push_back(show_or_schedule(app, std::move(n)));
    r->resolve(ids);
  } catch (const std::exception& e) {
    r->reject(e.what());
  }
}

void notification_cancel(webview::AppHandle& app, const webview::CommandCall& c,
                         webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    state().pending.cancel(ids_of(Args(c)));
    arm_timer();
    return nullptr;
  });
}

void notification_get_pending(webview::AppHandle& app, const webview::CommandCall&,
                              webview::ResponderPtr r) {
  answer(app, r, []() -> json {
    json list = json::array();
    for (const auto& n : state().pending.pending()) list.push_back(spec_json(n));
    return list;
  });
}

void notification_get_active(webview::AppHandle& app, const webview::CommandCall&,
                             webview::ResponderPtr r) {
  answer(app, r, []() -> json {
    json list = json::array();
    for (const auto& [id, shown] : state().active) list.push_back(spec_json(shown.spec));
    return list;
  });
}

void notification_remove_active(webview::AppHandle& app, const webview::CommandCall& c,
                                webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    for (auto id : ids_of(Args(c))) {
      auto it = state().active.find(id);
      if (it == state().active.end()) continue;
#ifdef TOVRIN_HAVE_LIBNOTIFY
      NotifyNotification* note = it->second.note;
      bus().post([note] {
        notify_notification_close(note, nullptr);
        g_object_unref(note);
      });
#endif
      state().active.erase(it);
    }
    return nullptr;
  });
}

void notification_create_channel(webview::AppHandle& app, const webview::CommandCall& c,
                                 webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    webview::Channel ch = webview::parse_channel(Args(c));
    auto& all = state().channels;
    std::erase_if(all, [&](const webview::Channel& x) { return x.id == ch.id; });
    all.push_back(std::move(ch));
    return nullptr;
  });
}

void notification_delete_channel(webview::AppHandle& app, const webview::CommandCall& c,
                                 webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    std::string id = Args(c).str("id");
    if (!std::erase_if(state().channels, [&](const webview::Channel& x) { return x.id == id; })) {
      throw OpError("No notification channel " + id);
    }
    return nullptr;
  });
}

void notification_list_channels(webview::AppHandle& app, const webview::CommandCall&,
                                webview::ResponderPtr r) {
  answer(app, r, []() -> json {
    json list = json::array();
    for (const auto& ch : state().channels) {
      list.push_back({{"id", ch.id},
                      {"name", ch.name},
                      {"description", ch.description},
                      {"importance", ch.importance}});
    }
    return list;
  });
}

void notification_register_action_types(webview::AppHandle& app, const webview::CommandCall& c,
                                        webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    for (auto& t : webview::parse_action_types(Args(c))) state().action_types[t.id] = std::move(t);
    return nullptr;
  });
}

void notification_register_listener(webview::AppHandle& app, const webview::CommandCall& c,
                                    webview::ResponderPtr r) {
  // Actions reach the page as the event "notification:action"; the id lets it tell its listeners
  // apart.
  answer(app, r, [&]() -> json {
    Args(c).str("event");
    return state().next_listener++;
  });
}

}  // namespace tovrin::host_ops

namespace tovrin::webview::gtk {

// A plain notice (the page's notify) is shown as a page's show is, under the
// same limit and withdrawn the same way when it comes late; the shell keeps
// no record of it.
bool notify(const std::string& title, const std::string& body, std::string* error) {
#ifdef TOVRIN_HAVE_LIBNOTIFY
  std::string why = "notifications are not enabled";
  auto prepared = std::make_shared<host_ops::Prepared>();
  prepared->spec.title = title;
  prepared->spec.body = body;
  NotifyNotification* note =
      notify_is_initted() ? host_ops::show_within_limit(prepared, &why) : nullptr;
  if (!note) {
    if (error) *error = why;
    return false;
  }
  host_ops::bus().post([note] { g_object_unref(note); });
  return true;
#else
  (void)title;
  (void)body;
  if (error) *error = "notifications are not available in this build";
  return false;
#endif
}

}  // namespace tovrin::webview::gtk
