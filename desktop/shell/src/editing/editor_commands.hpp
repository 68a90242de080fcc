// Bodies of the seven editor commands. The dispatcher has already taken and
// converted the arguments; `editor` is the call's JSON object for the editor,
// checked by parse_photo_editor / parse_video_editor before the body runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/outcome.hpp"
#include "webview/webview.hpp"

namespace tovrin::editing {

// Argument conversion for `editor`: nullopt with a reason when a key is
// missing or has the wrong type (the dispatcher then answers the framework's
// invalid-arguments text with that reason).
std::optional<nlohmann::ordered_json> parse_photo_editor(const nlohmann::ordered_json& value,
                                                         std::string* reason);
std::optional<nlohmann::ordered_json> parse_video_editor(const nlohmann::ordered_json& value,
                                                         std::string* reason);

app::Outcome list_photo_editors(webview::AppHandle& app, std::uint64_t file_id);
app::Outcome list_video_editors(webview::AppHandle& app, std::uint64_t file_id);
app::Outcome choose_photo_editor(webview::AppHandle& app);
app::Outcome choose_video_editor(webview::AppHandle& app);
app::Outcome edit_copy_with_photo_editor(webview::AppHandle& app, std::uint64_t file_id,
                                         const nlohmann::ordered_json& editor);
app::Outcome edit_copy_with_video_editor(webview::AppHandle& app, std::uint64_t file_id,
                                         const nlohmann::ordered_json& editor);
app::Outcome edit_copy_with_vimbrel(webview::AppHandle& app, std::uint64_t file_id);

}  // namespace tovrin::editing
