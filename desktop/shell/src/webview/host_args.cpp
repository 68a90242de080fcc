/*
 * Turns the loosely typed JSON arguments of a host call into checked C++ values and specs. Args
 * keeps the call's argument object and op name; each typed reader looks its key up through find,
 * where absent and null both count as missing, and throws ArgError through fail, naming the key,
 * the op and what was expected. Each required reader is its optional twin plus a missing-key
 * failure. The spec parsers for pixels, accelerators, menus, trays, notifications, channels and
 * action types are built from these readers, so any bad argument reaches the page as one such
 * message.
 */
#include "webview/host_args.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>

namespace tovrin::webview {

// A non-object value (null, array, scalar) becomes an empty object, so every key then reads as
// missing instead of lookup failing.
Args::Args(std::string op, const json& args)
    : op_(std::move(op)), args_(args.is_object() ? args : json::object()) {}

const json* Args::find(const char* key) const {
  auto it = args_.find(key);
  // Null counts as absent: {"x": null} behaves like an omitted key, defaulting in optional readers
  // and failing in required ones.
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool Args::has(const char* key) const { return find(key) != nullptr; }

void Args::fail(const char* key, const std::string& expected) const {
  // E.g. key "width" in op "draw" gives "invalid args `width` for draw: expected a whole number
  // from 1 to 8192".
  throw ArgError(std::string("invalid args `") + key + "` for " + op_ + ": expected " + expected);
}

std::optional<std::string> Args::opt_str(const char* key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, "a string");
  return v->get<std::string>();
}
std::string Args::str(const char* key) const {
  auto v = opt_str(key);
  // opt_str has already rejected a wrong type, so this only turns absence into the same message.
  if (!v) fail(key, "a string");
  return *v;
}

std::optional<bool> Args::opt_bool(const char* key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) fail(key, "a boolean");
  return v->get<bool>();
}
bool Args::boolean(const char* key) const {
  auto v = opt_bool(key);
  if (!v) fail(key, "a boolean");
  return *v;
}

std::optional<double> Args::opt_number(const char* key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_number()) fail(key, "a number");
  double d = v->get<double>();
  // Rejects NaN and infinities so every double returned is finite.
  if (!std::isfinite(d)) fail(key, "a number");
  return d;
}
double Args::number(const char* key) const {
  auto v = opt_number(key);
  if (!v) fail(key, "a number");
  return *v;
}

