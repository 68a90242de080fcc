// Menus: the model the page builds, the GTK menus that show it, and item
// activation, which reaches the page as the event "menu:activated" {id}.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "webview/gtk/host_context.hpp"
#include "webview/gtk/menu_model.hpp"
#include "webview/host_operations.hpp"

namespace tovrin::webview::gtk {
namespace {

// Set while the shell changes a check item itself: GTK then reports an activation too.
bool quiet = false;

// Ties the model's lifetime to the widget: the shared_ptr copy lives in the widget's data and is
// deleted by the destroy-notify when that data is released. The raw item pointer given to
// on_activate and the lists that forget_on_destroy edits both depend on this.
template <class T>
void keep_alive(GtkWidget* w, std::shared_ptr<T> model) {
  g_object_set_data_full(G_OBJECT(w), "tovrin-model", new std::shared_ptr<T>(std::move(model)),
                         [](gpointer p) { delete static_cast<std::shared_ptr<T>*>(p); });
}

// Keeps a model's widget list down to live widgets: on "destroy" the widget removes itself, so
// later loops over shells or widgets never touch a destroyed one. The list belongs to the model
// that keep_alive holds for the same widget.
void forget_on_destroy(GtkWidget* w, std::vector<GtkWidget*>* list) {
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer data) {
                     std::erase(*static_cast<std::vector<GtkWidget*>*>(data), self);
                   }),
                   list);
}

// The first window GTK reports as active, in the order window_labels gives; if none is active, the
// window labelled "main". That may be null, in which case run_predefined does nothing.
GtkWindow* acting_window(AppHandle& app) {
  for (const auto& label : window_labels(app)) {
    if (GtkWindow* w = find_window(app, label); w && gtk_window_is_active(w)) return w;
  }
  return find_window(app, "main");
}

// Built-in items act here and never reach the page as an event. Editing commands go to the web
// view of the acting window; window commands go to the window itself.
void run_predefined(Predefined p) {
  AppHandle* app = event_target();
  if (!app) return;
  GtkWindow* w = acting_window(*app);
  if (!w) return;
  // The view is matched by comparing each label's window with the acting one. If no label matches,
  // view stays null and the editing commands do nothing.
  WebKitWebView* view = nullptr;
  for (const auto& label : window_labels(*app)) {
    if (find_window(*app, label) == w) view = find_view(*app, label);
  }
  auto edit = [view](const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  };
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  // Fullscreen state is read from the GdkWindow. A window that is not realized has no GdkWindow,
  // so the state counts as 0, and the Fullscreen case below then asks it to go fullscreen.
  GdkWindowState state = g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
  switch (p) {
    case Predefined::Separator:
      break;
    case Predefined::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Predefined::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Predefined::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Predefined::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Predefined::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Predefined::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case Predefined::Minimize:
      gtk_window_iconify(w);
      break;
    case Predefined::Maximize:
      gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
      break;
    case Predefined::Fullscreen:
      (state & GDK_WINDOW_STATE_FULLSCREEN) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
      break;
    // Both go through the window's close request, so the quit confirmation asks first.
    case Predefined::CloseWindow:
      gtk_window_close(w);
      break;
    case Predefined::Quit:
      // Every window gets a close request, one at a time; each can still be kept open by its own
      // close handling.
      for (const auto& label : window_labels(*app)) {
        if (GtkWindow* each = find_window(*app, label)) gtk_window_close(each);
      }
      break;
  }
}

// Pushes item.checked to every live check widget. quiet stays set throughout, because set_active
// makes GTK emit "activate", and on_activate must not treat that as a click.
void set_check_widgets(MenuItemRes& item) {
  quiet = true;
  // Loops over a copy, so the loop never walks a vector that changes during the signals these
  // calls emit.
  for (GtkWidget* w : std::vector<GtkWidget*>(item.widgets)) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
  }
  quiet = false;
}

// data is the raw MenuItemRes that build_item connected; keep_alive on the widget keeps it valid.
void on_activate(GtkMenuItem* w, gpointer data) {
  if (quiet) return;
  auto* item = static_cast<MenuItemRes*>(data);
  // By the time "activate" runs, GTK has already toggled the clicked check widget, so its new
  // state becomes the model's. The other widgets then copy it under quiet, which keeps them from
  // firing again.
  if (item->kind == MenuKind::Check) {
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
    set_check_widgets(*item);  // the other menus that show the item follow
  }
  // Predefined items run locally and return before the event. Every other activated item reports
  // its id, for example {"id": "menu-3"}.
  if (item->kind == MenuKind::Predefined) return run_predefined(item->predefined);
  if (AppHandle* app = event_target()) app->emit("menu:activated", {{"id", item->id}}, nullptr);
}

