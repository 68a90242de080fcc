// The two data-folder files of the local sync server that the resolver needs.
// Read afresh on every call: a restarted server may have a new port or token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::editing {

inline constexpr std::uint16_t kDefaultBackendPort = 7826;

// Trimmed content of .session_token; nullopt with "Cannot read token at {}: {}".
std::optional<std::string> read_session_token(const std::filesystem::path& data_folder,
                                              std::string* error);
// Port of .port (7826 when the file is missing or blank); nullopt with the
// read or parse failure text.
std::optional<std::uint16_t> read_backend_port(const std::filesystem::path& data_folder,
                                               std::string* error);

// "+8123" -> 8123. nullopt with the parser's reason.
std::optional<std::uint16_t> parse_port_text(std::string_view text, std::string* reason);
std::string_view trim_whitespace(std::string_view text);

}  // namespace tovrin::editing
