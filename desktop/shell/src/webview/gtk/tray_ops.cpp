// Tray icons through the status notifier indicator. The protocol knows an
// icon, a title, a menu and shown/hidden; a tooltip, the template flag and the
// left-click choice have no place in it, so they are kept and change nothing.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/folders.hpp"
#include "webview/gtk/gtk_services.hpp"
#include "webview/gtk/host_context.hpp"
#include "webview/gtk/main_thread.hpp"
#include "webview/gtk/menu_model.hpp"
#include "webview/host_operations.hpp"

#ifdef TOVRIN_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace tovrin::webview::gtk {
namespace {

namespace fs = std::filesystem;

// Declared ahead so the tray map and the start-up maker can name it before its members are
// defined.
struct TrayRes;
// The start-up icon, made at the loop's first idle moment: its icon file and bus
// registration would otherwise hold up the window's first page.
std::function<void()>& pending_startup_tray() {
  // Empty when no start-up icon is waiting; Tray::create fills it, and trays() or StartupTray's
  // destructor empties it.
  static std::function<void()> make;
  return make;
}

// Every tray by its id, shared with the resource table that hands out rids for the same objects.
std::map<std::string, std::shared_ptr<TrayRes>>& trays() {
  static std::map<std::string, std::shared_ptr<TrayRes>> all;
  // Whoever looks at the icons first finds the start-up one among them.
  if (auto make = std::exchange(pending_startup_tray(), nullptr)) make();
  return all;
}

// The tray image of the configuration: the icon of a tray made without one.
Image& default_image() {
  // Set once by Tray::create; rgba stays empty when no configuration image was given, and
  // default_icon then falls back to a clear square.
  static Image image;
  return image;
}

fs::path default_dir(const std::string& identifier) {
  // Runtime folder of the user joined with the app identifier, used when a tray is given no folder
  // of its own.
  return fs::path(g_get_user_runtime_dir()) / identifier;
}

std::string indicator_id(const std::string& identifier, const std::string& id) {
  // Part of a bus object path: letters, digits and underscores only.
  std::string out = identifier + "." + id;
  // Each character other than a letter, digit, dot or underscore becomes an underscore; for
  // example "my-app" with id "tray 1" gives "my_app.tray_1".
  for (char& c : out) {
    if (!g_ascii_isalnum(c) && c != '.' && c != '_') c = '_';
  }
  return out;
}

struct TrayRes final : Resource {
  std::string id;
  std::string identifier;
#ifdef TOVRIN_HAVE_APPINDICATOR
  AppIndicator* indicator = nullptr;
#endif
  fs::path dir;
  fs::path icon_file;
  // Holds one reference: the destructor and tray_set_icon drop it before a new one is taken.
  GdkPixbuf* icon = nullptr;         // owned
  // Held through g_object_ref_sink, so shutdown both destroys it and drops that reference.
  GtkWidget* menu_widget = nullptr;  // owned
  std::shared_ptr<MenuRes> menu;
  std::string title;
  std::string tooltip;
  bool visible = true;
  bool icon_as_template = false;
  bool menu_on_left_click = true;

  const char* kind_name() const override { return "tray icon"; }
  ~TrayRes() override {
    shutdown();
    if (icon) g_object_unref(icon);
  }
  void on_close() override {
    auto it = trays().find(id);
    // Erases only when the map still points at this object, so a tray that later took the same id
    // stays listed.
    if (it != trays().end() && it->second.get() == this) trays().erase(it);
    shutdown();
  }

