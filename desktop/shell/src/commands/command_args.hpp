// Taking a command's arguments from the call's JSON object.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovrin::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(const std::string& command, const std::string& key,
                              const std::string& reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(const std::string& command, const std::string& key);

// Each returns the value, or nullopt with `error` set to the invalid-arguments text.
std::optional<std::string> take_string(const nlohmann::ordered_json& args,
                                       const std::string& command, const std::string& key,
                                       std::string* error);
// A file id: a JSON number that is a non-negative integer within 64 bits.
std::optional<std::uint64_t> take_file_id(const nlohmann::ordered_json& args,
                                          const std::string& command, std::string* error);
// The `editor` value, present; its shape is checked by the editor's own parser.
const nlohmann::ordered_json* take_present(const nlohmann::ordered_json& args,
                                           const std::string& command, const std::string& key,
                                           std::string* error);

}  // namespace tovrin::commands