// Sets the item's accelerator on one widget. The key and modifiers last applied are stored on the
// widget, so the next call can remove exactly that binding before adding the new one. An empty
// accelerator leaves key at 0: the old binding is removed and none is added.
void apply_accelerator(GtkWidget* w, const MenuItemRes& item) {
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  if (!item.accelerator.empty()) gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
  auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(w), "tovrin-accel-group"));
  guint old_key = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), "tovrin-accel-key"));
  guint old_mods = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), "tovrin-accel-mods"));
  // Only shells given an accel group bind keys, and popups pass none. Submenu items never get a
  // binding, because activating them only opens the submenu.
  if (group && item.kind != MenuKind::Submenu) {
    if (old_key)
      gtk_widget_remove_accelerator(w, group, old_key, static_cast<GdkModifierType>(old_mods));
    if (key) gtk_widget_add_accelerator(w, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
  }
  // The accel label shows the shortcut even when no group binds it, and shows nothing when key is
  // 0.
  if (auto* label = g_object_get_data(G_OBJECT(w), "tovrin-label")) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }
  g_object_set_data(G_OBJECT(w), "tovrin-accel-key", GUINT_TO_POINTER(key));
  g_object_set_data(G_OBJECT(w), "tovrin-accel-mods", GUINT_TO_POINTER(static_cast<guint>(mods)));
}

// A null icon clears the image. Otherwise the pixbuf is scaled to 16×16 for the menu row, and the
// local reference is dropped once the GtkImage holds its own.
void show_icon(GtkWidget* image, const std::shared_ptr<ImageRes>& icon) {
  if (!icon) {
    gtk_image_clear(GTK_IMAGE(image));
    return;
  }
  GdkPixbuf* small = gdk_pixbuf_scale_simple(icon->pixbuf, 16, 16, GDK_INTERP_BILINEAR);
  gtk_image_set_from_pixbuf(GTK_IMAGE(image), small);
  if (small) g_object_unref(small);
}

// Builds one GtkMenuItem for the item and registers it in item->widgets. That list is what later
// text, sensitivity, check, accelerator and icon changes walk.
GtkWidget* build_item(const std::shared_ptr<MenuItemRes>& item, GtkAccelGroup* accel) {
  GtkWidget* w = nullptr;
  // A predefined separator is a bare separator item: no label, no signal handler, no accelerator.
  if (item->kind == MenuKind::Predefined && item->predefined == Predefined::Separator) {
    w = gtk_separator_menu_item_new();
  } else {
    w = item->kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    // The label is stored on the widget as "tovrin-label", so menu_set_text and apply_accelerator
    // can find it again without searching the widget's children.
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), item->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), w);
    g_object_set_data(G_OBJECT(w), "tovrin-label", label);
    // Only Icon items get the box and the "tovrin-image" child; menu_set_icon relies on that key
    // to update them.
    if (item->kind == MenuKind::Icon) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      GtkWidget* image = gtk_image_new();
      show_icon(image, item->icon);
      g_object_set_data(G_OBJECT(w), "tovrin-image", image);
      gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(w), box);
    } else {
      gtk_container_add(GTK_CONTAINER(w), label);
    }
    gtk_widget_set_sensitive(w, item->enabled);
    if (item->kind == MenuKind::Check) {
      quiet = true;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item->checked);
      quiet = false;
    }
    // The group must be stored before apply_accelerator runs, because apply_accelerator reads it
    // back from the widget.
    g_object_set_data(G_OBJECT(w), "tovrin-accel-group", accel);
    apply_accelerator(w, *item);
    if (item->kind == MenuKind::Submenu) {
      // A submenu item is itself a MenuHolder, so its submenu is a full shell built recursively
      // with the same accel group, and it follows the submenu's own changes.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), build_menu_shell(item, false, accel));
    } else {
      g_signal_connect(w, "activate", G_CALLBACK(on_activate), item.get());
    }
  }
  item->widgets.push_back(w);
  forget_on_destroy(w, &item->widgets);
  keep_alive(w, item);
  gtk_widget_show_all(w);
  return w;
}

