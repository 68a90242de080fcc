#include "editing/editor_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::editing {

namespace fs = std::filesystem;
using app::Outcome;

namespace {

// An editor's output and error streams go to a file of its own in the app's
// cache folder, never to the shell's own or a pipe: an editor must outlive the shell,
// and a write into a pipe nobody reads any more would end it (SIGPIPE) with
// the user's unsaved work. The file is named after the editor's pid while it
// runs. It is kept small and goes when the editor ends, whichever run of the
// app started it: every start adopts the files of editors still running and
// removes those of editors that ended; every launch removes the latter too.
// A file counts as its editor's only while that pid holds it open, so a pid
// another process has since taken keeps nothing.
constexpr const char* kOutputFolder = "editor-output";

std::optional<fs::path> output_folder() {
  auto cache = platform::cache_folder();
  if (!cache) return std::nullopt;
  const auto folder = *cache / app::kIdentifier / kOutputFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  return folder;
}

// "{pid}.log" of an editor, or "starting-{shell pid}-{n}.log" of a launch
// under way: the pid whose end lets the file go.
std::optional<pid_t> owner_of(const std::string& name) {
  std::string_view rest(name);
  if (rest.size() < 5 || rest.substr(rest.size() - 4) != ".log") return std::nullopt;
  rest.remove_suffix(4);
  if (rest.rfind("starting-", 0) == 0) {
    rest.remove_prefix(9);
    rest = rest.substr(0, rest.find('-'));
  }
  if (rest.empty() || rest.size() > 9 ||
      rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(rest)));
}

// Whether `pid` has `file` open: the proof that the file is that process's
// output, and not the name of an ended one whose pid another process has now.
// A process whose open files cannot be read (one made undumpable) counts as
// holding it: its file is kept small rather than left to grow unlinked.
bool holds_open(pid_t pid, const fs::path& file) {
  struct stat wanted {};
  if (::stat(file.c_str(), &wanted) != 0) return false;
  std::error_code ec;
  fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return true;
  // Never a throwing step: the process may end while its list is read.
  for (; !ec && fds != fs::directory_iterator(); fds.increment(ec)) {
    struct stat st {};
    if (::stat(fds->path().c_str(), &st) == 0 && st.st_dev == wanted.st_dev &&
        st.st_ino == wanted.st_ino) {
      return true;
    }
  }
  return false;
}

// A file is in use while the process it is named after runs and holds it.
bool in_use(pid_t pid, const fs::path& file) {
  return platform::process_alive(pid) && holds_open(pid, file);
}

// Empties the file once it holds more than `cap`: the editor writes with
// O_APPEND, so its next line lands at the new end and no hole is left.
void trim_output(int fd, std::uintmax_t cap) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= cap) return;
  if (::ftruncate(fd, 0) != 0) return;
  static constexpr char kNote[] = "[earlier output removed: the file is kept small]\n";
  [[maybe_unused]] auto n = ::write(fd, kNote, sizeof kNote - 1);
}

// The output files of running editors, those this run started and those it
// adopted, watched by one thread: each is kept under its bound and removed
// once its editor has ended. Nobody waits for an editor: what the user
// started outlives the app, and the shell never signals it.
class OutputKeeper {
 public:
  struct Kept {
    std::function<bool()> ended;  // reaps the editor when it is the app's child
    int fd = -1;                  // the editor's file, or -1; the keeper's to close
    fs::path path;
    OutputBound bound;
  };

  static OutputKeeper& instance() {
    static auto* keeper = new OutputKeeper;  // lives as long as the process
    return *keeper;
  }

  bool keeps(const fs::path& path) {
    std::lock_guard g(lock_);
    return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; });
  }

  // False when no thread could be started for it: the fd stays the caller's.
  bool keep(Kept kept) {
    std::lock_guard g(lock_);
    kept_.push_back(std::move(kept));
    if (running_) return true;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      kept_.pop_back();
      return false;
    }
    running_ = true;
    return true;
  }

 private:
  void run() {
    std::unique_lock g(lock_);
    while (!kept_.empty()) {
      auto every = kept_.front().bound.check_every;
      for (const auto& k : kept_) every = std::min(every, k.bound.check_every);
      g.unlock();
      std::this_thread::sleep_for(every);  // one look per period
      g.lock();
      for (auto it = kept_.begin(); it != kept_.end();) {
        if (!it->ended()) {
          if (it->fd >= 0) trim_output(it->fd, it->bound.cap);
          ++it;
          continue;
        }
        if (it->fd >= 0) {
          ::close(it->fd);
          std::error_code ec;
          fs::remove(it->path, ec);
        }
        it = kept_.erase(it);
      }
    }
    running_ = false;
  }

  std::mutex lock_;
  std::list<Kept> kept_;
  bool running_ = false;
};

