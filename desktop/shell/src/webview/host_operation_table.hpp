// The one list of host operations: the capability's permission sets, the
// handlers the shell registers and the page's admission all come from it.
// X(group, name) names operation "group:name", handled by host_ops::group_name.
#pragma once

#include <array>
#include <string_view>

// Every X(group, name) entry is stringized and token-pasted by each macro that expands this list.
// Both parts must therefore be plain identifiers. Each entry needs a `host_ops::group_name`
// definition, because `kEntries` takes that handler's address. The order of entries here is the
// order of `kHostOperationNames` and `kEntries`.
#define TOVRIN_HOST_OPERATIONS(X)        \
  X(app, version)                        \
  X(app, name)                           \
  X(app, framework_version)              \
  X(app, identifier)                     \
  X(app, bundle_type)                    \
  X(app, register_listener)              \
  X(app, remove_listener)                \
  X(event, listen)                       \
  X(event, unlisten)                     \
  X(event, emit)                         \
  X(event, emit_to)                      \
  X(image, new)                          \
  X(image, from_bytes)                   \
  X(image, from_path)                    \
  X(image, rgba)                         \
  X(image, size)                         \
  X(menu, new)                           \
  X(menu, append)                        \
  X(menu, prepend)                       \
  X(menu, insert)                        \
  X(menu, remove)                        \
  X(menu, remove_at)                     \
  X(menu, items)                         \
  X(menu, get)                           \
  X(menu, popup)                         \
  X(menu, create_default)                \
  X(menu, set_as_app_menu)               \
  X(menu, set_as_window_menu)            \
  X(menu, set_as_windows_menu)           \
  X(menu, set_as_help_menu)              \
  X(menu, text)                          \
  X(menu, set_text)                      \
  X(menu, is_enabled)                    \
  X(menu, set_enabled)                   \
  X(menu, set_accelerator)               \
  X(menu, is_checked)                    \
  X(menu, set_checked)                   \
  X(menu, set_icon)                      \
  X(path, basename)                      \
  X(path, dirname)                       \
  X(path, extname)                       \
  X(path, is_absolute)                   \
  X(path, join)                          \
  X(path, normalize)                     \
  X(path, resolve)                       \
  X(path, resolve_directory)             \
  X(resources, close)                    \
  X(tray, new)                           \
  X(tray, get_by_id)                     \
  X(tray, remove_by_id)                  \
  X(tray, set_icon)                      \
  X(tray, set_icon_as_template)          \
  X(tray, set_menu)                      \
  X(tray, set_title)                     \
  X(tray, set_tooltip)                   \
  X(tray, set_visible)                   \
  X(tray, set_show_menu_on_left_click)   \
  X(tray, set_temp_dir_path)             \
  X(webview, list)                       \
  X(webview, position)                   \
  X(webview, size)                       \
  X(webview, toggle_devtools)            \
  X(window, get_all_windows)             \
  X(window, title)                       \
  X(window, theme)                       \
  X(window, inner_position)              \
  X(window, outer_position)              \
  X(window, inner_size)                  \
  X(window, outer_size)                  \
  X(window, scale_factor)                \
  X(window, current_monitor)             \
  X(window, primary_monitor)             \
  X(window, available_monitors)          \
  X(window, monitor_from_point)          \
  X(window, cursor_position)             \
  X(window, is_focused)                  \
  X(window, is_visible)                  \
  X(window, is_enabled)                  \
  X(window, is_maximized)                \
  X(window, is_minimized)                \
  X(window, is_maximizable)              \
  X(window, is_minimizable)              \
  X(window, is_fullscreen)               \
  X(window, is_resizable)                \
  X(window, is_closable)                 \
  X(window, is_decorated)                \
  X(window, is_always_on_top)            \
  X(window, toggle_maximize)             \
  X(window, request_user_attention)      \
  X(notification, is_permission_granted) \
  X(notification, request_permission)    \
  X(notification, permission_state)      \
  X(notification, check_permissions)     \
  X(notification, notify)                \
  X(notification, show)                  \
  X(notification, batch)                 \
  X(notification, cancel)                \
  X(notification, get_pending)           \
  X(notification, get_active)            \
  X(notification, remove_active)         \
  X(notification, create_channel)        \
  X(notification, delete_channel)        \
  X(notification, list_channels)         \
  X(notification, register_action_types) \
  X(notification, register_listener)     \
  X(dialog, message)                     \
  X(dialog, open)                        \
  X(dialog, save)

namespace tovrin::webview {

// All three views point into string literals with static storage, so they never dangle.
struct HostOperationName {
  std::string_view group;
  std::string_view name;
  // Built by joining adjacent literals. For example, X(menu, set_text) gives group "menu", name
  // "set_text" and full "menu:set_text".
  std::string_view full;  // "group:name"
};

// The trailing comma lets the expansions form one brace initializer, and a final comma is allowed
// there.
#define TOVRIN_HOST_OPERATION_NAME(g, n) HostOperationName{#g, #n, #g ":" #n},
// Class template argument deduction takes the element type and the count from the initializer, so
// the array's size follows the list with no separate count to keep in step.
inline constexpr std::array kHostOperationNames = {
    TOVRIN_HOST_OPERATIONS(TOVRIN_HOST_OPERATION_NAME)};
#undef TOVRIN_HOST_OPERATION_NAME

namespace detail {
// Compares each pair of full names once, at compile time. Full names can only collide when group
// and name both repeat, since an identifier cannot hold ':'.
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kHostOperationNames.size(); ++i) {
    // Starting at i + 1 skips comparing an entry with itself and visits each pair once.
    for (std::size_t j = i + 1; j < kHostOperationNames.size(); ++j) {
      if (kHostOperationNames[i].full == kHostOperationNames[j].full) return false;
    }
  }
  return true;
}
}  // namespace detail
// A repeated entry stops compilation here with this message, before any handler table is built.
static_assert(detail::names_unique(), "a host operation is listed twice");

}  // namespace tovrin::webview
