#include "editing/video_editors.hpp"

#include "editing/editor_commands.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::editing {
namespace {

namespace fs = std::filesystem;
using app::Outcome;

constexpr std::string_view kTag = "[VIDEO_EDITOR]";

bool same_editor(const std::optional<VideoEditor>& found, const VideoEditor& editor) {
  return found && found->id == editor.id && found->name == editor.name;
}

Outcome edit_answer(const char* status, const std::optional<fs::path>& copy,
                    const std::string& editor_name) {
  return Outcome::success(
      {{"status", status},
       {"copyPath", copy ? nlohmann::ordered_json(platform::path_text(*copy)) : nullptr},
       {"editorName", editor_name}});
}

std::optional<NativePreviewFileResponse> resolve_video(const EditorSystem& sys,
                                                       std::uint64_t file_id,
                                                       const char* wrong_type, std::string* error) {
  ResolverOptions o = sys.resolver;
  if (!o.data_folder) o.data_folder = sys.data_folder();
  auto file = resolve_native_file(kEditVideo, file_id, error, o);
  if (!file) return std::nullopt;
  if (file->mime_type.rfind("video/", 0) != 0) {
    *error = wrong_type;
    return std::nullopt;
  }
  return file;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// The maker's editor found on disk; taken when the interface sends its entry
// without a program path.
Outcome edit_with_kestrum(const EditorSystem& sys, std::uint64_t file_id,
                          const VideoEditor& editor) {
  auto exe = find_video_editor_exe(sys);
  if (!exe) return edit_answer("notInstalled", std::nullopt, editor.name);
  std::string error;
  auto file = resolve_video(sys, file_id, "Kestrum editing requires one video", &error);
  if (!file) return Outcome::failure(error);
  auto stamp = copy_time_stamp(sys.now(), &error);
  if (!stamp) return Outcome::failure("Could not create Kestrum copy name: " + error);
  auto copy = create_edit_copy(file->path, edit_folder(sys), *stamp, "Kestrum", &error);
  if (!copy) return Outcome::failure(error);
  if (auto start = launch_vimbrel(*exe, *copy, sys.editor_start_wait)) {
    remove_failed_copy(kTag, "Kestrum copy", *copy);
    return Outcome::failure(
        replace_all("Could not open the edit copy in Vimbrel: " + *start, "Vimbrel", "Kestrum"));
  }
  return edit_answer("opened", copy, editor.name);
}

}  // namespace

nlohmann::ordered_json to_json(const VideoEditor& e) {
  return {{"id", e.id},
          {"name", e.name},
          {"target", e.target},
          {"isKestrum", e.is_kestrum},
          {"isSystemDefault", e.is_system_default}};
}

std::optional<VideoEditor> read_video_editor(const nlohmann::ordered_json& value,
                                             std::string* reason) {
  auto f = read_editor_fields(value, "VideoEditor", "isKestrum", reason);
  if (!f) return std::nullopt;
  return VideoEditor{f->id, f->name, f->target, f->maker, f->system_default};
}

std::optional<VideoEditor> inspect_video_editor(const fs::path& path) {
  auto stem = program_stem(path);
  if (!stem) return std::nullopt;
  VideoEditor e;
  e.name = *stem;
  e.target = platform::path_text(path);
  e.id = "app:" + e.target;
  e.is_kestrum = ascii_iequals(*stem, kKestrum.folder);
  e.is_system_default = ascii_iequals(*stem, "QuickTime Player");
  return e;
}

std::optional<fs::path> find_video_editor_exe(const EditorSystem& sys) {
  return find_maker_editor(sys, kKestrum);
}

Outcome list_video_editors(const EditorSystem& sys, std::uint64_t file_id) {
  std::string error;
  if (!resolve_video(sys, file_id, "Video editing requires one video", &error)) {
    return Outcome::failure(error);
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (auto exe = find_video_editor_exe(sys)) {
    if (auto e = inspect_video_editor(*exe)) list.push_back(to_json(*e));
  }
  return Outcome::success(std::move(list));
}

Outcome choose_video_editor(const EditorSystem&, webview::AppHandle& app) {
  webview::OpenDialog dialog;
  dialog.title = "Choose a video editor";
  auto picked = app.pick_open(dialog);
  if (!picked || picked->empty()) return Outcome::success(nullptr);
  auto editor = inspect_video_editor(picked->front());
  if (!editor) return Outcome::failure("Select an installed application");
  return Outcome::success(to_json(*editor));
}

Outcome edit_copy_with_video_editor(const EditorSystem& sys, std::uint64_t file_id,
                                    const VideoEditor& editor) {
  if (editor.is_kestrum && editor.target.empty()) return edit_with_kestrum(sys, file_id, editor);

  if (!same_editor(inspect_video_editor(editor.target), editor)) {
    return edit_answer("unavailable", std::nullopt, editor.name);
  }
  std::string error;
  auto file = resolve_video(sys, file_id, "Video editing requires one video", &error);
  if (!file) return Outcome::failure(error);
  auto stamp = copy_time_stamp(sys.now(), &error);
  if (!stamp) return Outcome::failure("Could not create video edit copy name: " + error);
  auto copy = create_edit_copy(file->path, edit_folder(sys), *stamp, "video", &error);
  if (!copy) return Outcome::failure(error);

  std::optional<std::string> open_error;
  auto now = inspect_video_editor(editor.target);
  if (!now) {
    open_error = "The selected video editor is not available";
  } else if (!same_editor(now, editor)) {
    open_error = "The selected video editor changed. Select it again";
  } else if (auto start = launch_vimbrel(editor.target, *copy, sys.editor_start_wait)) {
    open_error = "Could not open the edit copy in " + editor.name + ": " + *start;
  }
  if (open_error) {
    remove_failed_copy(kTag, "edit copy", *copy);
    return Outcome::failure(*open_error);
  }
  return edit_answer("opened", copy, editor.name);
}

// The command bodies the dispatcher calls.

std::optional<nlohmann::ordered_json> parse_video_editor(const nlohmann::ordered_json& value,
                                                         std::string* reason) {
  auto e = read_video_editor(value, reason);
  if (!e) return std::nullopt;
  return to_json(*e);
}

Outcome list_video_editors(webview::AppHandle&, std::uint64_t file_id) {
  return list_video_editors(EditorSystem::real(), file_id);
}

Outcome choose_video_editor(webview::AppHandle& app) {
  return choose_video_editor(EditorSystem::real(), app);
}

Outcome edit_copy_with_video_editor(webview::AppHandle&, std::uint64_t file_id,
                                    const nlohmann::ordered_json& editor) {
  std::string reason;
  auto e = read_video_editor(editor, &reason);
  if (!e) return Outcome::failure(reason);
  return edit_copy_with_video_editor(EditorSystem::real(), file_id, *e);
}

}  // namespace tovrin::editing
