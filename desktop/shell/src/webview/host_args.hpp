// Reading the JSON arguments of host operations. Every reader throws
// ArgError with the text the page gets; handlers never see a wrong type.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "webview/webview.hpp"

namespace tovrin::webview {

// A host operation failed; the page gets what().
struct OpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct ArgError : OpError {
  using OpError::OpError;
};

using Rid = std::uint32_t;

class Args {
 public:
  explicit Args(const CommandCall& call) : Args(call.name, call.args) {}
  Args(std::string op, const json& args);

  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  double number(const char* key) const;
  std::optional<double> opt_number(const char* key) const;
  // Whole numbers within [min, max].
  std::int64_t integer(const char* key, std::int64_t min, std::int64_t max) const;
  std::optional<std::int64_t> opt_integer(const char* key, std::int64_t min,
                                          std::int64_t max) const;
  Rid rid(const char* key) const;
  std::optional<Rid> opt_rid(const char* key) const;
  std::vector<Rid> rids(const char* key) const;
  // An array of byte values 0..255, at most max_len long.
  std::vector<std::uint8_t> bytes(const char* key, std::size_t max_len) const;
  // The object under key, or an empty object when absent or null.
  Args object(const char* key) const;
  // The array under key (absent or null: empty).
  std::vector<json> array(const char* key) const;
  bool has(const char* key) const;
  const json& raw() const { return args_; }
  [[noreturn]] void fail(const char* key, const std::string& expected) const;

 private:
  const json* find(const char* key) const;
  std::string op_;
  json args_;
};

// The window a call is about: `label` when given, else the calling window.
std::string target_window(const CommandCall& call);

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
// Largest side of an image the page may hand over.
inline constexpr int kMaxImageSide = 8192;
// Bytes travel as JSON arrays of numbers, up to four characters a byte, which
// the window's loop turns into text or parses: a call's or an answer's bytes
// are bounded so that this never stalls the window visibly.
inline constexpr std::size_t kMaxBytesInJson = 256u << 10;
// The longest call text the window parses (a full byte array and its keys).
inline constexpr std::size_t kMaxCallText = 4 * kMaxBytesInJson + (64u << 10);
// {rgba: [bytes], width, height}: exactly width*height*4 bytes, at most
// kMaxBytesInJson.
Pixels parse_pixels(const Args& args);

// "CmdOrCtrl+Shift+Q" -> "<Control><Shift>q"; throws ArgError on an unknown key
// or modifier, or a shortcut without a key.
std::string parse_accelerator(const std::string& shortcut, const Args& args);

enum class MenuKind { Menu, MenuItem, Check, Icon, Submenu, Predefined };
const char* to_string(MenuKind kind);

enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow,
  Quit
};
const char* to_string(Predefined p);
std::string default_text(Predefined p);

struct MenuItemSpec {
  MenuKind kind = MenuKind::MenuItem;
  std::optional<std::string> id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // GTK form
  std::optional<Rid> icon;
  std::vector<Rid> items;  // Menu, Submenu
  Predefined predefined = Predefined::Separator;
};
// {kind, options: {id, text, enabled, checked, accelerator, icon, items, item}}
MenuItemSpec parse_menu_new(const Args& args);

struct TraySpec {
  std::optional<std::string> id;
  std::optional<Rid> icon;
  std::optional<Rid> menu;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> temp_dir;
};
// {options: {id, icon, menu, title, tooltip, iconAsTemplate, menuOnLeftClick, tempDirPath}}
TraySpec parse_tray_new(const Args& args);

struct NotificationSpec {
  std::optional<std::int64_t> id;
  std::string title;
  std::string body;
  std::optional<std::string> icon;
  std::optional<std::string> channel_id;
  std::optional<std::string> action_type_id;
  bool silent = false;
  std::optional<std::int64_t> at_ms;  // show at this time (ms since the epoch)
};
// {title, body?, id?, icon?, channelId?, actionTypeId?, silent?, schedule?: {at}}
NotificationSpec parse_notification(const Args& args);

struct Channel {
  std::string id;
  std::string name;
  std::string description;
  int importance = 3;
};
Channel parse_channel(const Args& args);

struct ActionType {
  std::string id;
  std::vector<std::pair<std::string, std::string>> actions;  // action id, title
};
// {types: [{id, actions: [{id, title}]}]}
std::vector<ActionType> parse_action_types(const Args& args);

}  // namespace tovrin::webview
