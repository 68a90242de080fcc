/*
 * Builds the window capability from JSON. resolve_capability checks the window list, looks up each
 * named permission set, and flattens the sets into operations without duplicates, in first-seen
 * order. default_permission_sets makes one "group:default" set per group from the host operation
 * table, and load_capability applies them to main-window.json. Malformed input throws
 * std::runtime_error.
 */
#include "assets/capability_file.hpp"

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "webview/host_operation_table.hpp"

namespace tovrin::assets {
namespace {

using json = nlohmann::ordered_json;

// Requires exactly one colon with text on both sides: "fs:read" gives "fs", while "fs", ":read",
// "fs:" and "a:b:c" throw.
std::string group_of(const std::string& name) {
  std::size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == name.size() ||
      name.find(':', colon + 1) != std::string::npos) {
    throw std::runtime_error("'" + name + "' is not of the form group:name");
  }
  return name.substr(0, colon);
}

std::vector<std::string> string_list(const json& value, const std::string& what) {
  if (!value.is_array()) throw std::runtime_error(what + " must be an array of strings");
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string() || item.get<std::string>().empty()) {
      throw std::runtime_error(what + " must be an array of non-empty strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

json read_json(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  try {
    return json::parse(in);
  } catch (const json::exception& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
}

}  // namespace

webview::Capability resolve_capability(const json& capability, const json& permission_sets) {
  if (!capability.is_object()) throw std::runtime_error("the capability must be an object");
  if (!permission_sets.is_object())
    throw std::runtime_error("the permission sets must be an object");

  webview::Capability out;
  // The null default makes a missing key fail the array check instead of reading as an empty list.
  out.windows = string_list(capability.value("windows", json()), "windows");
  if (out.windows.empty()) throw std::runtime_error("the capability names no window");

  std::set<std::string> seen;
  for (const std::string& set_name :
       string_list(capability.value("permissions", json()), "permissions")) {
    auto set = permission_sets.find(set_name);
    if (set == permission_sets.end()) {
      throw std::runtime_error("unknown permission set '" + set_name + "'");
    }
    const std::string group = group_of(set_name);
    for (const std::string& op : string_list(*set, "permission set '" + set_name + "'")) {
      // An operation must share its set's group, so "fs:default" cannot grant an operation of
      // another group.
      if (group_of(op) != group) {
        throw std::runtime_error("permission set '" + set_name + "' holds '" + op +
                                 "' of another group");
      }
      // A repeated operation keeps its first position and is not added again.
      if (seen.insert(op).second) out.operations.push_back(op);
    }
  }
  return out;
}

json default_permission_sets() {
  json sets = json::object();
  for (const auto& op : webview::kHostOperationNames) {
    std::string set = std::string(op.group) + ":default";
    // ordered_json keeps insertion order, so sets appear in the order their groups first occur in
    // the table.
    if (!sets.contains(set)) sets[set] = json::array();
    sets[set].push_back(std::string(op.full));
  }
  return sets;
}

webview::Capability load_capability(const std::filesystem::path& folder) {
  return resolve_capability(read_json(folder / "main-window.json"), default_permission_sets());
}

}  // namespace tovrin::assets
