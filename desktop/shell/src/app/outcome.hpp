// What a command body ends with: a JSON value, or one error text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tovrin::app {

struct Outcome {
  bool ok = true;
  nlohmann::ordered_json value;  // null for a body without a result
  std::string error;

  static Outcome success(nlohmann::ordered_json v = nullptr) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

}  // namespace tovrin::app