  // Safe to run more than once: each part is nulled or cleared once it is released, so the
  // destructor, on_close, tray_remove_by_id and StartupTray can all call it.
  void shutdown() {
#ifdef TOVRIN_HAVE_APPINDICATOR
    if (indicator) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);  // leaves the bus
      indicator = nullptr;
    }
#endif
    if (menu_widget) {
      gtk_widget_destroy(menu_widget);
      g_object_unref(menu_widget);
      menu_widget = nullptr;
    }
    std::error_code ec;
    // Errors are ignored; a file that is already gone leaves nothing to do.
    if (!icon_file.empty()) fs::remove(icon_file, ec);
    icon_file.clear();
  }

  // Hosts read the icon from a file: each change gets a file of a new name so
  // that no host shows a cached picture.
  std::string write_icon() {
    // Shared by all trays, and together with the pid it keeps each written name different, e.g.
    // "tray-icon-4242-3".
    static unsigned serial = 0;
    std::error_code ec;
    // A folder that cannot be made is not reported here; the save below then fails and throws.
    fs::create_directories(dir, ec);
    std::string name = "tray-icon-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    fs::path file = dir / (name + ".png");
    GError* err = nullptr;
    if (!gdk_pixbuf_save(icon, file.c_str(), "png", &err, nullptr)) {
      std::string why = err ? err->message : "unknown error";
      if (err) g_error_free(err);
      throw OpError("Could not write the tray icon into " + dir.string() + ": " + why);
    }
    // The old file goes only after the new one is saved, so a failed save leaves the shown icon's
    // file in place.
    if (!icon_file.empty() && icon_file != file) fs::remove(icon_file, ec);
    icon_file = file;
    // Returned without ".png": the indicator looks it up by name in the folder set as its theme
    // path.
    return name;
  }

  void show_icon() {
    // Writes before touching the indicator; if the write throws, the indicator keeps its previous
    // icon.
    std::string name = write_icon();
#ifdef TOVRIN_HAVE_APPINDICATOR
    if (indicator) {
      app_indicator_set_icon_theme_path(indicator, dir.c_str());
      app_indicator_set_icon_full(indicator, name.c_str(), title.c_str());
    }
#endif
    (void)name;
  }

  void set_menu(std::shared_ptr<MenuRes> m) {
    menu = std::move(m);
    // Hosts refuse an indicator without a menu; an empty one does nothing when clicked.
    GtkWidget* widget = menu ? build_menu_shell(menu, false, nullptr) : gtk_menu_new();
    // Takes ownership of the floating reference, so the widget outlives replacement on the
    // indicator until destroyed below.
    g_object_ref_sink(widget);
#ifdef TOVRIN_HAVE_APPINDICATOR
    if (indicator) app_indicator_set_menu(indicator, GTK_MENU(widget));
#endif
    // The old menu is destroyed only after the indicator has been given the new one, so it never
    // points at a destroyed menu.
    if (menu_widget) {
      gtk_widget_destroy(menu_widget);
      g_object_unref(menu_widget);
    }
    menu_widget = widget;
  }

  void set_visible(bool v) {
    visible = v;
#ifdef TOVRIN_HAVE_APPINDICATOR
    if (indicator) {
      app_indicator_set_status(indicator,
                               v ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }
#endif
  }

  void set_title(std::string t) {
    title = std::move(t);
#ifdef TOVRIN_HAVE_APPINDICATOR
    if (indicator) app_indicator_set_title(indicator, title.c_str());
#endif
  }
};

// Takes ownership of `icon`: stored in the tray, or released when the build has no indicator
// support.
std::shared_ptr<TrayRes> make_tray(const std::string& identifier, const std::string& id,
                                   GdkPixbuf* icon, const std::string& title,
                                   const std::optional<fs::path>& dir) {
#ifdef TOVRIN_HAVE_APPINDICATOR
  auto tray = std::make_shared<TrayRes>();
  tray->id = id;
  tray->identifier = identifier;
  tray->dir = dir ? *dir : default_dir(identifier);
  tray->icon = icon;
  tray->title = title;
  // The icon file must exist before the indicator is made, since its name and folder are passed at
  // creation; a throw here frees the tray and its icon through the destructor.
  std::string name = tray->write_icon();
  tray->indicator =
      app_indicator_new_with_path(indicator_id(identifier, id).c_str(), name.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, tray->dir.c_str());
  app_indicator_set_title(tray->indicator, title.c_str());
  // Gives the indicator an empty menu at once, as hosts ignore an indicator without one.
  tray->set_menu(nullptr);
  tray->set_visible(true);
  // Replaces any tray listed under the same id; tray_new checks for duplicates before calling.
  trays()[id] = tray;
  return tray;
#else
  (void)identifier;
  (void)id;
  (void)title;
  (void)dir;
  g_object_unref(icon);
  throw OpError("Tray icons are not available in this build");
#endif
}