std::optional<std::int64_t> Args::opt_integer(const char* key, std::int64_t min,
                                              std::int64_t max) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  // The range text is built up front so every failure path, wrong type or out of range, reports
  // the same bounds.
  std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  std::int64_t n = 0;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // Unsigned values above the int64 maximum fail here instead of wrapping to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(key, range);
    n = static_cast<std::int64_t>(u);
  } else if (v->is_number_integer()) {
    n = v->get<std::int64_t>();
  } else if (v->is_number_float()) {
    double d = v->get<double>();
    // Doubles beyond 2^53 are not whole numbers the page can mean exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
      fail(key, range);
    n = static_cast<std::int64_t>(d);
  } else {
    // Strings, booleans, arrays and objects all fail.
    fail(key, range);
  }
  // The range check comes after conversion, so it applies alike to unsigned, signed and float
  // forms.
  if (n < min || n > max) fail(key, range);
  return n;
}
std::int64_t Args::integer(const char* key, std::int64_t min, std::int64_t max) const {
  auto v = opt_integer(key, min, max);
  if (!v) fail(key, "a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return *v;
}

std::optional<Rid> Args::opt_rid(const char* key) const {
  // Resource ids run from 1 to the largest Rid, so 0 and negative numbers fail.
  auto v = opt_integer(key, 1, std::numeric_limits<Rid>::max());
  if (!v) return std::nullopt;
  return static_cast<Rid>(*v);
}
Rid Args::rid(const char* key) const {
  auto v = opt_rid(key);
  if (!v) fail(key, "a resource id");
  return *v;
}

std::vector<Rid> Args::rids(const char* key) const {
  const json* v = find(key);
  // A missing or null list is an empty list, not an error.
  if (!v) return {};
  if (!v->is_array()) fail(key, "an array of resource ids");
  std::vector<Rid> out;
  for (const json& item : *v) {
    // Each item is checked through a one-key Args under the same op, so its errors name this key
    // and op.
    Args one(op_, json{{key, item}});
    // A null item would read as absent in the single-id reader, so it is rejected here with the
    // array message.
    if (item.is_null()) fail(key, "an array of resource ids");
    out.push_back(one.rid(key));
  }
  return out;
}

std::vector<std::uint8_t> Args::bytes(const char* key, std::size_t max_len) const {
  const json* v = find(key);
  std::string what = "an array of at most " + std::to_string(max_len) + " bytes";
  // Missing, non-array and over-long values share one message, and the length is checked before
  // any element is read.
  if (!v || !v->is_array() || v->size() > max_len) fail(key, what);
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const json& b : *v) {
    // Unlike opt_integer, floats such as 1.0 fail here, and each value must lie in 0..255.
    if (!b.is_number_integer() && !b.is_number_unsigned()) fail(key, what);
    auto n = b.get<std::int64_t>();
    if (n < 0 || n > 255) fail(key, what);
    out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

Args Args::object(const char* key) const {
  const json* v = find(key);
  // The nested Args keeps the op name, so failures inside an options object still name the outer
  // operation.
  if (!v) return Args(op_, json::object());
  if (!v->is_object()) fail(key, "an object");
  return Args(op_, *v);
}

std::vector<json> Args::array(const char* key) const {
  const json* v = find(key);
  if (!v) return {};
  if (!v->is_array()) fail(key, "an array");
  return std::vector<json>(v->begin(), v->end());
}

std::string target_window(const CommandCall& call) {
  // A label that is not a string throws ArgError; without a label the call's own window is meant.
  auto label = Args(call).opt_str("label");
  return label ? *label : call.window_label;
}

Pixels parse_pixels(const Args& args) {
  Pixels p;
  p.width = static_cast<int>(args.integer("width", 1, kMaxImageSide));
  p.height = static_cast<int>(args.integer("height", 1, kMaxImageSide));
  // The product is taken in size_t, so even 8192 by 8192 (268435456 bytes) does not overflow int;
  // with kMaxBytesInJson at 262144 bytes, 256 by 256 is allowed and 257 by 256 fails here before
  // rgba is read.
  std::size_t want = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4;
  if (want > kMaxBytesInJson) {
    args.fail("rgba", "at most " + std::to_string(kMaxBytesInJson) + " bytes (" +
                          std::to_string(kMaxBytesInJson / 4) +
                          " pixels); a larger image is read from a file");
  }
  // bytes caps the array at want, so longer arrays fail there and shorter ones fail at the size
  // check below.
  p.rgba = args.bytes("rgba", want);
  if (p.rgba.size() != want) {
    args.fail("rgba", "width * height * 4 = " + std::to_string(want) + " bytes");
  }
  return p;
}

std::string parse_accelerator(const std::string& shortcut, const Args& args) {
  // Modifier names are matched lower-cased: CmdOrCtrl and Ctrl give Control, Alt and Option give
  // Alt, Cmd, Command, Meta and Super give Super.
  static const std::map<std::string, std::string> modifiers = {
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
      {"ctrl", "<Control>"},      {"control", "<Control>"},
      {"shift", "<Shift>"},       {"alt", "<Alt>"},
      {"option", "<Alt>"},        {"super", "<Super>"},
      {"cmd", "<Super>"},         {"command", "<Super>"},
      {"meta", "<Super>"}};
  static const std::map<std::string, std::string> keys = {{"enter", "Return"},
                                                          {"return", "Return"},
                                                          {"space", "space"},
                                                          {"tab", "Tab"},
                                                          {"escape", "Escape"},
                                                          {"esc", "Escape"},
                                                          {"backspace", "BackSpace"},
                                                          {"delete", "Delete"},
                                                          {"insert", "Insert"},
                                                          {"up", "Up"},
                                                          {"down", "Down"},
                                                          {"left", "Left"},
                                                          {"right", "Right"},
                                                          {"home", "Home"},
                                                          {"end", "End"},
                                                          {"pageup", "Page_Up"},
                                                          {"pagedown", "Page_Down"},
                                                          {"plus", "plus"},
                                                          {"minus", "minus"},
                                                          {"comma", "comma"},
                                                          {"period", "period"}};
  // fail never returns, so each call to bad ends parsing with the one shortcut message.
  auto bad = [&]() { args.fail("accelerator", "a shortcut such as CmdOrCtrl+Shift+Q"); };
  if (shortcut.empty() || shortcut.size() > 64) bad();
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // Splitting keeps empty pieces, so "Ctrl++" yields "ctrl", "" and "" and fails; a plus key
    // must be spelled "plus".
    std::size_t plus = shortcut.find('+', start);
    parts.push_back(
        shortcut.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string lower = parts[i];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool last = i + 1 == parts.size();
    // Every part but the last must be a modifier; a repeated modifier is added once, e.g.
    // "Ctrl+Control+S" gives "<Control>s".
    if (!last) {
      auto m = modifiers.find(lower);
      if (m == modifiers.end()) bad();
      if (out.find(m->second) == std::string::npos) out += m->second;
      continue;
    }
    // A single letter or digit key is kept lower-case.
    if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0]))) {
      out += lower;
    } else if (auto k = keys.find(lower); k != keys.end()) {
      out += k->second;
    } else if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
               std::all_of(lower.begin() + 1, lower.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
               std::stoi(lower.substr(1)) >= 1 && std::stoi(lower.substr(1)) <= 24) {
      // Function keys f1 to f24 are accepted, e.g. "f12" gives "F12"; "f0", "f25" and longer names
      // fail.
      out += "F" + lower.substr(1);
    } else {
      bad();
    }
  }
  return out;
}