// Appends a fresh widget for each model item, in model order. It reads the accel group stored on
// the shell, so a refill binds keys to the same group as the first build.
void fill(GtkWidget* shell, const MenuHolder& holder) {
  auto* accel =
      static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(shell), "tovrin-accel-group"));
  for (const auto& item : holder.items)
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(item, accel));
}

// Every menu that shows the holder is built again from the model.
void refill(MenuHolder& holder) {
  // Each shell is emptied and rebuilt. Destroying the old children also takes them out of their
  // items' widget lists, and destroys any submenu shells nested under them. The loop walks a copy
  // of the shell list.
  for (GtkWidget* shell : std::vector<GtkWidget*>(holder.shells)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    fill(shell, holder);
  }
}

}  // namespace

// When a holder goes away, it clears the parent of each item that still points at it. Those items
// then pass free_items' check and can go into another menu.
MenuHolder::~MenuHolder() {
  for (auto& item : items) {
    if (item->parent == this) item->parent = nullptr;
  }
}

// The accel group is stored before fill, because fill reads it from the shell. The shell is
// registered with the holder so that later refills reach it, and it keeps the holder alive.
GtkWidget* build_menu_shell(const std::shared_ptr<MenuHolder>& holder, bool bar,
                            GtkAccelGroup* accel) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  g_object_set_data(G_OBJECT(shell), "tovrin-accel-group", accel);
  fill(shell, *holder);
  holder->shells.push_back(shell);
  forget_on_destroy(shell, &holder->shells);
  keep_alive(shell, holder);
  return shell;
}

json describe(const std::shared_ptr<MenuItemRes>& item) {
  return {{"rid", resources().handle(item)}, {"id", item->id}, {"kind", to_string(item->kind)}};
}

}  // namespace tovrin::webview::gtk