GdkPixbuf* default_icon() {
  if (default_image().rgba.empty()) {
    // 22 by 22 with alpha, filled with 0 so every pixel is fully transparent.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 22, 22);
    gdk_pixbuf_fill(pb, 0);
    return pb;
  }
  return pixbuf_from_image(default_image());
}

class StartupTray final : public Tray {
 public:
  // The app ends: every tray icon leaves the bus.
  ~StartupTray() override {
    // Cleared before trays() below, so ending the app never creates the start-up icon just to
    // remove it.
    pending_startup_tray() = nullptr;  // never made, nothing to take off the bus
    for (auto& [id, tray] : trays()) tray->shutdown();
    trays().clear();
  }
};

}  // namespace

std::unique_ptr<Tray> Tray::create(const TrayConfig& config, const std::string& identifier) {
#ifdef TOVRIN_HAVE_APPINDICATOR
  // With no configured image no start-up icon is made, nothing waits in the idle queue, and
  // nullptr is returned.
  if (config.image.rgba.empty()) return nullptr;
  default_image() = config.image;
  // Captures config and identifier by value, since it runs later from the loop, after this call
  // has returned.
  pending_startup_tray() = [config, identifier] {
    try {
      auto tray = make_tray(identifier, config.id.empty() ? "main" : config.id,
                            pixbuf_from_image(config.image), config.title, std::nullopt);
      resources().add(tray);
    } catch (const OpError&) {
      // no icon: the app runs without one
    }
  };
  // Low priority lets the window's first page go ahead; if a tray operation calls trays() earlier,
  // the icon is made then and this idle finds nothing pending.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        (void)trays();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  return std::make_unique<StartupTray>();
#else
  (void)config;
  (void)identifier;
  return nullptr;
#endif
}

}  // namespace tovrin::webview::gtk

namespace tovrin::host_ops {
namespace {

using namespace webview::gtk;
using webview::Args;
using webview::json;
using webview::OpError;

std::shared_ptr<TrayRes> tray_of(const Args& a) {
  return resources().get<TrayRes>(a.rid("rid"), "tray icon");
}

json describe_tray(const std::shared_ptr<TrayRes>& tray) {
  return {{"rid", resources().handle(tray)}, {"id", tray->id}};
}

GdkPixbuf* icon_from(const std::optional<webview::Rid>& rid) {
  if (!rid) return default_icon();
  // Adds a reference, so the caller owns the returned pixbuf just as it owns one from
  // default_icon.
  return GDK_PIXBUF(g_object_ref(resources().get<ImageRes>(*rid, "image")->pixbuf));
}

// The app's own cache folder: the only place the page may have icon files written.
std::optional<std::filesystem::path> app_cache_folder(const std::string& identifier) {
  auto cache = platform::cache_folder();
  if (!cache) return std::nullopt;
  std::error_code ec;
  // canonical fails when the folder does not exist, so until the app has made its cache folder no
  // path passes checked_dir.
  auto own = std::filesystem::canonical(*cache / identifier, ec);
  if (ec) return std::nullopt;
  return own;
}

std::filesystem::path checked_dir(const std::string& identifier, const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path);
  const auto cache = app_cache_folder(identifier);
  const std::string where =
      cache ? cache->string() : "the app's cache folder (" + identifier + " in the cache folder)";
  std::filesystem::path real;
  if (p.is_absolute() && std::filesystem::is_directory(p, ec))
    real = std::filesystem::canonical(p, ec);
  // Links resolved, so no link inside the cache folder leads out of it.
  const auto inside =
      cache && !ec && !real.empty() ? real.lexically_relative(*cache) : std::filesystem::path();
  // With cache /home/u/.cache/app, "/home/u/.cache/app/icons" gives "icons" and passes, while
  // "/tmp" gives "../../../tmp" and is refused; a relative or non-folder path leaves `real` empty
  // and is refused too.
  if (inside.empty() || *inside.begin() == "..") {
    throw OpError("The tray's temporary folder must be an existing folder inside " + where + ": " +
                  path);
  }
  return real;
}

// The tray shows a 22 by 22 picture: a larger or smaller image is scaled to
// fit, its aspect kept, centred on a clear square. Any thread; takes `pb`.
GdkPixbuf* tray_sized(GdkPixbuf* pb) {
  constexpr int kSide = 22;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (w == kSide && h == kSide) return pb;
  // The smaller ratio keeps the whole picture: 44 by 22 gives min(0.5, 1) = 0.5, so 22 by 11,
  // placed at (0, 5).
  const double scale = std::min(static_cast<double>(kSide) / w, static_cast<double>(kSide) / h);
  const int sw = std::max(1, static_cast<int>(w * scale + 0.5));
  const int sh = std::max(1, static_cast<int>(h * scale + 0.5));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, sw, sh, GDK_INTERP_BILINEAR);
  // The input is released here whether or not scaling succeeded; a failed scale returns the clear
  // square alone.
  g_object_unref(pb);
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSide, kSide);
  gdk_pixbuf_fill(square, 0);
  if (scaled) {
    gdk_pixbuf_copy_area(scaled, 0, 0, sw, sh, square, (kSide - sw) / 2, (kSide - sh) / 2);
    g_object_unref(scaled);
  }
  return square;
}

