#include "editing/edit_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/app_state.hpp"
#include "app/json_value_description.hpp"
#include "app/log.hpp"
#include "editing/copy_texts.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/os_error.hpp"
#include "platform/shell_open.hpp"
#include "platform/utf8_text.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::editing {
namespace {

namespace fs = std::filesystem;

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

// A file the shell could start: one without execute permission is not an
// installed program, however it is named.
bool program_file_at(const fs::path& p) {
  return regular_file_at(p) && ::access(p.c_str(), X_OK) == 0;
}

// Stem and extension of a file name: the extension follows the last dot,
// and a name whose only dot leads has none.
void split_name(const std::string& name, std::string* stem, std::optional<std::string>* ext) {
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) {
    *stem = name;
    ext->reset();
    return;
  }
  *stem = name.substr(0, dot);
  *ext = name.substr(dot + 1);
}

// The longest file name the folder's file system takes.
std::size_t name_limit(const fs::path& folder) {
  const long v = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return v > 0 ? static_cast<std::size_t>(v) : 255;
}

// The stem, cut at a character boundary so that it and `tail` fit `limit`
// bytes. A tail that is too long on its own is left to fail.
std::string fitted_stem(const std::string& stem, std::size_t tail, std::size_t limit) {
  if (stem.size() + tail <= limit || tail >= limit) return stem;
  std::size_t keep = limit - tail;
  while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return stem.substr(0, keep);
}

// Hidden names of copies in progress, removed when the process exits.
struct PendingNames {
  std::mutex lock;
  std::set<std::string> names;
};
PendingNames& pending_names() {
  static auto* all = [] {
    auto* p = new PendingNames;
    std::atexit([] {
      std::lock_guard g(pending_names().lock);
      for (const auto& n : pending_names().names) ::unlink(n.c_str());
    });
    return p;
  }();
  return *all;
}

// A copy being written: an unnamed file in the edit folder (O_TMPFILE), so a
// quit or a crash midway leaves nothing; where the file system has no unnamed
// files, a hidden temporary name that the exit removes. It gets its real name
// only once it is complete.
class PendingCopy {
 public:
  explicit PendingCopy(const fs::path& folder) {
    fd_ = platform::open_unnamed_file(folder);
    if (fd_ >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const fs::path name = folder / (".edit-copy-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(counter_++) + ".partial");
      std::lock_guard g(pending_names().lock);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temp_ = name;
        pending_names().names.insert(name.native());
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_ < 0) error_ = errno;
  }
  ~PendingCopy() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) {
      std::lock_guard g(pending_names().lock);
      ::unlink(temp_.c_str());
      pending_names().names.erase(temp_.native());
    }
  }
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;

  int fd() const { return fd_; }
  int open_error() const { return error_; }

  // Links the complete copy under `target`; 0, EEXIST when taken, or the error.
  int publish(const fs::path& target) {
    if (!synced_) {
      synced_ = true;
      if (::fsync(fd_) != 0) return errno;
    }
    if (temp_.empty()) return platform::link_unnamed_file(fd_, target);
    if (::link(temp_.c_str(), target.c_str()) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // No hard links here: a rename that never replaces.
    return ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0
               ? (temp_.clear(), 0)
               : errno;
  }

 private:
  static inline std::atomic<unsigned> counter_{0};
  int fd_ = -1;
  int error_ = 0;
  bool synced_ = false;
  fs::path temp_;
};

// Space promised to edit copies being written, per file system: what each
// still has to write is its size less what its file already occupies.
class SpaceClaims {
 public:
  struct Entry {
    dev_t device;
    int fd;
    std::uintmax_t size;
  };
  std::mutex lock;
  std::map<std::uint64_t, Entry> entries;
  std::uint64_t next = 0;

  // Under the lock.
  std::uintmax_t outstanding(dev_t device) const {
    std::uintmax_t sum = 0;
    for (const auto& [id, e] : entries) {
      struct stat st {};
      if (e.device != device) continue;
      const std::uintmax_t taken =
          ::fstat(e.fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_blocks) * 512 : 0;
      sum += e.size > taken ? e.size - taken : 0;
    }
    return sum;
  }
};
SpaceClaims& space_claims() {
  static auto* claims = new SpaceClaims;  // used by copies on any thread until the exit
  return *claims;
}

// Held while a copy is written; its space is free for others again once it ends.
class SpaceClaim {
 public:
  explicit SpaceClaim(std::optional<std::uint64_t> id) : id_(id) {}
  SpaceClaim(SpaceClaim&& other) noexcept : id_(std::exchange(other.id_, std::nullopt)) {}
  SpaceClaim& operator=(SpaceClaim&& other) noexcept {
    if (this != &other) {
      release();
      id_ = std::exchange(other.id_, std::nullopt);
    }
    return *this;
  }
  ~SpaceClaim() { release(); }