namespace tovrin::host_ops {
namespace {

using namespace webview::gtk;
using webview::Args;
using webview::json;
using webview::MenuKind;
using webview::OpError;
using webview::Predefined;
using webview::Rid;

// A single counter shared by menus and items, giving "menu-1", "menu-2" and so on in creation
// order.
std::string fresh_id() {
  static unsigned next = 1;
  return "menu-" + std::to_string(next++);
}

// Accepts a top-level menu or a Submenu item; a resource id naming any other kind of item is
// refused.
std::shared_ptr<MenuHolder> holder_of(Rid rid) {
  if (auto menu = resources().find<MenuRes>(rid)) return menu;
  auto item = resources().find<MenuItemRes>(rid);
  if (item && item->kind == MenuKind::Submenu) return item;
  throw OpError("No menu or submenu with resource id " + std::to_string(rid));
}

std::shared_ptr<MenuItemRes> item_of(Rid rid) {
  return resources().get<MenuItemRes>(rid, "menu item");
}

// The items named by rids, checked to be free to go into holder.
std::vector<std::shared_ptr<MenuItemRes>> free_items(const MenuHolder& holder,
                                                     const std::vector<Rid>& rids) {
  std::vector<std::shared_ptr<MenuItemRes>> out;
  for (Rid rid : rids) {
    auto item = item_of(rid);
    if (item->parent || std::find(out.begin(), out.end(), item) != out.end()) {
      throw OpError("The menu item " + item->id + " is already in a menu");
    }
    // A submenu may not end up inside itself.
    for (const MenuHolder* h = &holder; h;) {
      if (h == static_cast<const MenuHolder*>(item.get())) {
        throw OpError("The submenu " + item->id + " cannot hold itself");
      }
      auto* as_item = dynamic_cast<const MenuItemRes*>(h);
      h = as_item ? as_item->parent : nullptr;
    }
    out.push_back(item);
  }
  return out;
}

// position is clamped to the end: inserting at 10 into a holder with 3 items appends at index 3.
// Parents are set before refill, so every shell rebuilds from the new list.
void insert_items(MenuHolder& holder, const std::vector<Rid>& rids, std::size_t position) {
  auto items = free_items(holder, rids);
  position = std::min(position, holder.items.size());
  for (auto& item : items) item->parent = &holder;
  holder.items.insert(holder.items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                      items.end());
  refill(holder);
}

std::shared_ptr<MenuItemRes> make_item(const webview::MenuItemSpec& s) {
  auto item = std::make_shared<MenuItemRes>();
  item->kind = s.kind;
  // An id the page gives is used as is; without one, the next fresh_id is used.
  item->id = s.id ? *s.id : fresh_id();
  item->text = s.text;
  item->enabled = s.enabled;
  item->checked = s.checked;
  item->accelerator = s.accelerator.value_or("");
  item->predefined = s.predefined;
  // An icon rid is resolved through resources().get as an "image" resource.
  if (s.icon) item->icon = resources().get<ImageRes>(*s.icon, "image");
  return item;
}

std::shared_ptr<MenuItemRes> predefined(Predefined p) {
  webview::MenuItemSpec s;
  s.kind = MenuKind::Predefined;
  s.predefined = p;
  s.text = webview::default_text(p);
  return make_item(s);
}

// Builds a predefined submenu directly, setting parents by hand instead of going through
// insert_items. Nothing shows it yet, so there are no shells to refill.
std::shared_ptr<MenuItemRes> submenu(const std::string& id, const std::string& text,
                                     std::initializer_list<Predefined> items) {
  webview::MenuItemSpec s;
  s.kind = MenuKind::Submenu;
  s.id = id;
  s.text = text;
  auto sub = make_item(s);
  for (Predefined p : items) {
    auto item = predefined(p);
    item->parent = sub.get();
    sub->items.push_back(item);
  }
  return sub;
}

// Depth-first: each item is compared before the items of its submenu, and the first match wins.
// The result is null when nothing matches.
json find_by_id(const MenuHolder& holder, const std::string& id) {
  for (const auto& item : holder.items) {
    if (item->id == id) return describe(item);
    if (item->kind == MenuKind::Submenu) {
      json found = find_by_id(*item, id);
      if (!found.is_null()) return found;
    }
  }
  return nullptr;
}

// The menu bar of a window sits above its web view, in a box made the first time.
void set_window_menu(webview::AppHandle& app, const std::string& label,
                     const std::shared_ptr<MenuRes>& menu) {
  GtkWindow* win = need_window(app, label);
  WebKitWebView* view = need_view(app, label);
  // The box is made once per window and found again through "tovrin-menu-box" on later calls.
  auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(win), "tovrin-menu-box"));
  if (!box) {
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The extra reference keeps the view alive between its removal from the old parent and its
    // packing into the box.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(GTK_WIDGET(view))), GTK_WIDGET(view));
    // The view is packed at the end and the bar at the start, so the bar sits above the view. The
    // view takes the remaining space.
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    g_object_unref(view);
    gtk_container_add(GTK_CONTAINER(win), box);
    gtk_widget_show(box);
    g_object_set_data(G_OBJECT(win), "tovrin-menu-box", box);
    // One accel group per window, attached to the window; the window's data owns the reference and
    // releases it with g_object_unref.
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(win, accel);
    g_object_set_data_full(G_OBJECT(win), "tovrin-accel", accel, g_object_unref);
  }
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(win), "tovrin-menubar"))) {
    // Destroying the old bar also removes it from its menu's shells, so that menu stops rebuilding
    // it.
    gtk_widget_destroy(old);
  }
  auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(win), "tovrin-accel"));
  GtkWidget* bar = build_menu_shell(menu, true, accel);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  g_object_set_data(G_OBJECT(win), "tovrin-menubar", bar);
}

}  // namespace

void menu_new(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    webview::MenuItemSpec s = webview::parse_menu_new(Args(c));
    std::shared_ptr<MenuHolder> holder;
    std::shared_ptr<webview::Resource> res;
    std::string id;
    // A Menu becomes a MenuRes. Every other kind goes through make_item, and of those only a
    // Submenu takes initial items.
    if (s.kind == MenuKind::Menu) {
      auto menu = std::make_shared<MenuRes>();
      menu->id = id = s.id ? *s.id : fresh_id();
      holder = menu;
      res = menu;
    } else {
      auto item = make_item(s);
      id = item->id;
      if (s.kind == MenuKind::Submenu) holder = item;
      res = item;
    }
    // Items are inserted before resources().add, so a refused item list throws without registering
    // the new resource.
    if (holder) insert_items(*holder, s.items, holder->items.size());
    return {{"rid", resources().add(res)}, {"id", id}};
  });
}

void menu_append(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto holder = holder_of(a.rid("rid"));
    insert_items(*holder, a.rids("items"), holder->items.size());
    return nullptr;
  });
}

void menu_prepend(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    insert_items(*holder_of(a.rid("rid")), a.rids("items"), 0);
    return nullptr;
  });
}

