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
#include "editing/copy_texts.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/utf8_text.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::editing {

namespace fs = std::filesystem;
using app::Outcome;

namespace {

// An editor's output and error streams go to a file of its own in the app's
// cache folder, never to the shell's own or a pipe: an editor must outlive the shell,
// and a write into a pipe nobody reads any more would end it (SIGPIPE) with
// the user's unsaved work. The file is named after the editor's pid. It is
// kept small while any process holds it open, and goes once none does,
// whichever run of the app started it: every start adopts the files still
// held and removes the others; every launch removes the latter too. Any
// process, not only the editor: a launcher (xdg-open, a script) may hand the
// copy to a program it starts and end, leaving that program writing into the
// file. A pid another process has since taken keeps nothing, as that
// process does not hold the file.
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

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

std::optional<FileId> file_id(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Whether `pid` has the file open. With `unreadable_holds`, a process whose
// open files cannot be read (one made undumpable) counts as holding it: the
// file of the editor it is named after is kept small rather than left to
// grow unlinked.
bool holds_open(pid_t pid, const FileId& file, bool unreadable_holds) {
  std::error_code ec;
  fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return unreadable_holds;
  }
  // Never a throwing step: the process may end while its list is read.
  for (; !ec && fds != fs::directory_iterator(); fds.increment(ec)) {
    struct stat st {};
    if (::stat(fds->path().c_str(), &st) == 0 && st.st_dev == file.dev && st.st_ino == file.ino) {
      return true;
    }
  }
  return false;
}

// Whether any process holds the output file: the one it is named after, the
// one last seen holding it (`seen`, updated), or any other but this one. The
// named and the last holder are looked at first, so a program that keeps
// writing costs one look at its own files, not at every process's.
bool held(const fs::path& file, pid_t named, pid_t& seen) {
  const auto id = file_id(file);
  if (!id) return false;
  if (platform::process_alive(named) && holds_open(named, *id, true)) {
    seen = named;
    return true;
  }
  if (seen > 0 && seen != named && platform::process_alive(seen) && holds_open(seen, *id, false)) {
    return true;
  }
  seen = 0;
  for (pid_t pid : platform::running_processes()) {  // this process left out
    if (pid != named && holds_open(pid, *id, false)) {
      seen = pid;
      return true;
    }
  }
  return false;
}

// Empties the file once it holds more than `cap`: the editor writes with
// O_APPEND, so its next line lands at the new end and no hole is left. The
// file is opened only for that, so the app itself never counts as holding it.
void trim_output(const fs::path& file, std::uintmax_t cap) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= cap) return;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (::ftruncate(fd, 0) == 0) {
    static constexpr char kNote[] = "[earlier output removed: the file is kept small]\n";
    [[maybe_unused]] auto n = ::write(fd, kNote, sizeof kNote - 1);
  }
  ::close(fd);
}

// The output files still held, of editors this run started and of those it
// adopted, watched by one thread: each is kept under its bound while any
// process holds it and removed once none does; this run's editors are
// reaped when they end. Nobody waits for an editor: what the user started
// outlives the app, and the shell never signals it.
class OutputKeeper {
 public:
  struct Kept {
    std::function<bool()> reaped;  // the editor, when it is the app's child: reaps it once ended
    fs::path path;                 // its output file, or empty
    pid_t named = 0;               // the pid the file is named after
    pid_t seen = 0;                // the process last seen holding it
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

  // False when no thread could be started for it.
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
        const bool reaped = !it->reaped || it->reaped();
        if (!it->path.empty()) {
          if (held(it->path, it->named, it->seen)) {
            trim_output(it->path, it->bound.cap);
          } else {
            std::error_code ec;
            fs::remove(it->path, ec);
            it->path.clear();
          }
        }
        it = reaped && it->path.empty() ? kept_.erase(it) : std::next(it);
      }
    }
    running_ = false;
  }

  std::mutex lock_;
  std::list<Kept> kept_;
  bool running_ = false;
};

// The files no process holds go, of ended editors and of launches that did
// not finish. With `adopt`, a file an earlier run left that is still held
// is kept from now on, as for an editor this run starts.
void clear_ended_outputs(const fs::path& folder, const std::optional<OutputBound>& adopt) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    const auto pid = owner_of(name);
    if (!pid) continue;
    pid_t seen = 0;
    if (!held(entry.path(), *pid, seen)) {
      fs::remove(entry.path(), ec);
      continue;
    }
    // A launch under way: the shell it is named after holds it until it
    // names it after the editor.
    const bool launching = name.rfind("starting-", 0) == 0 && seen == *pid;
    if (!adopt || launching || OutputKeeper::instance().keeps(entry.path())) continue;
    OutputKeeper::instance().keep({nullptr, entry.path(), *pid, seen, *adopt});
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
    return start_failure(webview::native_language(), spawned.error_code, spawned.error);
  }
  const pid_t editor = spawned.child->pid();
  if (output) {
    auto named = output->path.parent_path() / (std::to_string(editor) + ".log");
    fs::rename(output->path, named, ec2);
    if (!ec2) output->path = std::move(named);
    ::close(output->write_fd);  // the editor has its own
  }
  // An editor that cannot start its window (no display, a bad file) ends at
  // once with an error; one still running after the wait has opened.
  const auto status = spawned.child->wait_for(early_exit_wait);
  std::string printed;
  if (output) {
    if (status) printed = one_line(first_output(output->read_fd));
    ::close(output->read_fd);
  }
  // The keeper also reaps a running editor, so no zombie stays.
  OutputKeeper::Kept kept{nullptr, output ? output->path : fs::path(), editor, editor, bound};
  if (!status) {
    auto child = std::make_shared<platform::Child>(std::move(*spawned.child));
    kept.reaped = [child] { return child->try_wait().has_value(); };
  }
  if (!kept.path.empty() && status && !held(kept.path, editor, kept.seen)) {
    fs::remove(kept.path, ec2);  // it ended, and nothing it started writes on
    kept.path.clear();
  }
  // Unwatched, the editor runs all the same: only its file is not kept small.
  if (kept.reaped || !kept.path.empty()) OutputKeeper::instance().keep(std::move(kept));
  if (status && !status->success()) {
    const auto how = status->code     ? EditorEnd::Status
                     : status->signal ? EditorEnd::Signal
                                      : EditorEnd::AtOnce;
    const int number = status->code ? *status->code : status->signal ? *status->signal : 0;
    return editor_end(webview::native_language(), how, number, printed);
  }
  return std::nullopt;  // still running, or handed the file on and ended: opened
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
  // Said in the window's language, as the copy's own failures are.
  auto open = [&](const fs::path& copy) -> std::optional<std::string> {
    const std::string language = webview::native_language();
    if (editor.desktop_default) {
      std::string why;
      if (sys.open_default(copy, &why)) return std::nullopt;
      return default_app_open_failure(language, noun, why);
    }
    auto now = inspect_program(editor.target);
    if (!now) return editor_gone(language, noun);
    if (!same(now)) return editor_changed(language, noun);
    if (auto start = launch_editor(editor.target, copy, sys.editor_start_wait)) {
      return open_failure(language, editor.name, *start);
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
      return open_failure(webview::native_language(), maker.folder, *start);
    }
    return std::nullopt;
  };
  std::string error;
  auto copy = open_a_copy(sys, file_id, media, texts, open, &error);
  if (!copy) return Outcome::failure(error);
  return edit_answer("opened", copy, answer_name);
}

}  // namespace tovrin::editing