using PixbufPtr = std::shared_ptr<GdkPixbuf>;

// The icon a call names (or the default one), fetched on the loop and sized
// for the tray off it; nullptr after the call was rejected.
PixbufPtr sized_icon(webview::AppHandle& app, const webview::ResponderPtr& r,
                     std::function<std::optional<webview::Rid>()> which) {
  // Checked first so no work is queued on a loop that is ending.
  if (!loop_alive(app)) {
    r->reject("The application is shutting down");
    return nullptr;
  }
  GdkPixbuf* icon = nullptr;
  try {
    // The resource table is read on the loop; the scaling below runs on the calling thread.
    icon = run_on_main<GdkPixbuf*>([&] { return icon_from(which()); });
  } catch (const std::exception& e) {
    r->reject(e.what());
    return nullptr;
  }
  // The shared pointer holds one reference; users that keep the icon add their own with
  // g_object_ref.
  return PixbufPtr(tray_sized(icon), [](GdkPixbuf* p) { g_object_unref(p); });
}

template <class F>
void on_tray(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r,
             F fn) {
  answer(app, r, [&]() -> json {
    Args a(c);
    // Unknown or wrong-kind rids throw from tray_of inside answer, so they reach the caller as a
    // rejection.
    fn(*tray_of(a), a);
    return nullptr;
  });
}

}  // namespace

void tray_new(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  std::optional<webview::Rid> icon_rid;
  try {
    // Parsed here only to learn the icon, so it can be fetched and sized before answer; the full
    // parse is repeated inside.
    icon_rid = webview::parse_tray_new(Args(c)).icon;
  } catch (const std::exception& e) {
    return r->reject(e.what());
  }
  PixbufPtr icon = sized_icon(app, r, [&] { return icon_rid; });
  if (!icon) return;
  answer(app, r, [&]() -> json {
    // Advances only for trays without an id, so given ids use no number.
    static unsigned next = 1;
    webview::TraySpec s = webview::parse_tray_new(Args(c));
    std::string id = s.id ? *s.id : "tray-" + std::to_string(next++);
    // Checked before the icon is handed on; on a throw the shared pointer drops the only
    // reference.
    if (trays().count(id)) throw OpError("A tray icon with id " + id + " already exists");
    std::optional<std::filesystem::path> dir;
    if (s.temp_dir) dir = checked_dir(app.identifier(), *s.temp_dir);
    std::shared_ptr<MenuRes> menu;
    if (s.menu) menu = resources().get<MenuRes>(*s.menu, "menu");
    auto tray = make_tray(app.identifier(), id, GDK_PIXBUF(g_object_ref(icon.get())),
                          s.title.value_or(""), dir);
    tray->tooltip = s.tooltip.value_or("");
    tray->icon_as_template = s.icon_as_template;
    tray->menu_on_left_click = s.menu_on_left_click;
    if (menu) tray->set_menu(menu);
    return describe_tray(tray);
  });
}

