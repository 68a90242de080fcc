/*
 * Tests the parsers that turn the JSON arguments of a named host operation into checked values,
 * plus the notification queue and resource table those operations use. Each Args accessor and
 * parse_* function throws ArgError with text naming the key and the operation, so the tests
 * compare exact messages through failure. The queue tests drive their own clock through take_due.
 * The table tests use two small Resource kinds to check typed lookup and single close.
 */
#include "webview/host_args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "webview/notification_queue.hpp"
#include "webview/resource_table.hpp"

namespace tovrin::webview {
namespace {

json parse(const char* text) { return json::parse(text); }
// The operation name shows up only in error text.
Args args(const char* op, const char* text) { return Args(op, parse(text)); }

// The text a parse fails with, or "" when it passes.
std::string failure(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ArgError& e) {
    return e.what();
  }
  return "";
}

// Bounds are inclusive, so 0 and 10 pass, and 5.0 counts as whole. 5.5, strings, booleans, arrays,
// a missing key and values far beyond the range, such as 1e300 or 2^64 − 1, are refused.
TEST(HostArgs, NumbersAreWholeAndInRange) {
  struct Case {
    const char* args;
    bool ok;
  };
  const Case cases[] = {
      {R"({"n": 5})", true},
      {R"({"n": 5.0})", true},
      {R"({"n": 0})", true},
      {R"({"n": 10})", true},
      {R"({"n": 11})", false},
      {R"({"n": -1})", false},
      {R"({"n": 5.5})", false},
      {R"({"n": "5"})", false},
      {R"({"n": true})", false},
      {R"({"n": 1e300})", false},
      {R"({"n": 18446744073709551615})", false},
      {R"({"n": [5]})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    std::string error = failure([&] { args("host:x:y", c.args).integer("n", 0, 10); });
    EXPECT_EQ(error.empty(), c.ok) << c.args << " " << error;
    if (!c.ok) {
      // Every refusal gives the same message, whatever the cause.
      EXPECT_EQ(error, "invalid args `n` for host:x:y: expected a whole number from 0 to 10")
          << c.args;
    }
  }
}

TEST(HostArgs, ResourceIdsAndByteArraysRefuseHostileValues) {
  // Resource ids run from 1 to 4294967295. 0 and 2^32 are refused, as are negatives, strings and
  // null.
  const char* bad_rids[] = {R"({"rid": 0})",   R"({"rid": -3})",   R"({"rid": 4294967296})",
                            R"({"rid": "1"})", R"({"rid": null})", R"({})"};
  for (const char* a : bad_rids) EXPECT_NE(failure([&] { args("op", a).rid("rid"); }), "") << a;
  EXPECT_EQ(args("op", R"({"rid": 4294967295})").rid("rid"), 4294967295u);

  const char* bad_lists[] = {R"({"items": [1, 0]})", R"({"items": [1, null]})", R"({"items": 1})",
                             R"({"items": ["2"]})"};
  // One bad element refuses the whole list. A missing key gives an empty list; otherwise the ids
  // keep their given order.
  for (const char* a : bad_lists) EXPECT_NE(failure([&] { args("op", a).rids("items"); }), "") << a;
  EXPECT_EQ(args("op", R"({"items": [3, 1]})").rids("items"), (std::vector<Rid>{3, 1}));
  EXPECT_TRUE(args("op", R"({})").rids("items").empty());

  // Bytes are whole numbers from 0 to 255, at most the given count (4 here). A string is refused,
  // and unlike rids, a missing key is an error.
  const char* bad_bytes[] = {R"({"b": [256]})",
                             R"({"b": [-1]})",
                             R"({"b": [1.5]})",
                             R"({"b": ["a"]})",
                             R"({"b": [1, 2, 3, 4, 5]})",
                             R"({"b": "AAEC"})",
                             R"({})"};
  for (const char* a : bad_bytes) EXPECT_NE(failure([&] { args("op", a).bytes("b", 4); }), "") << a;
  EXPECT_EQ(args("op", R"({"b": [0, 255]})").bytes("b", 4), (std::vector<std::uint8_t>{0, 255}));
}

// Each side must be 1 to 8192 and is checked before the bytes. rgba must then hold exactly width ×
// height × 4 bytes, so 1 × 2 needs 8. The array read itself is capped at that product, which is
// why a 1 × 1 image with five bytes, or with no rgba at all, gets the at-most-4 message. 257 × 256
// = 65792 pixels exceeds 65536, so it is refused against the 262144-byte cap before rgba is looked
// at.
TEST(HostArgs, PixelsMustFillTheirSizeExactly) {
  struct Case {
    const char* args;
    const char* error;  // "" when it parses
  };
  const Case cases[] = {
      {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4]})", ""},
      {R"({"width": 1, "height": 2, "rgba": [1, 2, 3, 4]})",
       "invalid args `rgba` for op: expected width * height * 4 = 8 bytes"},
      {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4, 5]})",
       "invalid args `rgba` for op: expected an array of at most 4 bytes"},
      {R"({"width": 0, "height": 1, "rgba": []})",
       "invalid args `width` for op: expected a whole number from 1 to 8192"},
      {R"({"width": 8193, "height": 1, "rgba": []})",
       "invalid args `width` for op: expected a whole number from 1 to 8192"},
      // Sides whose product would overflow 32 bits are refused by the side limit first.
      {R"({"width": 65536, "height": 65536, "rgba": []})",
       "invalid args `width` for op: expected a whole number from 1 to 8192"},
      {R"({"width": 1, "height": 1})",
       "invalid args `rgba` for op: expected an array of at most 4 bytes"},
      // More pixels than the window carries as numbers: refused before the bytes are read.
      {R"({"width": 257, "height": 256})",
       "invalid args `rgba` for op: expected at most 262144 bytes (65536 pixels); a larger image "
       "is read from a file"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure([&] { parse_pixels(args("op", c.args)); }), c.error) << c.args;
}

