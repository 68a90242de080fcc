/*
 * Parses the server's startup-failure report. The report comes either as a JSON array [instanceId,
 * cause, port, occupant?] or as an object with those keys. Malformed JSON, duplicate keys, unknown
 * causes, ports above 65535 and pids above 32 bits are all rejected. read_startup_failure_report
 * keeps a report only when its instance id matches, and otherwise yields an empty StartupFailure.
 * Cause words map back through cause_json_word, so the accepted words are exactly the ones it
 * returns.
 */
#include "server/startup_failure_report.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace tovrin::server {
namespace {

using json = nlohmann::ordered_json;

// nlohmann keeps the last of two equal keys without a word; the callback
// sees every key, so duplicates are caught here.
std::optional<json> parse_without_duplicate_keys(std::string_view text) {
  // Keeps a stack of key sets, one per open object, so equal keys in sibling or nested objects are
  // not counted as duplicates.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        // insert's second is false for a key already seen in this object, as in
        // {"port":1,"port":2}.
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    // Returning true keeps every value, since the callback only watches keys.
    return true;
  };
  // With exceptions off, a parse error yields a discarded value instead of throwing.
  json value = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

// Accepts only integer JSON numbers in 0..max, so 80.0, -1 and "80" all fail.
std::optional<std::uint64_t> as_unsigned(const json& v, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Fills the report from the four values; false when one is wrong.
bool take_fields(const json& id, const json& cause, const json& port, const json* occupant,
                 StartupFailureReport& out) {
  if (!id.is_string() || !cause.is_string()) return false;
  out.instance_id = id.get<std::string>();
  auto c = cause_from_json_word(cause.get_ref<const std::string&>());
  if (!c) return false;
  out.cause = *c;
  auto p = as_unsigned(port, 65535);
  if (!p) return false;
  out.port = static_cast<std::uint16_t>(*p);
  // A missing or null occupant is accepted. Anything else must be an object with an integer pid
  // and a string name.
  if (occupant == nullptr || occupant->is_null()) return true;
  if (!occupant->is_object()) return false;
  const auto pid = occupant->find("pid");
  const auto name = occupant->find("name");
  if (pid == occupant->end() || name == occupant->end() || !name->is_string()) return false;
  auto pid_value = as_unsigned(*pid, 0xFFFFFFFFu);
  if (!pid_value) return false;
  out.occupant = Occupant{static_cast<std::uint32_t>(*pid_value), name->get<std::string>()};
  return true;
}

}  // namespace

const char* cause_json_word(StartupFailureCause cause) {
  switch (cause) {
    case StartupFailureCause::Exited:
      return "exited";
    case StartupFailureCause::SpawnFailed:
      return "spawn_failed";
    case StartupFailureCause::PortOwnedByOther:
      return "port_owned_by_other";
    case StartupFailureCause::ForeignServer:
      return "foreign_server";
  }
  // Reached only for a value outside the enum's four cases.
  return "spawn_failed";
}

const char* cause_name(StartupFailureCause cause) {
  switch (cause) {
    case StartupFailureCause::Exited:
      return "Exited";
    case StartupFailureCause::SpawnFailed:
      return "SpawnFailed";
    case StartupFailureCause::PortOwnedByOther:
      return "PortOwnedByOther";
    case StartupFailureCause::ForeignServer:
      return "ForeignServer";
  }
  return "SpawnFailed";
}

std::optional<StartupFailureCause> cause_from_json_word(std::string_view word) {
  for (auto c : {StartupFailureCause::Exited, StartupFailureCause::SpawnFailed,
                 StartupFailureCause::PortOwnedByOther, StartupFailureCause::ForeignServer}) {
    if (word == cause_json_word(c)) return c;
  }
  return std::nullopt;
}

std::optional<StartupFailureReport> parse_startup_failure_report(std::string_view text) {
  auto value = parse_without_duplicate_keys(text);
  if (!value) return std::nullopt;
  StartupFailureReport report;
  if (value->is_array()) {
    const auto& a = *value;
    // Three items mean no occupant and four include one, and a null fourth item behaves like the
    // three-item form.
    if (a.size() != 3 && a.size() != 4) return std::nullopt;
    if (!take_fields(a[0], a[1], a[2], a.size() == 4 ? &a[3] : nullptr, report)) {
      return std::nullopt;
    }
    return report;
  }
  if (!value->is_object()) return std::nullopt;
  const auto& o = *value;
  const auto id = o.find("instanceId");
  const auto cause = o.find("cause");
  const auto port = o.find("port");
  // Any keys besides these four are ignored in the object form.
  if (id == o.end() || cause == o.end() || port == o.end()) return std::nullopt;
  const auto occupant = o.find("occupant");
  if (!take_fields(*id, *cause, *port, occupant == o.end() ? nullptr : &*occupant, report)) {
    return std::nullopt;
  }
  return report;
}

StartupFailure read_startup_failure_report(std::string_view text, std::string_view instance_id) {
  auto report = parse_startup_failure_report(text);
  // A report carrying another instance id is treated like an unreadable one.
  if (!report || report->instance_id != instance_id) return StartupFailure{};
  return StartupFailure{report->port, report->cause, report->occupant};
}

LastStartupFailureSlot& LAST_STARTUP_FAILURE() {
  static LastStartupFailureSlot slot;
  return slot;
}

}  // namespace tovrin::server
