// The capability file of window "main" and the permission sets it grants. The
// build resolves them into the flat list of operations the page may call.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "webview/webview.hpp"

namespace tovrin::assets {

// capability: {"windows": [...], "permissions": [set names]}
// permission_sets: {"group:set": ["group:operation", ...], ...}
// Every granted name must be a defined set, and a set may hold operations of
// its own group only. Throws std::runtime_error naming the fault.
webview::Capability resolve_capability(const nlohmann::ordered_json& capability,
                                       const nlohmann::ordered_json& permission_sets);

// One "<group>:default" set per group of the host operation table, holding
// every operation of the group.
nlohmann::ordered_json default_permission_sets();

// Reads main-window.json from the folder and resolves it against the default sets.
webview::Capability load_capability(const std::filesystem::path& folder);

}  // namespace tovrin::assets