// Modifier names match in any case. CmdOrCtrl, CommandOrControl and Ctrl all become <Control>, and
// a repeated modifier appears once. Letter keys are lowered, named keys take their GTK names
// (PageDown to Page_Down, Enter to Return, Plus to plus), and F1 to F24 pass.
TEST(HostArgs, AcceleratorsBecomeGtkShortcuts) {
  const std::pair<const char*, const char*> good[] = {
      {"CmdOrCtrl+Q", "<Control>q"},
      {"CommandOrControl+Shift+E", "<Control><Shift>e"},
      {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
      {"Super+F12", "<Super>F12"},
      {"shift+PageDown", "<Shift>Page_Down"},
      {"Ctrl+Ctrl+1", "<Control>1"},
      {"F1", "F1"},
      {"Alt+Enter", "<Alt>Return"},
      {"Ctrl+Plus", "<Control>plus"},
  };
  // Empty arguments: a only supplies the operation name for the error text.
  Args a("op", json::object());
  for (const auto& [in, out] : good) EXPECT_EQ(parse_accelerator(in, a), out) << in;
  // Refused: no key, an unknown modifier, a key of several letters, F0 and F25 and beyond,
  // modifiers with no key, the key first, GTK syntax in the input, a second plus and a non-ASCII
  // key. All give one message.
  const char* bad[] = {"",      "Ctrl+",      "+",      "Hyper+Q",       "Ctrl+QQ", "F0",    "F25",
                       "F1234", "Ctrl+Shift", "Q+Ctrl", "Ctrl+<Shift>q", "Ctrl++",  "Ctrl+é"};
  for (const char* in : bad) {
    EXPECT_EQ(failure([&] { parse_accelerator(in, a); }),
              "invalid args `accelerator` for op: expected a shortcut such as CmdOrCtrl+Shift+Q")
        << in;
  }
}

// Only the Predefined cases change the text: Copy gets the label _Copy unless the options give
// text. An Icon needs an image id, items belong only to Menu and Submenu, an unknown kind is
// refused with the list of kinds, and ids must not be empty.
TEST(HostArgs, MenuItemsOfEachKind) {
  struct Case {
    const char* args;
    MenuKind kind;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"kind": "Menu", "options": {"id": "m", "items": [1, 2]}})", MenuKind::Menu, "", ""},
      {R"({"kind": "MenuItem", "options": {"text": "Open", "accelerator": "Ctrl+O"}})",
       MenuKind::MenuItem, "Open", ""},
      {R"({"kind": "Check", "options": {"text": "On", "checked": true}})", MenuKind::Check, "On",
       ""},
      {R"({"kind": "Icon", "options": {"text": "Pic", "icon": 4}})", MenuKind::Icon, "Pic", ""},
      {R"({"kind": "Submenu", "options": {"text": "More", "items": [3]}})", MenuKind::Submenu,
       "More", ""},
      {R"({"kind": "Predefined", "options": {"item": "Copy"}})", MenuKind::Predefined, "_Copy", ""},
      {R"({"kind": "Predefined", "options": {"item": "Quit", "text": "Leave"}})",
       MenuKind::Predefined, "Leave", ""},
      {R"({"kind": "Predefined", "options": {"item": "Explode"}})", MenuKind::Predefined, "",
       "invalid args `item` for op: expected a predefined item such as Copy, Paste or Quit"},
      {R"({"kind": "Icon", "options": {"text": "Pic"}})", MenuKind::Icon, "",
       "invalid args `icon` for op: expected an image resource id"},
      {R"({"kind": "MenuItem", "options": {"items": [1]}})", MenuKind::MenuItem, "",
       "invalid args `items` for op: expected nothing: only a menu or a submenu holds items"},
      {R"({"kind": "Window"})", MenuKind::Menu, "",
       "invalid args `kind` for op: expected one of Menu, MenuItem, Check, Icon, Submenu, "
       "Predefined"},
      {R"({"kind": "MenuItem", "options": {"id": ""}})", MenuKind::MenuItem, "",
       "invalid args `id` for op: expected a non-empty string"},
      {R"({"kind": "MenuItem", "options": "Open"})", MenuKind::MenuItem, "",
       "invalid args `options` for op: expected an object"},
      {R"({"kind": "MenuItem", "options": {"enabled": "yes"}})", MenuKind::MenuItem, "",
       "invalid args `enabled` for op: expected a boolean"},
  };
  for (const auto& c : cases) {
    MenuItemSpec spec;
    std::string error = failure([&] { spec = parse_menu_new(args("op", c.args)); });
    EXPECT_EQ(error, c.error) << c.args;
    // A case with an expected error has no spec to compare.
    if (*c.error) continue;
    EXPECT_EQ(spec.kind, c.kind) << c.args;
    EXPECT_EQ(spec.text, c.text) << c.args;
  }
  auto item = parse_menu_new(args(
      "op", R"({"kind": "MenuItem", "options": {"accelerator": "Ctrl+O", "enabled": false}})"));
  // The accelerator is converted when the item is parsed, under the same rules as
  // parse_accelerator.
  EXPECT_EQ(item.accelerator, "<Control>o");
  EXPECT_FALSE(item.enabled);
}

