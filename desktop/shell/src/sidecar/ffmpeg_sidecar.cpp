#include "sidecar/ffmpeg_sidecar.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include "app/server_files.hpp"
#include "app/app_state.hpp"
#include "app/log.hpp"
#include "platform/file_copy.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"
#include "sidecar/program_probe.hpp"
#include "sidecar/startup_steps.hpp"

namespace tovrin::sidecar {
namespace {

namespace fs = std::filesystem;


// Whole file as UTF-8 text; nullopt when it cannot be read as such.
std::optional<std::string> read_text(const fs::path& path) { return app::read_text_file(path).text; }

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A file whose size cannot be read is no usable program either.
bool is_stub(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec || size < kStubLimit;
}

std::vector<std::string> required_libraries(const fs::path& library_folder) {
  std::vector<std::string> names;
  if (auto list = read_text(library_folder / kLibraryList)) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      const auto line = app::trim_whitespace(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.empty() || line.front() == '#') continue;
      names.emplace_back(line);
    }
    return names;
  }
  std::error_code ec;
  fs::directory_iterator it(library_folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (is_shared_library_name(name)) names.push_back(name);
  }
  return names;
}

bool libraries_complete(const fs::path& library_folder, const fs::path& bin) {
  const auto names = required_libraries(library_folder);
  if (names.empty()) return false;
  for (const auto& n : names) {
    if (!entry_exists(bin / n)) return false;
  }
  return true;
}

bool installed_is_current(const fs::path& ffmpeg, const std::string& version,
                          std::chrono::milliseconds limit) {
  ProbeSpec spec;
  spec.program = ffmpeg.string();
  spec.args = {"-version"};
  spec.limit = limit;
  spec.collect_wait = limit;
  const ProbeOutcome r = run_probe(spec);
  if (r.kind != ProbeOutcome::Kind::Ended) return false;  // not started or hung
  const std::string line = first_probe_line(platform::utf8_lossy(r.out.value_or("")),
                                            platform::utf8_lossy(r.err.value_or("")));
  return probe_line_matches(line, version);
}

}  // namespace

bool is_shared_library_name(std::string_view name) {
  if (name.size() > 3 && name.substr(name.size() - 3) == ".so") return true;
  const auto so = name.find(".so.");
  return so != std::string_view::npos && so > 0;
}

std::string first_probe_line(const std::string& out, const std::string& err) {
  const std::string joined = out + err;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const auto line = app::trim_whitespace(rest.substr(0, nl));
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  return {};
}

bool probe_line_matches(std::string_view line, std::string_view version) {
  return line.find("ffmpeg version") != std::string_view::npos &&
         line.find(version) != std::string_view::npos;
}

SidecarOptions SidecarOptions::real() {
  SidecarOptions o;
  o.data_folder = app::data_dir();
  o.resource_dir = app::resource_dir();
  o.log = [](const std::string& line) { app::log_line(kFfmpegTag, line); };
  return o;
}

bool install_ffmpeg_sidecar(const SidecarOptions& o, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  const fs::path bin = o.data_folder / "bin";
  if (!o.resource_dir)
    return fail("resource_dir() failed: the resource folder cannot be determined");
  const fs::path source = *o.resource_dir / "resources" / "bin";
  const fs::path library_folder = source / kLibraryFolder;
  const auto version_text = read_text(source / kVersionFile);
  const std::string version =
      version_text ? std::string(app::trim_whitespace(*version_text)) : std::string(kDefaultSourceVersion);

  std::error_code ec;
  fs::create_directories(bin, ec);
  if (ec) return fail("create BIN_DIR failed: " + platform::os_error_text(ec));

  // Any entry of that name, even a dangling link, switches the install off.
  if (fs::symlink_status(bin / kOwnFfmpegMarker, ec).type() != fs::file_type::not_found && !ec) {
    o.log(std::string(kOwnFfmpegMarker) + " found in " + platform::path_text(bin) +
          "; using the user's own FFmpeg, no install");
    return true;
  }

  const fs::path ffmpeg = bin / "ffmpeg", ffprobe = bin / "ffprobe";
  if (!entry_exists(ffmpeg) || !entry_exists(ffprobe)) {
    // copy without a decision line
  } else if (is_stub(ffmpeg) || is_stub(ffprobe)) {
    o.log("Installed binaries look like Git LFS stubs — replacing sidecar");
  } else if (!libraries_complete(library_folder, bin)) {
    o.log("Windows DLLs incomplete — re-copying sidecar");
    o.log("Version mismatch or incomplete install — replacing sidecar");
  } else if (installed_is_current(ffmpeg, version, o.probe_limit)) {
    o.log("Sidecar v" + version + " already installed, skipping copy");
    return true;
  } else {
    o.log("Version mismatch or incomplete install — replacing sidecar");
  }

  const fs::path source_ffmpeg = source / (std::string("ffmpeg-") + kTargetTriple);
  const fs::path source_ffprobe = source / (std::string("ffprobe-") + kTargetTriple);
  for (const auto& [short_name, program] :
       {std::pair{"ffmpeg", source_ffmpeg}, std::pair{"ffprobe", source_ffprobe}}) {
    if (!entry_exists(program)) {
      return fail("ffmpeg/ffprobe source binaries missing from bundle at " +
                  platform::path_text(source) + " — was `git lfs pull` run?");
    }
    const auto size = fs::file_size(program, ec);
    if (ec || size < kStubLimit) {
      return fail(std::string("Bundled ") + short_name + " at " + platform::path_text(program) +
                  " is only " + std::to_string(ec ? 0 : size) +
                  "B — this is a Git LFS stub, not a real binary. Run `git lfs pull` and rebuild.");
    }
  }
  if (auto e = platform::copy_file_replacing(source_ffmpeg, ffmpeg); !e.empty()) {
    return fail("copy ffmpeg failed: " + e);
  }
  if (auto e = platform::copy_file_replacing(source_ffprobe, ffprobe); !e.empty()) {
    return fail("copy ffprobe failed: " + e);
  }
  if (!entry_exists(library_folder)) {
    return fail("Windows DLL directory missing: " + platform::path_text(library_folder));
  }
  fs::directory_iterator it(library_folder, ec);
  if (ec) return fail("read DLL dir failed: " + platform::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("DLL dir entry error: " + platform::os_error_text(ec));
    const std::string name = it->path().filename().native();
    if (!is_shared_library_name(name)) continue;
    if (auto e = platform::copy_file_replacing(it->path(), bin / name); !e.empty()) {
      return fail("copy DLL " + platform::path_text(it->path()) + " failed: " + e);
    }
  }
  if (ec) return fail("DLL dir entry error: " + platform::os_error_text(ec));
  o.log("Installed sidecar v" + version + " to " + platform::path_text(bin));
  return true;
}

// Start-up's entry point.

bool install_ffmpeg_sidecar(std::string* error) {
  return install_ffmpeg_sidecar(SidecarOptions::real(), error);
}

}  // namespace tovrin::sidecar
