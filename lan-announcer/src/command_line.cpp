/*
 * Parses the publisher's arguments: a fixed "-R name type domain port" prefix, then --interface
 * and key=value arguments in any order.
 */
#include "command_line.h"

namespace tovrin::announcer {

std::variant<std::uint16_t, std::string> parse_port(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // The empty check uses text, so "" and "+" give different messages; "+" reports an invalid
  // digit.
  if (text.empty()) return std::string("cannot parse integer from empty string");
  if (digits.empty()) return std::string("invalid digit found in string");
  std::uint32_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::string("invalid digit found in string");
    // After passing 65535 it stops adding but keeps scanning, so "70000x" reports an invalid digit
    // while "70000" reports too large; the stop also keeps value from wrapping.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      too_large = value > 65535;
    }
  }
  if (too_large) return std::string("number too large to fit in target type");
  return static_cast<std::uint16_t>(value);
}

CommandLineResult parse_command_line(const std::vector<std::string>& args) {
  if (args.size() < 5 || args[0] != "-R") return UsageRequested{};
  PublisherOptions options;
  options.instance_name = args[1];
  // For example "_http" and "local" give "_http.local.".
  options.service_type = args[2] + "." + args[3] + ".";
  const auto port = parse_port(args[4]);
  if (const auto* message = std::get_if<std::string>(&port)) {
    return CommandLineError{"invalid port \"" + args[4] + "\": " + *message};
  }
  options.port = std::get<std::uint16_t>(port);
  for (std::size_t i = 5; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--interface") {
      // A trailing --interface with no value is ignored.
      if (i + 1 >= args.size()) continue;
      const auto address = IpAddress::parse(args[i + 1]);
      if (!address) return CommandLineError{"invalid IP address \"" + args[i + 1] + "\""};
      options.interface_address = address;
      ++i;
    } else if (const auto eq = arg.find('='); eq != std::string::npos) {
      options.txt[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
  }
  return options;
}

}  // namespace tovrin::announcer
