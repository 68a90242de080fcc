/*
 * Pulls typed values out of a command's JSON arguments. Each taker returns the value, or nullopt
 * with *error set to the invalid-arguments sentence that the dispatcher rejects with. take_present
 * supplies the missing-key text, and the typed takers add a type or value reason.
 */
#include "commands/command_args.hpp"

#include "app/json_value_description.hpp"

namespace tovrin::commands {
namespace {

using json = nlohmann::ordered_json;

const json* find(const json& args, const std::string& key) {
  // Arguments that are not an object, such as null or an array, read as every key missing.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string invalid_args_text(const std::string& command, const std::string& key,
                              const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string missing_key_reason(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

const json* take_present(const json& args, const std::string& command, const std::string& key,
                         std::string* error) {
  const json* v = find(args, key);
  // The reason repeats command and key inside the outer text, e.g. "invalid args `url` for command
  // `open_url`: command open_url missing required key url".
  if (v == nullptr) *error = invalid_args_text(command, key, missing_key_reason(command, key));
  return v;
}

std::optional<std::string> take_string(const json& args, const std::string& command,
                                       const std::string& key, std::string* error) {
  const json* v = take_present(args, command, key, error);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    *error = invalid_args_text(
        command, key, "invalid type: " + app::describe_json_value(*v) + ", expected a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::uint64_t> take_file_id(const json& args, const std::string& command,
                                          std::string* error) {
  const std::string key = "fileId";
  const json* v = take_present(args, command, key, error);
  if (v == nullptr) return std::nullopt;
  // A non-negative integer stored as signed is still accepted by the n >= 0 branch. A negative one
  // gets an invalid-value reason, and a float such as 1.0, a string or anything else gets an
  // invalid-type one.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    *error = invalid_args_text(command, key,
                               "invalid value: " + app::describe_json_value(*v) + ", expected u64");
    return std::nullopt;
  }
  *error = invalid_args_text(command, key,
                             "invalid type: " + app::describe_json_value(*v) + ", expected u64");
  return std::nullopt;
}

}  // namespace tovrin::commands