TEST(HostArgs, TrayOptionsHaveTheirDefaults) {
  // With no options: no id, no template icon, and the menu opens on a left click.
  auto plain = parse_tray_new(args("op", R"({})"));
  EXPECT_FALSE(plain.id);
  EXPECT_TRUE(plain.menu_on_left_click);
  EXPECT_FALSE(plain.icon_as_template);
  auto full =
      parse_tray_new(args("op", R"({"options": {"id": "t", "icon": 2, "menu": 3, "title": "T",
      "tooltip": "tip", "iconAsTemplate": true, "menuOnLeftClick": false, "tempDirPath": "/tmp"}})"));
  EXPECT_EQ(*full.id, "t");
  EXPECT_EQ(*full.icon, 2u);
  EXPECT_EQ(*full.menu, 3u);
  EXPECT_TRUE(full.icon_as_template);
  EXPECT_FALSE(full.menu_on_left_click);
  EXPECT_EQ(*full.temp_dir, "/tmp");
  // Refused: icon id 0, an empty id, a number for title, and 1 given for a boolean.
  const char* bad[] = {R"({"options": {"icon": 0}})", R"({"options": {"id": ""}})",
                       R"({"options": {"title": 5}})", R"({"options": {"menuOnLeftClick": 1}})"};
  for (const char* a : bad) EXPECT_NE(failure([&] { parse_tray_new(args("op", a)); }), "") << a;
}

