#include "editing/photo_editors.hpp"

#include "editing/editor_commands.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::editing {
namespace {

namespace fs = std::filesystem;
using app::Outcome;

constexpr std::string_view kTag = "[PHOTO_EDITOR]";
constexpr std::string_view kVimbrelTag = "[VIMBREL]";

bool same_editor(const std::optional<PhotoEditor>& found, const PhotoEditor& editor) {
  return found && found->id == editor.id && found->name == editor.name;
}

Outcome edit_answer(const char* status, const std::optional<fs::path>& copy,
                    const std::string& editor_name) {
  return Outcome::success(
      {{"status", status},
       {"copyPath", copy ? nlohmann::ordered_json(platform::path_text(*copy)) : nullptr},
       {"editorName", editor_name}});
}

ResolverOptions resolver_options(const EditorSystem& sys) {
  ResolverOptions o = sys.resolver;
  if (!o.data_folder) o.data_folder = sys.data_folder();
  return o;
}

// The library file behind the id, when it is a photo.
std::optional<NativePreviewFileResponse> resolve_photo(const EditorSystem& sys,
                                                       std::uint64_t file_id,
                                                       const char* wrong_type, std::string* error) {
  auto file = resolve_native_file(kEditImage, file_id, error, resolver_options(sys));
  if (!file) return std::nullopt;
  if (file->mime_type.rfind("image/", 0) != 0) {
    *error = wrong_type;
    return std::nullopt;
  }
  return file;
}

}  // namespace

nlohmann::ordered_json to_json(const PhotoEditor& e) {
  return {{"id", e.id},
          {"name", e.name},
          {"target", e.target},
          {"isVimbrel", e.is_vimbrel},
          {"isSystemDefault", e.is_system_default}};
}

std::optional<PhotoEditor> read_photo_editor(const nlohmann::ordered_json& value,
                                             std::string* reason) {
  auto f = read_editor_fields(value, "PhotoEditor", "isVimbrel", reason);
  if (!f) return std::nullopt;
  return PhotoEditor{f->id, f->name, f->target, f->maker, f->system_default};
}

std::optional<PhotoEditor> inspect_photo_editor(const fs::path& path) {
  auto stem = program_stem(path);
  if (!stem) return std::nullopt;
  PhotoEditor e;
  e.name = *stem;
  e.target = platform::path_text(path);
  e.id = "app:" + e.target;
  e.is_vimbrel = ascii_iequals(*stem, kVimbrel.folder);
  e.is_system_default = false;
  return e;
}

std::optional<fs::path> find_photo_editor_exe(const EditorSystem& sys) {
  return find_maker_editor(sys, kVimbrel);
}

Outcome list_photo_editors(const EditorSystem& sys, std::uint64_t file_id) {
  std::string error;
  if (!resolve_photo(sys, file_id, "Photo editing requires one photo", &error)) {
    return Outcome::failure(error);
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  list.push_back(
      to_json(PhotoEditor{kSystemDefaultPhotoId, kSystemDefaultPhotoName, "", false, true}));
  if (auto exe = find_photo_editor_exe(sys)) {
    if (auto e = inspect_photo_editor(*exe)) list.push_back(to_json(*e));
  }
  return Outcome::success(std::move(list));
}

Outcome choose_photo_editor(const EditorSystem& sys, webview::AppHandle& app) {
  webview::OpenDialog dialog;
  dialog.title = "Choose a photo editor";
  dialog.default_path = sys.programs_folder();
  dialog.filters = {webview::FileFilter{"Applications", {}, /*executables_only=*/true}};
  auto picked = app.pick_open(dialog);
  if (!picked || picked->empty()) return Outcome::success(nullptr);
  auto editor = inspect_photo_editor(picked->front());
  if (!editor) return Outcome::failure("Select an installed application");
  return Outcome::success(to_json(*editor));
}

Outcome edit_copy_with_photo_editor(const EditorSystem& sys, std::uint64_t file_id,
                                    const PhotoEditor& editor) {
  if (!editor.is_system_default && !same_editor(inspect_photo_editor(editor.target), editor)) {
    return edit_answer("unavailable", std::nullopt, editor.name);
  }
  std::string error;
  auto file = resolve_photo(sys, file_id, "Photo editing requires one photo", &error);
  if (!file) return Outcome::failure(error);
  auto stamp = copy_time_stamp(sys.now(), &error);
  if (!stamp) return Outcome::failure("Could not create photo edit copy name: " + error);
  auto copy = create_edit_copy(file->path, edit_folder(sys), *stamp, "photo", &error);
  if (!copy) return Outcome::failure(error);

  std::optional<std::string> open_error;
  if (editor.is_system_default) {
    std::string why;
    if (!sys.open_default(*copy, &why)) {
      open_error = "Could not open the edit copy in the default photo app: " + why;
    }
  } else {
    auto now = inspect_photo_editor(editor.target);
    if (!now) {
      open_error = "The selected photo editor is not available";
    } else if (!same_editor(now, editor)) {
      open_error = "The selected photo editor changed. Select it again";
    } else if (auto start = launch_vimbrel(editor.target, *copy, sys.editor_start_wait)) {
      open_error = "Could not open the edit copy in " + editor.name + ": " + *start;
    }
  }
  if (open_error) {
    remove_failed_copy(kTag, "edit copy", *copy);
    return Outcome::failure(*open_error);
  }
  return edit_answer("opened", copy, editor.name);
}

Outcome edit_copy_with_vimbrel(const EditorSystem& sys, std::uint64_t file_id) {
  auto exe = find_photo_editor_exe(sys);
  if (!exe) return Outcome::success({{"status", "notInstalled"}, {"copyPath", nullptr}});
  std::string error;
  auto file = resolve_photo(sys, file_id, "Vimbrel editing requires one photo", &error);
  if (!file) return Outcome::failure(error);
  auto stamp = copy_time_stamp(sys.now(), &error);
  if (!stamp) return Outcome::failure("Could not create Vimbrel copy name: " + error);
  auto copy = create_edit_copy(file->path, edit_folder(sys), *stamp, "Vimbrel", &error);
  if (!copy) return Outcome::failure(error);
  if (auto start = launch_vimbrel(*exe, *copy, sys.editor_start_wait)) {
    remove_failed_copy(kVimbrelTag, "edit copy", *copy);
    return Outcome::failure("Could not open the edit copy in Vimbrel: " + *start);
  }
  return Outcome::success({{"status", "opened"}, {"copyPath", platform::path_text(*copy)}});
}

// The command bodies the dispatcher calls.

std::optional<nlohmann::ordered_json> parse_photo_editor(const nlohmann::ordered_json& value,
                                                         std::string* reason) {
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
  auto e = read_photo_editor(editor, &reason);
  if (!e) return Outcome::failure(reason);
  return edit_copy_with_photo_editor(EditorSystem::real(), file_id, *e);
}

Outcome edit_copy_with_vimbrel(webview::AppHandle&, std::uint64_t file_id) {
  return edit_copy_with_vimbrel(EditorSystem::real(), file_id);
}

}  // namespace tovrin::editing