 private:
  void release() {
    if (!id_) return;
    std::lock_guard g(space_claims().lock);
    space_claims().entries.erase(*id_);
    id_.reset();
  }
  std::optional<std::uint64_t> id_;
};

// Claims `size` bytes for the copy written to `fd`, when the free space less
// the other copies' outstanding bytes holds it and `reserve` more; otherwise
// nullopt with the figures in *shortfall. Unknown free space claims nothing.
std::optional<SpaceClaim> claim_space(int fd, std::uintmax_t size, std::uintmax_t reserve,
                                      const fs::path& folder, const CopyDisk& disk,
                                      SpaceShortfall* shortfall) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SpaceClaim(std::nullopt);
  auto& claims = space_claims();
  std::lock_guard g(claims.lock);
  // The others' progress first, then the free space: a write between the two
  // makes the estimate smaller, never larger.
  const std::uintmax_t others = claims.outstanding(st.st_dev);
  const auto free = disk.free_bytes ? disk.free_bytes(folder) : platform::free_bytes(folder);
  if (!free) return SpaceClaim(std::nullopt);
  const std::uintmax_t need = size + reserve;
  if (*free < others || *free - others < need) {
    *shortfall = {need, *free, others};
    return std::nullopt;
  }
  const std::uint64_t id = claims.next++;
  claims.entries[id] = {st.st_dev, fd, size};
  return SpaceClaim(id);
}

}  // namespace

