/*
 * Builds and reads the JSON records the interface exchanges for photo editors, lists the entries
 * offered for one photo, runs the choose dialog and starts an edit copy. Each command body takes
 * an EditorSystem, and the webview overloads at the end only pass EditorSystem::real(), so the
 * same bodies can run against another system. Editor JSON from the interface is read back through
 * read_photo_editor before anything is launched, and listing first resolves the media file, so a
 * file without a known place fails before any editor is looked up.
 */
#include "editing/photo_editors.hpp"

#include "editing/chooser_texts.hpp"
#include "editing/editor_commands.hpp"
#include "editing/editor_launch.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::editing {

namespace fs = std::filesystem;
using app::Outcome;

// ordered_json keeps insertion order, so the keys come out in the same order as the five-value
// array form that read_photo_editor also accepts.
nlohmann::ordered_json to_json(const PhotoEditor& e) {
  return {{"id", e.id},
          {"name", e.name},
          {"target", e.target},
          {"isVimbrel", e.is_vimbrel},
          {"isSystemDefault", e.is_system_default}};
}

std::optional<PhotoEditor> read_photo_editor(const nlohmann::ordered_json& value,
                                             std::string* reason) {
  // The shared field reader gets the type name and the maker flag's key, so one reader serves both
  // editor kinds; its maker field becomes is_vimbrel.
  auto f = read_editor_fields(value, "PhotoEditor", "isVimbrel", reason);
  if (!f) return std::nullopt;
  return PhotoEditor{f->id, f->name, f->target, f->maker, f->system_default};
}

std::optional<PhotoEditor> inspect_photo_editor(const fs::path& path) {
  auto f = inspect_program(path);
  if (!f) return std::nullopt;
  // A program counts as the maker's editor when its name equals kVimbrel.folder ignoring ASCII
  // case; an inspected program is never the system default.
  return PhotoEditor{f->id, f->name, f->target, ascii_iequals(f->name, kVimbrel.folder), false};
}

std::optional<fs::path> find_photo_editor_exe(const EditorSystem& sys) {
  return find_maker_editor(sys, kVimbrel);
}

Outcome list_photo_editors(const EditorSystem& sys, std::uint64_t file_id) {
  std::string error;
  // The resolver's error text is returned unchanged, and nothing is listed for a file it cannot
  // place.
  if (!resolve_media_file(sys, file_id, kPhotos, kPhotos.title, &error)) {
    return Outcome::failure(error);
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // The system-default entry always comes first with an empty target, so the list holds one entry,
  // or two when the maker's editor is found and inspectable.
  list.push_back(
      to_json(PhotoEditor{kSystemDefaultPhotoId, kSystemDefaultPhotoName, "", false, true}));
  if (auto exe = find_photo_editor_exe(sys)) {
    if (auto e = inspect_photo_editor(*exe)) list.push_back(to_json(*e));
  }
  return Outcome::success(std::move(list));
}

Outcome choose_photo_editor(const EditorSystem& sys, webview::AppHandle& app) {
  const ChooserTexts& words = chooser_texts(webview::native_language());
  webview::OpenDialog dialog;
  dialog.title = words.photo_title;
  dialog.default_path = sys.programs_folder();
  // The dialog opens in the programs folder and offers only executables.
  dialog.filters = {webview::FileFilter{words.applications, {}, /*executables_only=*/true}};
  auto picked = app.pick_open(dialog);
  // A cancelled or empty pick is a success with null, so the interface can tell cancelling from a
  // failure.
  if (!picked || picked->empty()) return Outcome::success(nullptr);
  auto editor = inspect_photo_editor(picked->front());
  if (!editor) return Outcome::failure("Select an installed application");
  return Outcome::success(to_json(*editor));
}

Outcome edit_copy_with_photo_editor(const EditorSystem& sys, std::uint64_t file_id,
                                    const PhotoEditor& editor) {
  // is_system_default is passed on, so the launcher receives the default entry's flag.
  return open_in_chosen_editor(sys, file_id, kPhotos,
                               {editor.id, editor.name, editor.target, editor.is_system_default});
}

Outcome edit_copy_with_vimbrel(const EditorSystem& sys, std::uint64_t file_id) {
  // No name is passed here, whereas the video path passes the entry's name.
  return open_in_maker_editor(sys, file_id, kPhotos, kVimbrel, std::nullopt);
}

// The command bodies the dispatcher calls.

std::optional<nlohmann::ordered_json> parse_photo_editor(const nlohmann::ordered_json& value,
                                                         std::string* reason) {
  // Reading and writing back turns the array form into the object form, so the dispatcher always
  // gets the keyed object.
  auto e = read_photo_editor(value, reason);
  if (!e) return std::nullopt;
  return to_json(*e);
}

Outcome list_photo_editors(webview::AppHandle&, std::uint64_t file_id) {
  return list_photo_editors(EditorSystem::real(), file_id);
}

Outcome choose_photo_editor(webview::AppHandle& app) {
  return choose_photo_editor(EditorSystem::real(), app);
}

Outcome edit_copy_with_photo_editor(webview::AppHandle&, std::uint64_t file_id,
                                    const nlohmann::ordered_json& editor) {
  std::string reason;
  // The interface's JSON is read as strictly as any other editor record; its reason is the failure
  // text.
  auto e = read_photo_editor(editor, &reason);
  if (!e) return Outcome::failure(reason);
  return edit_copy_with_photo_editor(EditorSystem::real(), file_id, *e);
}

Outcome edit_copy_with_vimbrel(webview::AppHandle&, std::uint64_t file_id) {
  return edit_copy_with_vimbrel(EditorSystem::real(), file_id);
}

}  // namespace tovrin::editing
