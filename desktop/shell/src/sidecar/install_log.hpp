// install.log: one launch block appended at every start, for support.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/program_probe.hpp"

namespace tovrin::sidecar {

inline constexpr std::string_view kInstallLogTag = "[INSTALL-LOG]";

// The system probe: label, program and script.
struct SystemProbe {
  std::string label = "system";
  ProbeSpec spec;
};
// A POSIX sh script that prints "OS: ", "RAM total GB: " and "RAM free MB: ".
SystemProbe default_system_probe();

// The label line and the probe's text, without the leading blanks.
std::vector<std::string> collect_system_info(const SystemProbe& probe);
std::vector<std::string> collect_system_info();

struct InstallLogOptions {
  std::function<std::optional<std::filesystem::path>()> log_folder;
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  SystemProbe probe;
  // Receives each diagnostic line without its tag.
  std::function<void(const std::string&)> diagnostic;

  static InstallLogOptions real();
};

void write_install_log_header(const InstallLogOptions& options);
// With the running system's options; failures are logged in install.log.
void write_install_log_header();

}  // namespace tovrin::sidecar
