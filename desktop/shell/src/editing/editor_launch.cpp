#include "editing/editor_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/process.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::editing {

namespace fs = std::filesystem;
using app::Outcome;

namespace {

// What an editor prints on its error stream: passed on to the shell's own,
// and the start of it kept for a failure text.
struct EditorOutput {
  std::mutex lock;
  std::condition_variable ended;
  std::string kept;
  bool closed = false;
};

void pass_on(int fd, std::shared_ptr<EditorOutput> out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(2, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    std::lock_guard g(out->lock);
    if (out->kept.size() < 4096) out->kept.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::lock_guard g(out->lock);
  out->closed = true;
  out->ended.notify_all();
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

std::optional<std::string> launch_editor(const fs::path& program, const fs::path& copy,
                                         std::chrono::milliseconds early_exit_wait) {
  platform::SpawnOptions opts;
  std::error_code ec;
  // An absolute path: a bare name must not turn into a PATH search for
  // another program than the one that was inspected.
  opts.program = fs::absolute(program, ec);
  if (ec) opts.program = program;
  opts.args = {copy.string()};
  opts.stdin_mode = platform::Stdio::Null;
  opts.stdout_mode = platform::Stdio::Inherit;
  opts.stderr_mode = platform::Stdio::Pipe;
  auto spawned = platform::spawn(opts);
  if (!spawned.child) return spawned.error;
  auto output = std::make_shared<EditorOutput>();
  const int err_fd = spawned.child->take_stderr();
  try {
    std::thread(pass_on, err_fd, output).detach();
  } catch (const std::system_error&) {
    ::close(err_fd);  // the editor's messages are lost, nothing else
    std::lock_guard g(output->lock);
    output->closed = true;
  }
  // An editor that cannot start its window (no display, a bad file) ends at
  // once with an error; one still running after the wait has opened.
  const auto status = spawned.child->wait_for(early_exit_wait);
  if (status && !status->success()) {
    std::string printed;
    {
      std::unique_lock g(output->lock);
      // Its last words may still be in the pipe; a descendant that keeps
      // the pipe open is not waited for.
      output->ended.wait_for(g, std::chrono::milliseconds(500), [&] { return output->closed; });
      printed = one_line(output->kept);
    }
    std::string text =
        status->code     ? "the editor exited with status " + std::to_string(*status->code)
        : status->signal ? "the editor was ended by signal " + std::to_string(*status->signal)
                         : std::string("the editor ended at once");
    if (!printed.empty()) text += ": " + printed;
    return text;
  }
  if (status) return std::nullopt;  // handed the file on and ended: opened
  // Nobody waits for the editor; this thread only reaps it so no zombie stays.
  try {
    std::thread([child = std::move(*spawned.child)]() mutable { child.wait(); }).detach();
  } catch (const std::system_error&) {
    // The editor runs all the same; only its exit status stays unreaped.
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