const char* to_string(MenuKind kind) {
  switch (kind) {
    case MenuKind::Menu:
      return "Menu";
    case MenuKind::MenuItem:
      return "MenuItem";
    case MenuKind::Check:
      return "Check";
    case MenuKind::Icon:
      return "Icon";
    case MenuKind::Submenu:
      return "Submenu";
    case MenuKind::Predefined:
      return "Predefined";
  }
  // Reached only for a value outside the enumerators; it answers an empty string.
  return "";
}

namespace {
// parse_menu_new accepts a predefined item only when its name matches an entry here.
constexpr Predefined kAllPredefined[] = {
    Predefined::Separator, Predefined::Copy,       Predefined::Cut,         Predefined::Paste,
    Predefined::SelectAll, Predefined::Undo,       Predefined::Redo,        Predefined::Minimize,
    Predefined::Maximize,  Predefined::Fullscreen, Predefined::CloseWindow, Predefined::Quit};
}

const char* to_string(Predefined p) {
  switch (p) {
    case Predefined::Separator:
      return "Separator";
    case Predefined::Copy:
      return "Copy";
    case Predefined::Cut:
      return "Cut";
    case Predefined::Paste:
      return "Paste";
    case Predefined::SelectAll:
      return "SelectAll";
    case Predefined::Undo:
      return "Undo";
    case Predefined::Redo:
      return "Redo";
    case Predefined::Minimize:
      return "Minimize";
    case Predefined::Maximize:
      return "Maximize";
    case Predefined::Fullscreen:
      return "Fullscreen";
    case Predefined::CloseWindow:
      return "CloseWindow";
    case Predefined::Quit:
      return "Quit";
  }
  return "";
}

// Separator has no label; the others give the default text used when a predefined item comes
// without text.
std::string default_text(Predefined p) {
  switch (p) {
    case Predefined::Separator:
      return "";
    case Predefined::Copy:
      return "_Copy";
    case Predefined::Cut:
      return "Cu_t";
    case Predefined::Paste:
      return "_Paste";
    case Predefined::SelectAll:
      return "Select _All";
    case Predefined::Undo:
      return "_Undo";
    case Predefined::Redo:
      return "_Redo";
    case Predefined::Minimize:
      return "Mi_nimize";
    case Predefined::Maximize:
      return "Ma_ximize";
    case Predefined::Fullscreen:
      return "_Full Screen";
    case Predefined::CloseWindow:
      return "_Close Window";
    case Predefined::Quit:
      return "_Quit";
  }
  return "";
}

