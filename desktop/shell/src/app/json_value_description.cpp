/*
 * Names a JSON value by its type for argument failures, quoting the value's own JSON text for
 * booleans, numbers and strings.
 */
#include "app/json_value_description.hpp"

namespace tovrin::app {

std::string describe_json_value(const nlohmann::ordered_json& v) {
  using json = nlohmann::ordered_json;
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      // dump() keeps the JSON quotes and escapes, so the string x is described as string "x".
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tovrin::app
