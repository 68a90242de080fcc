// Photo editors: the entries offered for a photo, the choose dialog, and the
// edit copy for a chosen editor or for the maker's own editor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/outcome.hpp"
#include "editing/edit_copy.hpp"
#include "webview/webview.hpp"

namespace tovrin::editing {

struct PhotoEditor {
  std::string id;
  std::string name;
  std::string target;
  bool is_vimbrel = false;
  bool is_system_default = false;
  bool operator==(const PhotoEditor&) const = default;
};

// The desktop's default image application, as the interface knows it on Linux.
inline constexpr const char* kSystemDefaultPhotoId = "system-default-linux";
inline constexpr const char* kSystemDefaultPhotoName = "default image app";

nlohmann::ordered_json to_json(const PhotoEditor& editor);
// Object with all five keys, or the five values in key order; nullopt with a reason.
std::optional<PhotoEditor> read_photo_editor(const nlohmann::ordered_json& value,
                                             std::string* reason);

std::optional<PhotoEditor> inspect_photo_editor(const std::filesystem::path& path);
std::optional<std::filesystem::path> find_photo_editor_exe(const EditorSystem& sys);

app::Outcome list_photo_editors(const EditorSystem& sys, std::uint64_t file_id);
app::Outcome choose_photo_editor(const EditorSystem& sys, webview::AppHandle& app);
app::Outcome edit_copy_with_photo_editor(const EditorSystem& sys, std::uint64_t file_id,
                                         const PhotoEditor& editor);
app::Outcome edit_copy_with_vimbrel(const EditorSystem& sys, std::uint64_t file_id);

}  // namespace tovrin::editing
