#include "sidecar/ffmpeg_sidecar.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <vector>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "app/server_files.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/size_text.hpp"
#include "platform/utf8_text.hpp"
#include "sidecar/program_probe.hpp"

namespace tovrin::sidecar {
namespace {

namespace fs = std::filesystem;

// Whole file as UTF-8 text; nullopt when it cannot be read as such.
std::optional<std::string> read_text(const fs::path& path) {
  return app::read_text_file(path).text;
}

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

// Runs the installed `program` with -version: it names itself and the version.
bool probe_current(const SidecarOptions& o, const fs::path& program, const std::string& short_name,
                   const std::string& version) {
  ProbeSpec spec;
  spec.program = program.string();
  spec.args = {"-version"};
  spec.limit = o.probe_limit;
  spec.collect_wait = o.probe_limit;
  const ProbeOutcome r = run_probe(spec);
  if (r.kind != ProbeOutcome::Kind::Ended) return false;  // not started, or hung
  const std::string line = first_probe_line(platform::utf8_lossy(r.out.value_or("")),
                                            platform::utf8_lossy(r.err.value_or("")));
  return probe_line_matches(line, short_name, version);
}

// Which of the two programs answered with the version. Both are probed at once:
// each loads a couple of hundred libraries, and the server's start waits for them.
struct ProbeAnswers {
  bool ffmpeg = false;
  bool ffprobe = false;
};

ProbeAnswers probe_both(const SidecarOptions& o, const fs::path& ffmpeg, const fs::path& ffprobe,
                        const std::string& version) {
  std::future<bool> other;
  try {
    other = std::async(std::launch::async,
                       [&] { return probe_current(o, ffprobe, "ffprobe", version); });
  } catch (const std::system_error&) {
    // no thread to spare: one after the other
  }
  ProbeAnswers a;
  a.ffmpeg = probe_current(o, ffmpeg, "ffmpeg", version);
  a.ffprobe = other.valid() ? other.get() : probe_current(o, ffprobe, "ffprobe", version);
  return a;
}

struct ManifestEntry {
  std::string hash;
  std::uintmax_t size = 0;
  std::string name;
};

// The entries of a bundle manifest; lines that are not "<hash> <size> <plain name>" are skipped.
std::vector<ManifestEntry> manifest_entries(std::string_view text) {
  std::vector<ManifestEntry> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hash, size, name, extra;
    if (!(fields >> hash >> size >> name) || (fields >> extra)) continue;
    if (name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    if (size.empty() || size.size() > 19 ||
        size.find_first_not_of("0123456789") != std::string::npos)
      continue;
    out.push_back({hash, std::stoull(size), name});
  }
  return out;
}

// What a check of the installed files against the bundle's manifest found.
struct ManifestCheck {
  std::set<std::string> intact;
  // Libraries that had to be hashed, with their status-change time before it.
  std::vector<std::pair<fs::path, std::optional<std::chrono::nanoseconds>>> hashed_libraries;
};

// When the installed manifest was written, if its time can be trusted: not
// for another manifest (a new bundle, or an install that did not finish), nor
// for one dated after now (the clock was set back since), which would vouch
// for every change up to its date.
std::optional<std::chrono::nanoseconds> trusted_manifest_time(const SidecarOptions& o,
                                                              bool same_manifest,
                                                              const fs::path& bin) {
  if (!same_manifest) return std::nullopt;
  const auto written = platform::status_change_time(bin / kBundleManifest);
  const auto now = o.now ? o.now() : std::chrono::system_clock::now();
  if (!written || *written > now.time_since_epoch()) return std::nullopt;
  return written;
}

// The files of the bundle's manifest whose installed copy is intact: a file,
// not a link to one, of the right size and, for the two programs always, for
// a library whenever there is a reason to doubt it, the manifest's SHA-256. A
// library is doubted when there is no `manifest_time` to trust or any
// installed size differs, or when it changed no earlier than the installed
// manifest was written (the install writes that last). A missing file casts
// no doubt on the others.
ManifestCheck check_installed(const SidecarOptions& o, const std::vector<ManifestEntry>& entries,
                              std::optional<std::chrono::nanoseconds> manifest_time,
                              const fs::path& bin) {
  bool doubt_all = !manifest_time;
  for (const auto& e : entries) {
    std::error_code ec;
    const auto size = fs::file_size(bin / e.name, ec);
    if (ec ? ec != std::errc::no_such_file_or_directory : size != e.size) doubt_all = true;
  }
  ManifestCheck check;
  for (const auto& e : entries) {
    const fs::path installed = bin / e.name;
    // What a link points to can change under it without any write here.
    if (platform::is_symbolic_link(installed)) continue;
    std::error_code ec;
    if (fs::file_size(installed, ec) != e.size || ec) continue;
    // Not earlier: time stamps are as coarse as the kernel's tick.
    const auto changed = platform::status_change_time(installed);
    const bool program = e.name == "ffmpeg" || e.name == "ffprobe";
    if (doubt_all || program || !changed || *changed >= *manifest_time) {
      const auto hash = o.sha256 ? o.sha256(installed) : platform::sha256_of_file(installed);
      if (hash != e.hash) continue;
      if (!program) check.hashed_libraries.emplace_back(installed, changed);
    }
    check.intact.insert(e.name);
  }
  return check;
}

// After a check that had to hash libraries found the install current: its
// manifest is written anew, so the next start hashes only what changes after
// now. A library that changed while it was hashed takes the record back.
void record_check(const fs::path& source, const fs::path& bin, const ManifestCheck& check) {
  if (check.hashed_libraries.empty()) return;
  if (!platform::copy_file_replacing(source / kBundleManifest, bin / kBundleManifest).empty())
    return;  // the next start checks in full again
  for (const auto& [file, before] : check.hashed_libraries) {
    if (platform::status_change_time(file) != before) {
      std::error_code ignored;
      fs::remove(bin / kBundleManifest, ignored);
      return;
    }
  }
}

std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// The most the copy occupies at any moment: each file is written beside the
// one it replaces before it takes its place. Sizes count in whole blocks.
std::uintmax_t space_needed(const std::vector<std::pair<fs::path, fs::path>>& copies,
                            std::uintmax_t block) {
  auto blocks = [block](std::uintmax_t n) { return (n + block - 1) / block * block; };
  std::intmax_t now = 0, peak = 0;
  for (const auto& [from, to] : copies) {
    const auto incoming = static_cast<std::intmax_t>(blocks(size_or_zero(from)));
    peak = std::max(peak, now + incoming);
    now += incoming - static_cast<std::intmax_t>(blocks(size_or_zero(to)));
  }
  return static_cast<std::uintmax_t>(peak);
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

bool probe_line_matches(std::string_view line, std::string_view program, std::string_view version) {
  return line.find(std::string(program) + " version") != std::string_view::npos &&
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
  const std::string version = version_text ? std::string(app::trim_whitespace(*version_text))
                                           : std::string(kDefaultSourceVersion);
  // A bundle without one is judged by the version line alone.
  const auto bundle_manifest = read_text(source / kBundleManifest);

  std::error_code ec;
  fs::create_directories(bin, ec);
  if (ec) return fail("create BIN_DIR failed: " + platform::os_error_text(ec));

  // Any entry of that name, even a dangling link, switches the install off.
  if (fs::symlink_status(bin / kOwnFfmpegMarker, ec).type() != fs::file_type::not_found && !ec) {
    o.log(std::string(kOwnFfmpegMarker) + " found in " + platform::path_text(bin) +
          "; using the user's own FFmpeg, no install");
    return true;
  }

  // Programs can never run from there: copying hundreds of megabytes into it
  // would only fill the disk. The server then takes the bundle in the
  // resource folder, as after a failed install.
  if (o.no_exec ? o.no_exec(bin) : platform::mounted_noexec(bin)) {
    o.log("The sidecar folder " + platform::path_text(bin) +
          " is mounted noexec, so programs cannot run from it; not installing the sidecar there "
          "(the bundle in " +
          platform::path_text(source) + " is used)");
    return true;
  }

  const fs::path ffmpeg = bin / "ffmpeg", ffprobe = bin / "ffprobe";
  std::optional<std::vector<ManifestEntry>> entries;
  if (bundle_manifest) entries = manifest_entries(*bundle_manifest);
  const fs::path installed_manifest = bin / kBundleManifest;
  const bool same_manifest = bundle_manifest && !platform::is_symbolic_link(installed_manifest) &&
                             read_text(installed_manifest) == bundle_manifest;
  // Installed files found intact against the bundle's manifest: not copied again.
  std::optional<ManifestCheck> check;
  if (!entry_exists(ffmpeg) || !entry_exists(ffprobe)) {
    // copy without a decision line
  } else if (is_stub(ffmpeg) || is_stub(ffprobe)) {
    o.log("Installed binaries look like Git LFS stubs — replacing sidecar");
  } else if (!libraries_complete(library_folder, bin)) {
    o.log("Windows DLLs incomplete — re-copying sidecar");
    o.log("Version mismatch or incomplete install — replacing sidecar");
  } else {
    bool current = true;
    const auto manifest_time = trusted_manifest_time(o, same_manifest, bin);
    if (entries) {
      // A library patched in the bundle changes it, whatever ffmpeg's version says.
      check = check_installed(o, *entries, manifest_time, bin);
      current = same_manifest && check->intact.size() == entries->size();
    }
    const bool files_current = current;
    if (current) {
      const ProbeAnswers answers = probe_both(o, ffmpeg, ffprobe, version);
      current = answers.ffmpeg && answers.ffprobe;
    }
    if (current) {
      if (check) record_check(source, bin, *check);
      o.log("Sidecar v" + version + " already installed, skipping copy");
      return true;
    }
    o.log("Version mismatch or incomplete install — replacing sidecar");
    // The copy does not run although its times vouch for it: a library damaged
    // before the manifest's date. No time is trusted then; every file is hashed.
    if (entries && files_current && manifest_time) {
      check = check_installed(o, *entries, std::nullopt, bin);
    }
  }
  // Whatever led to the copy, only what is missing or differs is written.
  if (entries && !check) {
    check = check_installed(o, *entries, trusted_manifest_time(o, same_manifest, bin), bin);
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
  // Everything to copy is known before the first byte is written, so a
  // failure to list it, or too little space for it, leaves no half install.
  if (!entry_exists(library_folder)) {
    return fail("Windows DLL directory missing: " + platform::path_text(library_folder));
  }
  std::vector<std::pair<fs::path, fs::path>> copies = {{source_ffmpeg, ffmpeg},
                                                       {source_ffprobe, ffprobe}};
  fs::directory_iterator it(library_folder, ec);
  if (ec) return fail("read DLL dir failed: " + platform::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("DLL dir entry error: " + platform::os_error_text(ec));
    const std::string name = it->path().filename().native();
    if (is_shared_library_name(name)) copies.emplace_back(it->path(), bin / name);
  }
  if (ec) return fail("DLL dir entry error: " + platform::os_error_text(ec));
  if (check) {
    std::erase_if(copies, [&](const auto& c) {
      return check->intact.count(c.second.filename().native()) != 0;
    });
  }
  // Written last: only a complete install carries it.
  if (bundle_manifest) copies.emplace_back(source / kBundleManifest, bin / kBundleManifest);

  // What is there may be an older copy: without its programs the server
  // takes the bundle in the resource folder instead.
  auto remove_install = [&](const std::vector<fs::path>& written) {
    std::error_code ignored;
    for (const auto& p : written) fs::remove(p, ignored);
    for (const auto& p : {ffmpeg, ffprobe, bin / kBundleManifest}) fs::remove(p, ignored);
  };
  // An interrupted copy must never pass as current.
  fs::remove(bin / kBundleManifest, ec);
  const std::uintmax_t need = space_needed(copies, platform::allocation_unit(bin)) + (1u << 20);
  const auto free = o.free_space ? o.free_space(bin) : platform::free_bytes(bin);
  if (free && *free < need) {
    remove_install({});
    return fail("not enough free space in " + platform::path_text(bin) +
                " for the sidecar: " + platform::disk_size_text(need, platform::Rounding::Up) +
                " needed, " + platform::disk_size_text(*free, platform::Rounding::Down) + " free");
  }
  std::vector<fs::path> written;
  for (const auto& [from, to] : copies) {
    // Between files, so each file is whole; the manifest, the last and
    // smallest, completes the install. Without it the next start takes the
    // folder as unfinished and copies only what is still missing.
    if (o.stop && to != installed_manifest && o.stop()) {
      return fail("the copy was stopped for the quit after " + std::to_string(written.size()) +
                  " of " + std::to_string(copies.size()) + " files; the next start completes it");
    }
    if (auto e = platform::copy_file_replacing(from, to); !e.empty()) {
      remove_install(written);
      if (to == ffmpeg) return fail("copy ffmpeg failed: " + e);
      if (to == ffprobe) return fail("copy ffprobe failed: " + e);
      if (to == bin / kBundleManifest)
        return fail("copy " + std::string(kBundleManifest) + " failed: " + e);
      return fail("copy DLL " + platform::path_text(from) + " failed: " + e);
    }
    written.push_back(to);
  }
  // Only a copy that runs is installed; one that does not (a program or a
  // library this system cannot load) is reported, and the next start checks
  // every file of it again.
  const ProbeAnswers answers = probe_both(o, ffmpeg, ffprobe, version);
  for (const auto& [short_name, answered] :
       {std::pair{"ffmpeg", answers.ffmpeg}, std::pair{"ffprobe", answers.ffprobe}}) {
    if (!answered) {
      return fail("the sidecar copied to " + platform::path_text(bin) +
                  " does not run: " + short_name + " -version did not name version " + version);
    }
  }
  o.log("Installed sidecar v" + version + " to " + platform::path_text(bin));
  return true;
}

// Start-up's entry point.

bool install_ffmpeg_sidecar(std::string* error) {
  return install_ffmpeg_sidecar(SidecarOptions::real(), error);
}

}  // namespace tovrin::sidecar