void menu_insert(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto holder = holder_of(a.rid("rid"));
    // The position may be 0 to the current item count, where the count means append.
    auto position = a.integer("position", 0, static_cast<std::int64_t>(holder->items.size()));
    insert_items(*holder, a.rids("items"), static_cast<std::size_t>(position));
    return nullptr;
  });
}

void menu_remove(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto holder = holder_of(a.rid("rid"));
    auto item = item_of(a.rid("item"));
    auto it = std::find(holder->items.begin(), holder->items.end(), item);
    if (it == holder->items.end())
      throw OpError("The menu item " + item->id + " is not in this menu");
    item->parent = nullptr;
    holder->items.erase(it);
    refill(*holder);
    return nullptr;
  });
}

void menu_remove_at(webview::AppHandle& app, const webview::CommandCall& c,
                    webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto holder = holder_of(a.rid("rid"));
    auto position = a.integer("position", 0, std::numeric_limits<std::uint32_t>::max());
    // A position past the end is not an error: nothing is removed and the answer is null.
    if (static_cast<std::size_t>(position) >= holder->items.size()) return nullptr;
    auto item = holder->items[static_cast<std::size_t>(position)];
    item->parent = nullptr;
    holder->items.erase(holder->items.begin() + position);
    refill(*holder);
    // The removed item stays a resource with no parent, so it can be inserted elsewhere.
    return describe(item);
  });
}

void menu_items(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    json list = json::array();
    for (const auto& item : holder_of(Args(c).rid("rid"))->items) list.push_back(describe(item));
    return list;
  });
}

void menu_get(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    return find_by_id(*holder_of(a.rid("rid")), a.str("id"));
  });
}

void menu_popup(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto holder = holder_of(a.rid("rid"));
    // The target window defaults to the window the call came from.
    std::string label = a.opt_str("window").value_or(c.window_label);
    GtkWindow* win = need_window(app, label);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    if (!gdk) throw OpError("The window is not shown yet");
    std::optional<GdkRectangle> at;
    if (a.has("at")) {
      Args p = a.object("at");
      // The point becomes a 1×1 rectangle relative to the window's GdkWindow, with the menu's
      // top-left corner placed on it. Each coordinate is limited to ±100000.
      at = GdkRectangle{static_cast<int>(p.integer("x", -100000, 100000)),
                        static_cast<int>(p.integer("y", -100000, 100000)), 1, 1};
    }
    // The popup gets no accel group, so its items show their shortcuts but bind no keys.
    GtkWidget* menu = build_menu_shell(holder, false, nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(win), nullptr);
    // Gone once closed; after the activation, which GTK delivers after the close.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                       g_idle_add(
                           [](gpointer w) -> gboolean {
                             gtk_widget_destroy(GTK_WIDGET(w));
                             return G_SOURCE_REMOVE;
                           },
                           m);
                     }),
                     nullptr);
    if (at) {
      gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &*at, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
    } else {
      gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
    }
    return nullptr;
  });
}

void menu_create_default(webview::AppHandle& app, const webview::CommandCall&,
                         webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    auto menu = std::make_shared<MenuRes>();
    menu->id = fresh_id();
    // Each default submenu is built directly with its parent set, and none of them has a shell
    // yet. The same CloseWindow action appears under both File and Window as separate items.
    for (auto sub :
         {submenu("file", "_File", {Predefined::CloseWindow, Predefined::Quit}),
          submenu("edit", "_Edit",
                  {Predefined::Undo, Predefined::Redo, Predefined::Separator, Predefined::Cut,
                   Predefined::Copy, Predefined::Paste, Predefined::SelectAll}),
          submenu("view", "_View", {Predefined::Fullscreen}),
          submenu("window", "_Window",
                  {Predefined::Minimize, Predefined::Maximize, Predefined::Separator,
                   Predefined::CloseWindow})}) {
      sub->parent = menu.get();
      menu->items.push_back(sub);
    }
    return {{"rid", resources().add(menu)}, {"id", menu->id}};
  });
}

void menu_set_as_app_menu(webview::AppHandle& app, const webview::CommandCall& c,
                          webview::ResponderPtr r) {
  // The desktop has no menu of the whole application: every window shows it.
  answer(app, r, [&]() -> json {
    auto menu = resources().get<MenuRes>(Args(c).rid("rid"), "menu");
    // Only windows that exist at this moment get the bar; set_window_menu builds a separate bar
    // for each, all following the same model.
    for (const auto& label : window_labels(app)) set_window_menu(app, label, menu);
    return nullptr;
  });
}

