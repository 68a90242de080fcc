/*
 * Builds and reads the JSON records the interface exchanges for video editors, lists what is
 * offered for one video, runs the choose dialog and starts an edit copy. Unlike the photo list,
 * the video list has no fixed system-default entry: an inspected program counts as the system
 * default when its name matches. The webview overloads at the end pass EditorSystem::real() and
 * read the interface's JSON through read_video_editor before launching. An edit copy goes to the
 * maker's editor found on disk when its entry carries no program path, and to the entry's own
 * program otherwise.
 */
#include "editing/video_editors.hpp"

#include "editing/chooser_texts.hpp"
#include "editing/editor_commands.hpp"
#include "editing/editor_launch.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::editing {

namespace fs = std::filesystem;
using app::Outcome;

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
  auto f = inspect_program(path);
  if (!f) return std::nullopt;
  // Both flags come from the program's name, compared ignoring ASCII case: the maker flag against
  // kKestrum.folder, the default flag against "QuickTime Player".
  return VideoEditor{f->id, f->name, f->target, ascii_iequals(f->name, kKestrum.folder),
                     ascii_iequals(f->name, "QuickTime Player")};
}

std::optional<fs::path> find_video_editor_exe(const EditorSystem& sys) {
  return find_maker_editor(sys, kKestrum);
}

Outcome list_video_editors(const EditorSystem& sys, std::uint64_t file_id) {
  std::string error;
  // The resolver's text is returned unchanged, and nothing is listed for a file it cannot place.
  if (!resolve_media_file(sys, file_id, kVideos, kVideos.title, &error)) {
    return Outcome::failure(error);
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // The list is empty when the maker's editor is not found or its inspection fails.
  if (auto exe = find_video_editor_exe(sys)) {
    if (auto e = inspect_video_editor(*exe)) list.push_back(to_json(*e));
  }
  return Outcome::success(std::move(list));
}

// The system is not used: the dialog has no start folder or filter, so any file can be picked and
// inspection alone decides.
Outcome choose_video_editor(const EditorSystem&, webview::AppHandle& app) {
  webview::OpenDialog dialog;
  dialog.title = chooser_texts(webview::native_language()).video_title;
  auto picked = app.pick_open(dialog);
  // A cancelled or empty pick is a success with null, which the interface can tell apart from a
  // failure.
  if (!picked || picked->empty()) return Outcome::success(nullptr);
  auto editor = inspect_video_editor(picked->front());
  if (!editor) return Outcome::failure("Select an installed application");
  return Outcome::success(to_json(*editor));
}

// The maker's entry without a program path is the maker's editor found on
// disk; every other entry, the system default included, is its program.
Outcome edit_copy_with_video_editor(const EditorSystem& sys, std::uint64_t file_id,
                                    const VideoEditor& editor) {
  // {is_kestrum: true, target: ""} goes to the maker's editor found on disk, named by editor.name;
  // the same entry with a program path goes to that program below.
  if (editor.is_kestrum && editor.target.empty()) {
    return open_in_maker_editor(sys, file_id, kVideos, kKestrum, editor.name);
  }
  // Only id, name and target are passed to the chosen-editor launcher here.
  return open_in_chosen_editor(sys, file_id, kVideos, {editor.id, editor.name, editor.target});
}

// The command bodies the dispatcher calls.

std::optional<nlohmann::ordered_json> parse_video_editor(const nlohmann::ordered_json& value,
                                                         std::string* reason) {
  // Reading and writing back turns the array form into the keyed object the dispatcher returns.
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
  // A record that fails the strict read is refused with its reason before any launch.
  auto e = read_video_editor(editor, &reason);
  if (!e) return Outcome::failure(reason);
  return edit_copy_with_video_editor(EditorSystem::real(), file_id, *e);
}

}  // namespace tovrin::editing
