// Video editors: the entries offered for a video, the choose dialog and the
// edit copy, with the maker's editor found on disk when the interface sends
// its entry without a program path.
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

struct VideoEditor {
  std::string id;
  std::string name;
  std::string target;
  bool is_kestrum = false;
  bool is_system_default = false;
  bool operator==(const VideoEditor&) const = default;
};

nlohmann::ordered_json to_json(const VideoEditor& editor);
std::optional<VideoEditor> read_video_editor(const nlohmann::ordered_json& value,
                                             std::string* reason);

std::optional<VideoEditor> inspect_video_editor(const std::filesystem::path& path);
std::optional<std::filesystem::path> find_video_editor_exe(const EditorSystem& sys);

app::Outcome list_video_editors(const EditorSystem& sys, std::uint64_t file_id);
app::Outcome choose_video_editor(const EditorSystem& sys, webview::AppHandle& app);
app::Outcome edit_copy_with_video_editor(const EditorSystem& sys, std::uint64_t file_id,
                                         const VideoEditor& editor);

}  // namespace tovrin::editing