EditorSystem EditorSystem::real() {
  EditorSystem s;
  s.now = [] { return std::chrono::system_clock::now(); };
  s.data_folder = [] { return app::data_dir(); };
  s.maker_search_folders = [] {
    std::vector<fs::path> out;
    if (auto local = platform::local_app_data_folder()) out.push_back(*local);
    out.emplace_back("/opt");
    out.emplace_back("/usr/local");
    return out;
  };
  s.path_variable = []() -> std::optional<std::string> {
    const char* v = std::getenv("PATH");
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  s.open_default = [](const fs::path& file, std::string* error) {
    std::error_code ec;
    auto failure = platform::shell_open_file(fs::absolute(file, ec));
    if (failure && error) *error = *failure;
    return !failure;
  };
  s.programs_folder = []() -> std::optional<fs::path> {
    std::error_code ec;
    if (fs::is_directory("/usr/bin", ec)) return fs::path("/usr/bin");
    return std::nullopt;
  };
  return s;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::optional<std::string> program_stem(const fs::path& path) {
  if (!regular_file_at(path)) return std::nullopt;
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string stem;
  std::optional<std::string> ext;
  split_name(name, &stem, &ext);
  if (stem.empty()) return std::nullopt;
  return platform::utf8_lossy(stem);
}

std::optional<fs::path> find_maker_editor(const EditorSystem& sys, const MakerEditor& editor) {
  const fs::path folder(editor.folder), program(editor.program);
  for (const auto& base : sys.maker_search_folders()) {
    for (const fs::path& candidate :
         {base / folder / program, base / "Programs" / folder / program}) {
      if (program_file_at(candidate)) return candidate;
    }
  }
  const auto path = sys.path_variable();
  if (!path) return std::nullopt;
  std::size_t start = 0;
  while (start <= path->size()) {
    auto end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    const fs::path dir(path->substr(start, end - start));
    // An empty or relative entry would name a folder under whatever the
    // working folder happens to be; such entries are passed over.
    if (dir.is_absolute() && program_file_at(dir / program)) return dir / program;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> copy_time_stamp(std::chrono::system_clock::time_point now,
                                           std::string* error) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  if (now.time_since_epoch().count() < 0) {
    if (error) *error = "second time provided was later than self";
    return std::nullopt;
  }
  return std::to_string(ms.count());
}

std::optional<fs::path> create_edit_copy(const fs::path& source, const fs::path& edit_folder,
                                         const std::string& stamp, std::string_view label,
                                         std::string* error, const CopyDisk& disk) {
  auto failed = [&](std::string text) -> std::optional<fs::path> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  // Every failure here is said in the window's language, its reason too.
  const std::string language = webview::native_language();
  auto copy_failed = [&](CopyStep step, int errnum) {
    return failed(copy_failure(language, label, step, errnum));
  };
  if (!regular_file_at(source)) {
    return failed(not_a_file(language, label, platform::path_text(source)));
  }
  std::error_code ec;
  fs::create_directories(edit_folder, ec);
  if (ec) return copy_failed(CopyStep::Folder, ec.value());

  std::string stem;
  std::optional<std::string> ext;
  split_name(source.filename().native(), &stem, &ext);
  if (!platform::is_valid_utf8(stem)) stem = "photo";
  if (ext && !platform::is_valid_utf8(*ext)) ext.reset();

  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return copy_failed(CopyStep::Copy, errno);
  PendingCopy pending(edit_folder);
  if (pending.fd() < 0) {
    ::close(in);
    return copy_failed(CopyStep::Copy, pending.open_error());
  }
  // A copy that cannot fit fails before it fills the disk that the sync
  // server writes to as well; copies under way count with what they still
  // have to write.
  std::optional<SpaceClaim> claim;
  struct stat st {};
  if (::fstat(in, &st) == 0) {
    const std::uintmax_t unit = platform::allocation_unit(edit_folder);
    const std::uintmax_t size = (static_cast<std::uintmax_t>(st.st_size) + unit - 1) / unit * unit;
    SpaceShortfall shortfall;
    claim = claim_space(pending.fd(), size, kEditCopySpaceReserve, edit_folder, disk, &shortfall);
    if (!claim) {
      ::close(in);
      return failed(space_refusal(language, label, platform::path_text(edit_folder), shortfall));
    }
  }
  int err = disk.copy_contents ? disk.copy_contents(in, pending.fd())
                               : platform::copy_file_contents(in, pending.fd());
  ::close(in);
  if (err != 0) return copy_failed(CopyStep::Copy, err);

  const std::size_t name_max = name_limit(edit_folder);
  for (unsigned long long n = 1;; ++n) {
    std::string tail = "-edit-" + stamp;
    if (n > 1) tail += "-" + std::to_string(n);
    if (ext) tail += "." + *ext;
    const fs::path target = edit_folder / (fitted_stem(stem, tail.size(), name_max) + tail);
    // The complete copy gets its name only now, and never one that is taken
    // (a file or a link): two copies in the same millisecond do not collide.
    err = pending.publish(target);
    if (err == EEXIST) continue;
    if (err != 0) return copy_failed(CopyStep::Copy, err);
    return target;
  }
}

void remove_failed_copy(std::string_view tag, std::string_view what, const fs::path& copy) {
  std::error_code ec;
  if (!fs::remove(copy, ec) || ec) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    app::log_line(tag, "could not remove failed " + std::string(what) + " " +
                           platform::path_text(copy) + ": " + platform::os_error_text(ec));
  }
}

fs::path edit_folder(const EditorSystem& sys) { return sys.data_folder() / "edited"; }

std::optional<EditorFields> read_editor_fields(const nlohmann::ordered_json& value,
                                               std::string_view record, std::string_view maker_key,
                                               std::string* reason) {
  const std::string keys[5] = {"id", "name", "target", std::string(maker_key), "isSystemDefault"};
  auto failed = [&](std::string text) -> std::optional<EditorFields> {
    if (reason) *reason = std::move(text);
    return std::nullopt;
  };
  const nlohmann::ordered_json* items[5] = {};
  if (value.is_object()) {
    for (int i = 0; i < 5; ++i) {
      auto it = value.find(keys[i]);
      if (it == value.end()) return failed("missing field `" + keys[i] + "`");
      items[i] = &*it;
    }
  } else if (value.is_array()) {
    if (value.size() != 5) {
      return failed("invalid length " + std::to_string(value.size()) + ", expected struct " +
                    std::string(record) + " with 5 elements");
    }
    for (int i = 0; i < 5; ++i) items[i] = &value[static_cast<std::size_t>(i)];
  } else {
    return failed("invalid type: " + app::describe_json_value(value) + ", expected struct " +
                  std::string(record));
  }
  EditorFields f;
  std::string* strings[3] = {&f.id, &f.name, &f.target};
  for (int i = 0; i < 3; ++i) {
    if (!items[i]->is_string()) {
      return failed("invalid type: " + app::describe_json_value(*items[i]) +
                    ", expected a string (`" + keys[i] + "`)");
    }
    *strings[i] = items[i]->get<std::string>();
  }
  bool* flags[2] = {&f.maker, &f.system_default};
  for (int i = 0; i < 2; ++i) {
    if (!items[3 + i]->is_boolean()) {
      return failed("invalid type: " + app::describe_json_value(*items[3 + i]) +
                    ", expected a boolean (`" + keys[3 + i] + "`)");
    }
    *flags[i] = items[3 + i]->get<bool>();
  }
  return f;
}

}  // namespace tovrin::editing
