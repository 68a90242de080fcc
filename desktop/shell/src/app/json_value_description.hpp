// How an argument failure names a JSON value of the wrong type: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "map", "sequence".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tovrin::app {

std::string describe_json_value(const nlohmann::ordered_json& value);

}  // namespace tovrin::app