MenuItemSpec parse_menu_new(const Args& args) {
  static const std::map<std::string, MenuKind> kinds = {
      {"Menu", MenuKind::Menu},       {"MenuItem", MenuKind::MenuItem},
      {"Check", MenuKind::Check},     {"Icon", MenuKind::Icon},
      {"Submenu", MenuKind::Submenu}, {"Predefined", MenuKind::Predefined}};
  MenuItemSpec s;
  // kind is required and matched case-sensitively against the names below.
  std::string kind = args.str("kind");
  auto k = kinds.find(kind);
  if (k == kinds.end())
    args.fail("kind", "one of Menu, MenuItem, Check, Icon, Submenu, Predefined");
  s.kind = k->second;
  // Without options every field keeps its default.
  Args o = args.object("options");
  s.id = o.opt_str("id");
  // An id, when given, must be non-empty; an absent id stays empty as nullopt.
  if (s.id && s.id->empty()) o.fail("id", "a non-empty string");
  s.text = o.opt_str("text").value_or("");
  s.enabled = o.opt_bool("enabled").value_or(true);
  s.checked = o.opt_bool("checked").value_or(false);
  // Accelerator errors are raised through o, so they carry this call's op name.
  if (auto a = o.opt_str("accelerator")) s.accelerator = parse_accelerator(*a, o);
  s.icon = o.opt_rid("icon");
  s.items = o.rids("items");
  if (s.kind == MenuKind::Predefined) {
    std::string item = o.str("item");
    bool found = false;
    // The names are distinct, so at most one entry matches.
    for (Predefined p : kAllPredefined) {
      if (item == to_string(p)) {
        s.predefined = p;
        found = true;
      }
    }
    if (!found) o.fail("item", "a predefined item such as Copy, Paste or Quit");
    // A predefined item with no text gets the default label, e.g. item "Cut" gets "Cu_t".
    if (s.text.empty()) s.text = default_text(s.predefined);
  }
  if (s.kind == MenuKind::Icon && !s.icon) o.fail("icon", "an image resource id");
  // Items are allowed only on Menu and Submenu.
  if (!s.items.empty() && s.kind != MenuKind::Menu && s.kind != MenuKind::Submenu) {
    o.fail("items", "nothing: only a menu or a submenu holds items");
  }
  return s;
}

TraySpec parse_tray_new(const Args& args) {
  Args o = args.object("options");
  TraySpec s;
  s.id = o.opt_str("id");
  if (s.id && s.id->empty()) o.fail("id", "a non-empty string");
  s.icon = o.opt_rid("icon");
  s.menu = o.opt_rid("menu");
  s.title = o.opt_str("title");
  s.tooltip = o.opt_str("tooltip");
  s.icon_as_template = o.opt_bool("iconAsTemplate").value_or(false);
  // Showing the menu on left click is on unless the page turns it off.
  s.menu_on_left_click = o.opt_bool("menuOnLeftClick").value_or(true);
  s.temp_dir = o.opt_str("tempDirPath");
  return s;
}

NotificationSpec parse_notification(const Args& args) {
  NotificationSpec n;
  // The id is stored as int64 but limited to the 32-bit signed range.
  n.id = args.opt_integer("id", std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
  n.title = args.str("title");
  n.body = args.opt_str("body").value_or("");
  n.icon = args.opt_str("icon");
  n.channel_id = args.opt_str("channelId");
  n.action_type_id = args.opt_str("actionTypeId");
  n.silent = args.opt_bool("silent").value_or(false);
  Args schedule = args.object("schedule");
  // Without a schedule object at_ms stays empty; otherwise "at" must lie between 0 and
  // 253402300799999.
  n.at_ms = schedule.opt_integer("at", 0, 253402300799999);  // up to the year 9999
  return n;
}

Channel parse_channel(const Args& args) {
  Channel c;
  c.id = args.str("id");
  if (c.id.empty()) args.fail("id", "a non-empty string");
  c.name = args.str("name");
  c.description = args.opt_str("description").value_or("");
  // Importance defaults to 3 and must lie in 0..5.
  c.importance = static_cast<int>(args.opt_integer("importance", 0, 5).value_or(3));
  return c;
}

std::vector<ActionType> parse_action_types(const Args& args) {
  std::vector<ActionType> out;
  // array returns empty for an absent key, so this check is what makes types required.
  if (!args.has("types")) args.fail("types", "an array of action types");
  for (const json& t : args.array("types")) {
    if (!t.is_object()) args.fail("types", "an array of action types");
    // Errors in the nested readers carry an empty op; they are caught below and replaced by one
    // message that names "types" under the real op.
    Args type(std::string(), t);
    ActionType a;
    try {
      a.id = type.str("id");
      for (const json& act : type.array("actions")) {
        Args one(std::string(), act.is_object() ? act : json());
        // A non-object action throws an empty ArgError only to jump to the shared catch.
        if (!act.is_object()) throw ArgError("");
        a.actions.emplace_back(one.str("id"), one.str("title"));
      }
    } catch (const ArgError&) {
      // fail throws, so a bad type is never appended.
      args.fail("types", "action types of the form {id, actions: [{id, title}]}");
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace tovrin::webview