// The files of ended editors and launches go. With `adopt`, the file of a
// running editor that an earlier run started is kept from now on.
void clear_ended_outputs(const fs::path& folder, const std::optional<OutputBound>& adopt) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    const auto pid = owner_of(name);
    if (!pid) continue;
    if (!in_use(*pid, entry.path())) {
      fs::remove(entry.path(), ec);
      continue;
    }
    if (!adopt || name.rfind("starting-", 0) == 0 || OutputKeeper::instance().keeps(entry.path())) {
      continue;
    }
    const int fd = ::open(entry.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const pid_t editor = *pid;
    const fs::path path = entry.path();
    if (!OutputKeeper::instance().keep(
            {[editor, path] { return !in_use(editor, path); }, fd, path, *adopt})) {
      ::close(fd);
    }
  }
}

struct OutputFile {
  fs::path path;
  int write_fd = -1;  // the editor's stdout and stderr
  int read_fd = -1;   // for the early-exit check
};

std::optional<OutputFile> open_output_file() {
  static std::atomic<unsigned> next{0};
  auto folder = output_folder();
  if (!folder) return std::nullopt;
  clear_ended_outputs(*folder, std::nullopt);
  OutputFile out;
  out.path = *folder / ("starting-" + std::to_string(::getpid()) + "-" +
                        std::to_string(next.fetch_add(1)) + ".log");
  out.write_fd = ::open(out.path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out.write_fd < 0) return std::nullopt;
  out.read_fd = ::open(out.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (out.read_fd < 0) {
    ::close(out.write_fd);
    std::error_code ec;
    fs::remove(out.path, ec);
    return std::nullopt;
  }
  return out;
}

// The first 4 KiB the editor wrote.
std::string first_output(int fd) {
  std::string kept(4096, '\0');
  std::size_t got = 0;
  while (got < kept.size()) {
    const ssize_t n = ::pread(fd, kept.data() + got, kept.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  kept.resize(got);
  return kept;
}

// One line: white space runs become one space, at most 300 bytes.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : platform::utf8_lossy(text)) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > 300) {
    std::size_t cut = 300;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = out.substr(0, cut) + "…";
  }
  return out;
}

}  // namespace

void adopt_editor_outputs(const OutputBound& bound) {
  if (auto folder = output_folder()) clear_ended_outputs(*folder, bound);
}

std::optional<std::string> launch_editor(const fs::path& program, const fs::path& copy,
                                         std::chrono::milliseconds early_exit_wait,
                                         const OutputBound& bound) {
  platform::SpawnOptions opts;
  std::error_code ec;
  // An absolute path: a bare name must not turn into a PATH search for
  // another program than the one that was inspected.
  opts.program = fs::absolute(program, ec);
  if (ec) opts.program = program;
  opts.args = {copy.string()};
  opts.stdin_mode = platform::Stdio::Null;
  opts.new_session = true;
  // Without a file of its own the editor's messages go nowhere, as for a
  // program the desktop starts; the check then sees only its status.
  opts.stdout_mode = platform::Stdio::Null;
  opts.stderr_mode = platform::Stdio::Null;
  auto output = open_output_file();
  if (output) {
    opts.stdout_fd = output->write_fd;
    opts.stderr_fd = output->write_fd;
  }
  auto spawned = platform::spawn(opts);
  std::error_code ec2;
  if (!spawned.child) {
    if (output) {
      ::close(output->write_fd);
      ::close(output->read_fd);
      fs::remove(output->path, ec2);
    }
    return spawned.error;
  }
  if (output) {
    auto named = output->path.parent_path() / (std::to_string(spawned.child->pid()) + ".log");
    fs::rename(output->path, named, ec2);
    if (!ec2) output->path = std::move(named);
  }
  // An editor that cannot start its window (no display, a bad file) ends at
  // once with an error; one still running after the wait has opened.
  const auto status = spawned.child->wait_for(early_exit_wait);
  std::string printed;
  if (output) {
    if (status) {
      printed = one_line(first_output(output->read_fd));
      fs::remove(output->path, ec2);  // the editor has ended
      ::close(output->write_fd);
      output->write_fd = -1;
    }
    ::close(output->read_fd);
  }
  if (status && !status->success()) {
    std::string text =
        status->code     ? "the editor exited with status " + std::to_string(*status->code)
        : status->signal ? "the editor was ended by signal " + std::to_string(*status->signal)
                         : std::string("the editor ended at once");
    if (!printed.empty()) text += ": " + printed;
    return text;
  }
  if (status) return std::nullopt;  // handed the file on and ended: opened
  // The keeper also reaps it, so no zombie stays.
  auto child = std::make_shared<platform::Child>(std::move(*spawned.child));
  const int fd = output ? output->write_fd : -1;
  const fs::path path = output ? output->path : fs::path();
  if (!OutputKeeper::instance().keep(
          {[child] { return child->try_wait().has_value(); }, fd, path, bound})) {
    // The editor runs all the same, unwatched: its file is not kept small.
    if (fd >= 0) ::close(fd);
  }
  return std::nullopt;
}

