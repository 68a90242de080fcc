#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ip_address.h"

namespace tovrin::announcer {

inline constexpr std::string_view kUsageLine =
    "usage: tovrin-mdns-publisher -R <name> <type> <domain> <port> [--interface <ip>] [k=v...]";

struct PublisherOptions {
  std::string instance_name;
  std::string service_type;  // "{type}.{domain}."
  std::uint16_t port = 0;
  std::optional<IpAddress> interface_address;
  std::map<std::string, std::string> txt;
};

struct UsageRequested {};
struct CommandLineError {
  std::string message;
};

using CommandLineResult = std::variant<PublisherOptions, UsageRequested, CommandLineError>;

// Arguments after the program name.
CommandLineResult parse_command_line(const std::vector<std::string>& args);

// Decimal 0..65535 with one optional leading "+"; on failure the message names the kind.
std::variant<std::uint16_t, std::string> parse_port(std::string_view text);

}  // namespace tovrin::announcer
