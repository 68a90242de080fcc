// Menus the page builds: a model of items that any number of GTK menus show
// at once (a popup, a window's menu bar, a tray icon's menu). A change to the
// model reaches every menu that shows it.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "webview/gtk/image.hpp"
#include "webview/host_args.hpp"
#include "webview/resource_table.hpp"

namespace tovrin::webview::gtk {

struct MenuItemRes;

// A menu or a submenu: its items and the GTK menu shells built from it.
struct MenuHolder {
  virtual ~MenuHolder();
  std::vector<std::shared_ptr<MenuItemRes>> items;
  std::vector<GtkWidget*> shells;
};

struct MenuRes final : Resource, MenuHolder {
  const char* kind_name() const override { return "menu"; }
  std::string id;
};

struct MenuItemRes final : Resource, MenuHolder {
  const char* kind_name() const override { return "menu item"; }
  MenuKind kind = MenuKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // GTK form; empty: none
  std::shared_ptr<ImageRes> icon;
  Predefined predefined = Predefined::Separator;
  bool windows_menu = false;  // kept; GTK has no such menus
  bool help_menu = false;
  MenuHolder* parent = nullptr;
  std::vector<GtkWidget*> widgets;  // live GtkMenuItems showing this item
};

// A GtkMenu (or GtkMenuBar) that shows the holder and follows its changes.
// The caller owns the returned floating widget.
GtkWidget* build_menu_shell(const std::shared_ptr<MenuHolder>& holder, bool bar,
                            GtkAccelGroup* accel);

// A menu or a submenu item as the page sees it: {rid, id, kind}.
json describe(const std::shared_ptr<MenuItemRes>& item);

}  // namespace tovrin::webview::gtk