namespace {

// status and copyPath, then editorName when there is one.
Outcome edit_answer(const char* status, const std::optional<fs::path>& copy,
                    const std::optional<std::string>& editor_name) {
  nlohmann::ordered_json answer = {
      {"status", status},
      {"copyPath", copy ? nlohmann::ordered_json(platform::path_text(*copy)) : nullptr}};
  if (editor_name) answer["editorName"] = *editor_name;
  return Outcome::success(std::move(answer));
}

// How one edit names its copy in failures.
struct CopyTexts {
  std::string_view who;      // "{who} editing requires one {noun}"
  std::string name_failure;  // before the clock's error
  std::string_view label;    // names the copy in create_edit_copy's texts
  std::string_view log_tag;  // a failed removal is logged with these two
  std::string_view log_what;
};

// nullopt when the editor opened the copy, else the failure text.
using OpenCopy = std::function<std::optional<std::string>(const fs::path& copy)>;

// Makes the copy and hands it to `open`; a copy that did not open is removed again.
std::optional<fs::path> open_a_copy(const EditorSystem& sys, std::uint64_t file_id,
                                    const EditedMedia& media, const CopyTexts& texts,
                                    const OpenCopy& open, std::string* error) {
  auto file = resolve_media_file(sys, file_id, media, texts.who, error);
  if (!file) return std::nullopt;
  auto stamp = copy_time_stamp(sys.now(), error);
  if (!stamp) {
    *error = texts.name_failure + *error;
    return std::nullopt;
  }
  auto copy = create_edit_copy(file->path, edit_folder(sys), *stamp, texts.label, error);
  if (!copy) return std::nullopt;
  if (auto failure = open(*copy)) {
    remove_failed_copy(texts.log_tag, texts.log_what, *copy);
    *error = std::move(*failure);
    return std::nullopt;
  }
  return copy;
}

std::string open_failure(std::string_view editor_name, const std::string& why) {
  return "Could not open the edit copy in " + std::string(editor_name) + ": " + why;
}

}  // namespace

std::optional<NativePreviewFileResponse> resolve_media_file(const EditorSystem& sys,
                                                            std::uint64_t file_id,
                                                            const EditedMedia& media,
                                                            std::string_view who,
                                                            std::string* error) {
  ResolverOptions o = sys.resolver;
  if (!o.data_folder) o.data_folder = sys.data_folder();
  auto file = resolve_native_file(media.resolver_kind, file_id, error, o);
  if (!file) return std::nullopt;
  if (file->mime_type.rfind(media.mime_prefix, 0) != 0) {
    *error = std::string(who) + " editing requires one " + std::string(media.noun);
    return std::nullopt;
  }
  return file;
}

std::optional<EditorFields> inspect_program(const fs::path& path) {
  auto stem = program_stem(path);
  if (!stem) return std::nullopt;
  EditorFields f;
  f.name = *stem;
  f.target = platform::path_text(path);
  f.id = "app:" + f.target;
  return f;
}

Outcome open_in_chosen_editor(const EditorSystem& sys, std::uint64_t file_id,
                              const EditedMedia& media, const ChosenEditor& editor) {
  auto same = [&](const std::optional<EditorFields>& found) {
    return found && found->id == editor.id && found->name == editor.name;
  };
  if (!editor.desktop_default && !same(inspect_program(editor.target))) {
    return edit_answer("unavailable", std::nullopt, editor.name);
  }
  const std::string noun(media.noun);
  const CopyTexts texts{media.title, "Could not create " + noun + " edit copy name: ", media.noun,
                        media.log_tag, "edit copy"};
  auto open = [&](const fs::path& copy) -> std::optional<std::string> {
    if (editor.desktop_default) {
      std::string why;
      if (sys.open_default(copy, &why)) return std::nullopt;
      return "Could not open the edit copy in the default " + noun + " app: " + why;
    }
    auto now = inspect_program(editor.target);
    if (!now) return "The selected " + noun + " editor is not available";
    if (!same(now)) return "The selected " + noun + " editor changed. Select it again";
    if (auto start = launch_editor(editor.target, copy, sys.editor_start_wait)) {
      return open_failure(editor.name, *start);
    }
    return std::nullopt;
  };
  std::string error;
  auto copy = open_a_copy(sys, file_id, media, texts, open, &error);
  if (!copy) return Outcome::failure(error);
  return edit_answer("opened", copy, editor.name);
}

Outcome open_in_maker_editor(const EditorSystem& sys, std::uint64_t file_id,
                             const EditedMedia& media, const MakerEditor& maker,
                             const std::optional<std::string>& answer_name) {
  auto exe = find_maker_editor(sys, maker);
  if (!exe) return edit_answer("notInstalled", std::nullopt, answer_name);
  const CopyTexts texts{
      maker.folder, "Could not create " + std::string(maker.folder) + " copy name: ", maker.folder,
      maker.log_tag, maker.failed_copy};
  auto open = [&](const fs::path& copy) -> std::optional<std::string> {
    if (auto start = launch_editor(*exe, copy, sys.editor_start_wait)) {
      return open_failure(maker.folder, *start);
    }
    return std::nullopt;
  };
  std::string error;
  auto copy = open_a_copy(sys, file_id, media, texts, open, &error);
  if (!copy) return Outcome::failure(error);
  return edit_answer("opened", copy, answer_name);
}

}  // namespace tovrin::editing
