/*
 * Checks the permission file that grants the main window its operations. load_capability reads the
 * capabilities folder, and resolve_capability expands each named permission set into its
 * operations. The tests pin the count per group, the exact names in several groups, and that the
 * manifest compiled into the shell carries the same list. They also check that malformed
 * capability files throw rather than yield a partial grant.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "assets/app_manifest.hpp"
#include "assets/capability_file.hpp"

namespace tovrin::assets {
namespace {

using json = nlohmann::ordered_json;

const std::filesystem::path kCapabilities =
    std::filesystem::path(TOVRIN_SOURCE_DIR) / "desktop" / "shell" / "capabilities";

// Groups operations by the text before the first colon, so "window:is_focused" goes under
// "window"; an operation with no colon becomes a group named by the whole string.
std::map<std::string, std::set<std::string>> by_group(const std::vector<std::string>& ops) {
  std::map<std::string, std::set<std::string>> out;
  for (const std::string& op : ops) out[op.substr(0, op.find(':'))].insert(op);
  return out;
}

TEST(Capability, GrantsWindowMainTheElevenGroups) {
  const webview::Capability cap = load_capability(kCapabilities);
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  // Building a set of the same list and getting 108 again proves there are no duplicate
  // operations.
  EXPECT_EQ(cap.operations.size(), 108u);
  EXPECT_EQ(std::set<std::string>(cap.operations.begin(), cap.operations.end()).size(), 108u);

  const auto groups = by_group(cap.operations);
  const std::map<std::string, std::size_t> counts = {
      {"app", 7},     {"event", 4},         {"image", 5}, {"menu", 22},
      {"path", 8},    {"resources", 1},     {"tray", 11}, {"webview", 4},
      {"window", 27}, {"notification", 16}, {"dialog", 3}};
  // Equal group counts plus every expected group being present means no unexpected group is in the
  // file.
  ASSERT_EQ(groups.size(), counts.size());
  for (const auto& [group, n] : counts) {
    ASSERT_TRUE(groups.count(group)) << group;
    EXPECT_EQ(groups.at(group).size(), n) << group;
  }

  // The groups the shell implements, name for name.
  using Set = std::set<std::string>;
  EXPECT_EQ(groups.at("event"),
            (Set{"event:listen", "event:unlisten", "event:emit", "event:emit_to"}));
  EXPECT_EQ(groups.at("dialog"), (Set{"dialog:message", "dialog:open", "dialog:save"}));
  EXPECT_EQ(groups.at("path"),
            (Set{"path:basename", "path:dirname", "path:extname", "path:is_absolute", "path:join",
                 "path:normalize", "path:resolve", "path:resolve_directory"}));
  EXPECT_EQ(groups.at("app"),
            (Set{"app:version", "app:name", "app:framework_version", "app:identifier",
                 "app:bundle_type", "app:register_listener", "app:remove_listener"}));
  EXPECT_EQ(groups.at("resources"), (Set{"resources:close"}));
  for (const char* op : {"window:is_focused", "window:request_user_attention",
                         "window:toggle_maximize", "notification:is_permission_granted",
                         "notification:request_permission", "notification:notify"}) {
    EXPECT_TRUE(groups.at(std::string(op).substr(0, std::string(op).find(':'))).count(op)) << op;
  }
  // Setting the title is not among the 25 window queries.
  EXPECT_FALSE(groups.at("window").count("window:set_title"));
}

TEST(Capability, TheBuiltManifestCarriesTheResolvedFile) {
  const webview::Capability cap = load_capability(kCapabilities);
  EXPECT_EQ(app_manifest().capability.windows, cap.windows);
  EXPECT_EQ(app_manifest().capability.operations, cap.operations);
}

TEST(Capability, ResolutionRefusesBrokenFiles) {
  // Maps set names to operations. "path:bad" lists an operation from another group and
  // "path:malformed" one with no colon; two of the broken files below refer to them.
  const json sets = json::parse(R"({"event:default": ["event:listen", "event:emit"],
                                    "dialog:default": ["dialog:open"],
                                    "path:bad": ["window:title"],
                                    "path:malformed": ["path"]})");
  // Each file differs from a valid one in one way: an unknown set, one of the two odd sets above,
  // an empty or missing windows list, permissions that are not an array or hold a number, or a top
  // level that is an array.
  const json broken[] = {
      json::parse(R"({"windows": ["main"], "permissions": ["event:nope"]})"),
      json::parse(R"({"windows": ["main"], "permissions": ["path:bad"]})"),
      json::parse(R"({"windows": ["main"], "permissions": ["path:malformed"]})"),
      json::parse(R"({"windows": [], "permissions": ["event:default"]})"),
      json::parse(R"({"permissions": ["event:default"]})"),
      json::parse(R"({"windows": ["main"], "permissions": "event:default"})"),
      json::parse(R"({"windows": ["main"], "permissions": [7]})"),
      json::parse(R"(["main"])"),
  };
  for (const json& capability : broken) {
    EXPECT_THROW(resolve_capability(capability, sets), std::runtime_error) << capability.dump();
  }
  // A set named twice is expanded once, and operations keep first-seen order: event's two, then
  // dialog's one.
  const webview::Capability ok = resolve_capability(
      json::parse(R"({"windows": ["main"], "permissions": ["event:default", "dialog:default",
                                                           "event:default"]})"),
      sets);
  EXPECT_EQ(ok.operations, (std::vector<std::string>{"event:listen", "event:emit", "dialog:open"}));
}

}  // namespace
}  // namespace tovrin::assets