void tray_get_by_id(webview::AppHandle& app, const webview::CommandCall& c,
                    webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    auto it = trays().find(Args(c).str("id"));
    return it == trays().end() ? json(nullptr) : describe_tray(it->second);
  });
}

void tray_remove_by_id(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    auto it = trays().find(Args(c).str("id"));
    if (it == trays().end()) return false;
    auto tray = it->second;
    // Erased before shutdown and close, so on_close finds no entry for this tray and only repeats
    // the harmless shutdown.
    trays().erase(it);
    tray->shutdown();
    // Only a tray still registered with the resource table is closed; a zero rid means it is not
    // there.
    if (webview::Rid rid = resources().id_of(tray.get())) resources().close(rid);
    return true;
  });
}

void tray_set_icon(webview::AppHandle& app, const webview::CommandCall& c,
                   webview::ResponderPtr r) {
  PixbufPtr icon = sized_icon(app, r, [&] { return Args(c).opt_rid("icon"); });
  if (!icon) return;
  on_tray(app, c, r, [&icon](TrayRes& tray, const Args&) {
    // Releases the previous icon before taking a reference on the new one.
    if (tray.icon) g_object_unref(tray.icon);
    tray.icon = GDK_PIXBUF(g_object_ref(icon.get()));
    tray.show_icon();
  });
}

void tray_set_icon_as_template(webview::AppHandle& app, const webview::CommandCall& c,
                               webview::ResponderPtr r) {
  on_tray(app, c, r,
          [](TrayRes& tray, const Args& a) { tray.icon_as_template = a.boolean("asTemplate"); });
}

void tray_set_menu(webview::AppHandle& app, const webview::CommandCall& c,
                   webview::ResponderPtr r) {
  on_tray(app, c, r, [](TrayRes& tray, const Args& a) {
    auto menu = a.opt_rid("menu");
    // No menu rid gives the empty menu that set_menu builds for nullptr.
    tray.set_menu(menu ? resources().get<MenuRes>(*menu, "menu") : nullptr);
  });
}

void tray_set_title(webview::AppHandle& app, const webview::CommandCall& c,
                    webview::ResponderPtr r) {
  on_tray(app, c, r,
          [](TrayRes& tray, const Args& a) { tray.set_title(a.opt_str("title").value_or("")); });
}

void tray_set_tooltip(webview::AppHandle& app, const webview::CommandCall& c,
                      webview::ResponderPtr r) {
  on_tray(app, c, r,
          [](TrayRes& tray, const Args& a) { tray.tooltip = a.opt_str("tooltip").value_or(""); });
}

void tray_set_visible(webview::AppHandle& app, const webview::CommandCall& c,
                      webview::ResponderPtr r) {
  on_tray(app, c, r, [](TrayRes& tray, const Args& a) { tray.set_visible(a.boolean("visible")); });
}

void tray_set_show_menu_on_left_click(webview::AppHandle& app, const webview::CommandCall& c,
                                      webview::ResponderPtr r) {
  on_tray(app, c, r,
          [](TrayRes& tray, const Args& a) { tray.menu_on_left_click = a.boolean("onLeft"); });
}

void tray_set_temp_dir_path(webview::AppHandle& app, const webview::CommandCall& c,
                            webview::ResponderPtr r) {
  on_tray(app, c, r, [](TrayRes& tray, const Args& a) {
    auto path = a.opt_str("path");
    // No path returns to the runtime folder; the icon is then rewritten in the new folder and the
    // old file removed by write_icon.
    tray.dir = path ? checked_dir(tray.identifier, *path) : default_dir(tray.identifier);
    tray.show_icon();
  });
}

}  // namespace tovrin::host_ops
