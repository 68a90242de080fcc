// The server's .startup-failure.json and the shell's summary of it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::server {

inline constexpr const char* kStartupFailureFileName = ".startup-failure.json";

enum class StartupFailureCause { Exited, SpawnFailed, PortOwnedByOther, ForeignServer };

// "exited", "spawn_failed", ... as the JSON words.
const char* cause_json_word(StartupFailureCause cause);
// "Exited", "SpawnFailed", ... as the respawn line names them.
const char* cause_name(StartupFailureCause cause);
std::optional<StartupFailureCause> cause_from_json_word(std::string_view word);

struct Occupant {
  std::uint32_t pid = 0;
  std::string name;
  bool operator==(const Occupant&) const = default;
};

struct StartupFailure {
  std::optional<std::uint16_t> port;
  StartupFailureCause cause = StartupFailureCause::SpawnFailed;
  std::optional<Occupant> occupant;
  bool operator==(const StartupFailure&) const = default;
  bool is_neutral() const { return *this == StartupFailure{}; }
};

struct StartupFailureReport {
  std::string instance_id;
  StartupFailureCause cause = StartupFailureCause::SpawnFailed;
  std::uint16_t port = 0;
  std::optional<Occupant> occupant;
};

// Strict parse: a key given twice, a wrong type, a missing required key or
// trailing text makes it invalid. The array form [instanceId, cause, port,
// occupant?] is accepted too.
std::optional<StartupFailureReport> parse_startup_failure_report(std::string_view text);

// The report's summary when it is valid and names `instance_id`; the neutral
// value otherwise.
StartupFailure read_startup_failure_report(std::string_view text, std::string_view instance_id);

struct LastStartupFailureSlot {
  std::mutex lock;
  std::optional<StartupFailure> failure;
};
LastStartupFailureSlot& LAST_STARTUP_FAILURE();

}  // namespace tovrin::server