void menu_set_as_window_menu(webview::AppHandle& app, const webview::CommandCall& c,
                             webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto menu = resources().get<MenuRes>(a.rid("rid"), "menu");
    set_window_menu(app, a.opt_str("window").value_or(c.window_label), menu);
    return nullptr;
  });
}

namespace {
std::shared_ptr<MenuItemRes> submenu_of(const Args& a) {
  auto item = item_of(a.rid("rid"));
  if (item->kind != MenuKind::Submenu)
    throw OpError("The menu item " + item->id + " is not a submenu");
  return item;
}
std::shared_ptr<MenuItemRes> check_of(const Args& a) {
  auto item = item_of(a.rid("rid"));
  if (item->kind != MenuKind::Check)
    throw OpError("The menu item " + item->id + " is not a check item");
  return item;
}
}  // namespace

// The windows and help menus are roles other desktops give a submenu; GTK
// has none, so the role is kept and changes nothing on screen.
void menu_set_as_windows_menu(webview::AppHandle& app, const webview::CommandCall& c,
                              webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    // Only the flag on the model changes; no widget is touched.
    submenu_of(Args(c))->windows_menu = true;
    return nullptr;
  });
}

void menu_set_as_help_menu(webview::AppHandle& app, const webview::CommandCall& c,
                           webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    submenu_of(Args(c))->help_menu = true;
    return nullptr;
  });
}

void menu_text(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json { return item_of(Args(c).rid("rid"))->text; });
}

void menu_set_text(webview::AppHandle& app, const webview::CommandCall& c,
                   webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto item = item_of(a.rid("rid"));
    // The model changes first, then every live widget that has a label. Text may carry an
    // underscore mnemonic, as in "_File".
    item->text = a.str("text");
    for (GtkWidget* w : item->widgets) {
      if (auto* label = g_object_get_data(G_OBJECT(w), "tovrin-label")) {
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), item->text.c_str());
      }
    }
    return nullptr;
  });
}

void menu_is_enabled(webview::AppHandle& app, const webview::CommandCall& c,
                     webview::ResponderPtr r) {
  answer(app, r, [&]() -> json { return item_of(Args(c).rid("rid"))->enabled; });
}

void menu_set_enabled(webview::AppHandle& app, const webview::CommandCall& c,
                      webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto item = item_of(a.rid("rid"));
    item->enabled = a.boolean("enabled");
    // Each live widget follows the new state, and items built later read item->enabled.
    for (GtkWidget* w : item->widgets) gtk_widget_set_sensitive(w, item->enabled);
    return nullptr;
  });
}

void menu_set_accelerator(webview::AppHandle& app, const webview::CommandCall& c,
                          webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto item = item_of(a.rid("rid"));
    auto shortcut = a.opt_str("accelerator");
    // A missing accelerator clears it. A given one is converted by parse_accelerator and stored in
    // GTK form, then reapplied to each live widget, which also removes that widget's previous
    // binding.
    item->accelerator = shortcut ? webview::parse_accelerator(*shortcut, a) : "";
    for (GtkWidget* w : item->widgets) apply_accelerator(w, *item);
    return nullptr;
  });
}

void menu_is_checked(webview::AppHandle& app, const webview::CommandCall& c,
                     webview::ResponderPtr r) {
  answer(app, r, [&]() -> json { return check_of(Args(c))->checked; });
}

void menu_set_checked(webview::AppHandle& app, const webview::CommandCall& c,
                      webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto item = check_of(a);
    // set_check_widgets runs under quiet, so setting the state from the page does not send
    // "menu:activated" back to it.
    item->checked = a.boolean("checked");
    set_check_widgets(*item);
    return nullptr;
  });
}

void menu_set_icon(webview::AppHandle& app, const webview::CommandCall& c,
                   webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    Args a(c);
    auto item = item_of(a.rid("rid"));
    if (item->kind != MenuKind::Icon)
      throw OpError("The menu item " + item->id + " is not an icon item");
    auto icon = a.opt_rid("icon");
    // A missing icon clears it. Only Icon items' widgets carry "tovrin-image", which the check
    // above guarantees for this item.
    item->icon = icon ? resources().get<ImageRes>(*icon, "image") : nullptr;
    for (GtkWidget* w : item->widgets) {
      if (auto* image = g_object_get_data(G_OBJECT(w), "tovrin-image"))
        show_icon(GTK_WIDGET(image), item->icon);
    }
    return nullptr;
  });
}

}  // namespace tovrin::host_ops