TEST(HostArgs, NotificationsChannelsAndActionTypes) {
  auto n =
      parse_notification(args("op", R"({"id": 7, "title": "T", "body": "B", "actionTypeId": "a",
      "silent": true, "schedule": {"at": 1700000000000}})"));
  EXPECT_EQ(*n.id, 7);
  EXPECT_EQ(n.body, "B");
  EXPECT_TRUE(n.silent);
  EXPECT_EQ(*n.at_ms, 1700000000000);
  const char* bad_notes[] = {R"({})",
                             R"({"title": 1})",
                             R"({"title": "T", "id": 2147483648})",
                             R"({"title": "T", "schedule": {"at": -1}})",
                             R"({"title": "T", "schedule": 5})",
                             R"({"title": "T", "schedule": {"at": "soon"}})"};
  for (const char* a : bad_notes)
    EXPECT_NE(failure([&] { parse_notification(args("op", a)); }), "") << a;

  // Importance defaults to 3 when absent. 6 is refused, as are an empty id and a missing name.
  EXPECT_EQ(parse_channel(args("op", R"({"id": "c", "name": "C"})")).importance, 3);
  const char* bad_channels[] = {R"({"id": "", "name": "C"})", R"({"id": "c"})",
                                R"({"id": "c", "name": "C", "importance": 6})"};
  for (const char* a : bad_channels)
    EXPECT_NE(failure([&] { parse_channel(args("op", a)); }), "") << a;

  auto types = parse_action_types(
      args("op", R"({"types": [{"id": "t", "actions": [{"id": "a", "title": "A"}]}]})"));
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].actions[0], (std::pair<std::string, std::string>{"a", "A"}));
  const char* bad_types[] = {R"({})", R"({"types": [5]})", R"({"types": [{"actions": []}]})",
                             R"({"types": [{"id": "t", "actions": [{"id": "a"}]}]})",
                             R"({"types": [{"id": "t", "actions": ["a"]}]})"};
  // Every failure inside the list, however deep, is reported under the types key; rfind from 0
  // checks the prefix.
  for (const char* a : bad_types) {
    EXPECT_EQ(
        failure([&] { parse_action_types(args("op", a)); }).rfind("invalid args `types` for op", 0),
        0u)
        << a;
  }
}

// The queue keeps no clock: take_due(now) removes what falls at or before now, so at 3000 the item
// set for 3000 is due. Items with equal times leave in the order they were added. cancel counts
// only the ids it found, so 99 adds nothing.
TEST(NotificationQueue, ShowsWhatIsDueInTimeOrderAndForgetsCancelled) {
  NotificationQueue q;
  auto at = [](std::int64_t id, std::int64_t ms) {
    NotificationSpec n;
    n.id = id;
    n.title = std::to_string(id);
    n.at_ms = ms;
    return n;
  };
  q.add(at(1, 3000));
  q.add(at(2, 1000));
  q.add(at(3, 2000));
  q.add(at(4, 1000));
  EXPECT_EQ(*q.next_due(), 1000);
  EXPECT_EQ(q.cancel({3, 99}), 1u);
  auto due = q.take_due(1500);  // the clock is the caller's
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(*due[0].id, 2);  // same time: the order they came in
  EXPECT_EQ(*due[1].id, 4);
  EXPECT_TRUE(q.take_due(2999).empty());
  EXPECT_EQ(*q.next_due(), 3000);
  EXPECT_EQ(q.take_due(3000).size(), 1u);
  EXPECT_FALSE(q.next_due());
}

// Counts its closes through a pointer the test owns, so the count is still readable after the
// table drops the resource.
struct Thing final : Resource {
  explicit Thing(int* closes) : closes(closes) {}
  const char* kind_name() const override { return "thing"; }
  void on_close() override { ++*closes; }
  int* closes;
};
struct Other final : Resource {
  const char* kind_name() const override { return "other"; }
};

// Ids are non-zero and distinct. get refuses an id of another kind with an OpError naming the kind
// asked for and the id. Closing twice answers true, then false, and on_close runs once. After
// close, the pointer maps to 0 and find gives nullptr.
TEST(ResourceTable, HandlesAreTypedAndCloseOnce) {
  ResourceTable t;
  int closes = 0;
  auto thing = std::make_shared<Thing>(&closes);
  Rid a = t.add(thing);
  Rid b = t.add(std::make_shared<Other>());
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(t.get<Thing>(a, "thing"), thing);
  EXPECT_EQ(t.id_of(thing.get()), a);
  try {
    t.get<Thing>(b, "thing");
    ADD_FAILURE() << "another kind was handed out";
  } catch (const OpError& e) {
    EXPECT_EQ(std::string(e.what()), "No thing with resource id " + std::to_string(b));
  }
  EXPECT_TRUE(t.close(a));
  EXPECT_FALSE(t.close(a));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(t.id_of(thing.get()), 0u);
  EXPECT_EQ(t.find<Thing>(a), nullptr);
}

}  // namespace
}  // namespace tovrin::webview
