// Notifications through the desktop's notification service. The service has
// no permission prompt (every application may notify) and no channels; the
// shell keeps channels for the page and answers what the service knows.
// Scheduled notifications wait in the shell and are shown when due.
#include <map>
#include <string>

#include "webview/gtk/host_context.hpp"
#include "webview/host_operations.hpp"
#include "webview/notification_queue.hpp"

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

void show_now(NotificationSpec n) {
#ifdef TOVRIN_HAVE_LIBNOTIFY
  if (!notify_is_initted()) throw OpError("Notifications are not enabled");
  std::int64_t id = *n.id;
  auto& active = state().active;
  if (auto old = active.find(id); old != active.end()) {
    notify_notification_close(old->second.note, nullptr);
    g_object_unref(old->second.note);
    active.erase(old);
  }
  NotifyNotification* note =
      notify_notification_new(n.title.c_str(), n.body.c_str(), n.icon ? n.icon->c_str() : nullptr);
  if (n.silent) notify_notification_set_hint(note, "suppress-sound", g_variant_new_boolean(TRUE));
  if (n.action_type_id) {
    auto type = state().action_types.find(*n.action_type_id);
    if (type != state().action_types.end()) {
      for (const auto& [action, title] : type->second.actions) {
        notify_notification_add_action(note, action.c_str(), title.c_str(), on_action,
                                       GSIZE_TO_POINTER(static_cast<gsize>(id)), nullptr);
      }
    }
  }
  GError* err = nullptr;
  if (!notify_notification_show(note, &err)) {
    std::string why = err ? err->message : "the notification service did not answer";
    if (err) g_error_free(err);
    g_object_unref(note);
    throw OpError("Could not show the notification: " + why);
  }
  // Closed by the user or the service: no longer active.
  g_signal_connect(note, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer data) {
                     auto& all = state().active;
                     auto it = all.find(static_cast<std::int64_t>(GPOINTER_TO_SIZE(data)));
                     if (it != all.end() && it->second.note == self) {
                       all.erase(it);
                       g_object_unref(self);
                     }
                   }),
                   GSIZE_TO_POINTER(static_cast<gsize>(id)));
  active[id] = Shown{std::move(n), note};
#else
  (void)n;
  throw OpError("Notifications are not available in this build");
#endif
}

void arm_timer();

gboolean on_due(gpointer) {
  state().timer = 0;
  for (auto& n : state().pending.take_due(now_ms())) {
    try {
      show_now(std::move(n));
    } catch (const OpError&) {
      // The service is gone: nothing to show it on, and no one to tell.
    }
  }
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

std::int64_t show_or_schedule(NotificationSpec n) {
  if (!n.id) n.id = state().next_id++;
  std::int64_t id = *n.id;
  if (n.at_ms && *n.at_ms > now_ms()) {
    state().pending.cancel({id});
    state().pending.add(std::move(n));
    arm_timer();
  } else {
    show_now(std::move(n));
  }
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

void notification_show(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  answer(app, r, [&]() -> json { return show_or_schedule(webview::parse_notification(Args(c))); });
}

void notification_batch(webview::AppHandle& app, const webview::CommandCall& c,
                        webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    // All are read before any is shown: one bad entry shows none.
    std::vector<NotificationSpec> specs;
    for (const json& one : a.array("notifications")) {
      if (!one.is_object()) a.fail("notifications", "an array of notifications");
      specs.push_back(webview::parse_notification(Args(c.name, one)));
    }
    json ids = json::array();
    for (auto& n : specs) ids.push_back(show_or_schedule(std::move(n)));
    return ids;
  });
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
      notify_notification_close(it->second.note, nullptr);
      g_object_unref(it->second.note);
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
