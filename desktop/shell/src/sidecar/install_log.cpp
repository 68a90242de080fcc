/*
 * Appends one launch block to install.log in the log folder: a rule line, the launch's Unix time,
 * processor family and OS, a second rule line, the lines collected from the system probe, then a
 * blank line. write_install_log_header takes the folder, clock, probe and diagnostic sink from
 * InstallLogOptions, so each can be replaced; real() wires them to the app's log folder, the
 * system clock, the sh script probe and the app log. Each failure (no folder, folder creation,
 * open, write, fsync, close) goes to the diagnostic callback and is neither thrown nor returned.
 * collect_system_info turns the probe's outcome into a single text entry after its label.
 */
#include "sidecar/install_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "app/server_files.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::sidecar {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
#error "unsupported processor family"
#endif
constexpr const char* kOs = "linux";

// Name and version from os-release, total and available memory from
// /proc/meminfo; os-release is parsed, never sourced.
constexpr const char* kSystemScript =
    "f=/etc/os-release; [ -r \"$f\" ] || f=/usr/lib/os-release\n"
    "awk -F= '{v=substr($0,index($0,\"=\")+1); gsub(/^[\"\\047]|[\"\\047]$/,\"\",v)} "
    "$1==\"NAME\"{n=v} $1==\"VERSION\"{ver=v} $1==\"VERSION_ID\"{id=v} "
    "END{if(ver==\"\")ver=id; print \"OS: \" n \" \" ver}' \"$f\"\n"
    "awk 'function r1(x,  s){s=sprintf(\"%.1f\",x); sub(/\\.0$/,\"\",s); return s} "
    "$1==\"MemTotal:\"{t=$2} $1==\"MemAvailable:\"{a=$2} $1==\"MemFree:\"{f=$2} "
    "END{if(a==\"\")a=f; print \"RAM total GB: \" r1(t/1048576); "
    "printf \"RAM free MB: %.0f\\n\", a/1024}' /proc/meminfo\n";

// Whole seconds print as seconds and anything else as milliseconds: 3000 ms gives "3s", 2500 ms
// gives "2500ms".
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + "s";
  return std::to_string(limit.count()) + "ms";
}

// A stream that is not valid UTF-8 counts as empty.
std::string utf8_or_empty(const std::optional<std::string>& bytes) {
  // A stream that arrived too late (nullopt) and one that is not valid UTF-8 both become empty, so
  // only valid text reaches the log.
  if (!bytes || !platform::is_valid_utf8(*bytes)) return {};
  return *bytes;
}

// 0 or the errno of the first failed write.
int write_all(int fd, std::string_view data) {
  // write may accept fewer bytes than asked, so it loops on the rest; an interrupted call is
  // retried, and a zero-byte write is reported as EIO so the loop cannot spin forever.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

// The 3 s limit bounds the whole probe, and the 500 ms collect wait bounds output collection after
// sh ends.
SystemProbe default_system_probe() {
  SystemProbe p;
  p.label = "system";
  p.spec.program = "sh";
  p.spec.args = {"-c", kSystemScript};
  p.spec.limit = std::chrono::seconds(3);
  p.spec.collect_wait = std::chrono::milliseconds(500);
  return p;
}

// The first entry is the bracketed label, such as "[system]"; each of the three outcomes then adds
// exactly one more entry.
std::vector<std::string> collect_system_info(const SystemProbe& probe) {
  std::vector<std::string> entries{"[" + probe.label + "]"};
  const ProbeOutcome r = run_probe(probe.spec);
  switch (r.kind) {
    case ProbeOutcome::Kind::StartFailed:
      entries.push_back("(failed to run " + probe.spec.program + ": " + r.start_error + ")");
      break;
    case ProbeOutcome::Kind::TimedOut:
      entries.push_back("(timed out after " + limit_text(probe.spec.limit) + " running " +
                        probe.spec.program + ")");
      break;
    case ProbeOutcome::Kind::Ended: {
      std::string text = utf8_or_empty(r.out);
      const std::string err = utf8_or_empty(r.err);
      // stderr is appended after stdout only when it holds more than whitespace, so a script's
      // error text still reaches the log.
      if (!app::trim_whitespace(err).empty()) text += err;
      entries.emplace_back(app::trim_whitespace(text));
      break;
    }
  }
  return entries;
}

std::vector<std::string> collect_system_info() {
  return collect_system_info(default_system_probe());
}

InstallLogOptions InstallLogOptions::real() {
  InstallLogOptions o;
  o.log_folder = [] { return app::log_dir(); };
  o.wall_clock = [] { return std::chrono::system_clock::now(); };
  o.probe = default_system_probe();
  o.diagnostic = [](const std::string& line) { app::log_line(kInstallLogTag, line); };
  return o;
}

void write_install_log_header(const InstallLogOptions& options) {
  const auto folder = options.log_folder();
  if (!folder) {
    options.diagnostic("app_log_dir() unavailable — skipping: the log folder cannot be determined");
    return;
  }
  auto failed = [&](int err) { options.diagnostic("failed: " + platform::os_error_text(err)); };

  const auto path = *folder / "install.log";
  std::error_code ec;
  // On a first run the log folder may not exist yet, so it is created before opening.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    options.diagnostic("failed: " + platform::os_error_text(ec));
    return;
  }
  // O_APPEND puts each launch's block after earlier ones; O_CLOEXEC keeps the descriptor out of
  // the probe's child, which is started while the file is open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);

  // A clock set before the epoch is logged as 0 rather than as a negative time.
  const auto since_epoch = options.wall_clock().time_since_epoch();
  const long long unix_ts =
      since_epoch.count() < 0
          ? 0
          : std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::string head;
  head += std::string(60, '=') + "\n";
  head += "  Tovrin Sync AI launch at unix_ts=" + std::to_string(unix_ts) + "\n";
  head += std::string("  arch: ") + kArch + "\n";
  head += std::string("  os:   ") + kOs + "\n";
  head += std::string(60, '-') + "\n";
  // The header is written before the probe runs, and the first failed write stops every later
  // write; close still runs, and only the first error is reported.
  int err = write_all(fd, head);
  if (err == 0) {
    for (const auto& entry : collect_system_info(options.probe)) {
      err = write_all(fd, "  " + entry + "\n");
      if (err != 0) break;
    }
  }
  if (err == 0) err = write_all(fd, "\n");
  // fsync makes the block durable before close; a close error counts only when nothing failed
  // earlier.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) failed(err);
}

// Start-up's entry points.

void write_install_log_header() { write_install_log_header(InstallLogOptions::real()); }

}  // namespace tovrin::sidecar
