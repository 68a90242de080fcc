// Temporary bodies until the editor support lands: a clear error, never a fake success.
#include "editing/editor_commands.hpp"

namespace tovrin::editing {
namespace {
// Every command body below returns this one failure, so a caller gets an error outcome with this
// text, never a success carrying empty data.
app::Outcome pending() { return app::Outcome::failure("Editors are not available in this build yet"); }
}  // namespace

// Accepts any JSON object as it is, with no check of its keys; any other JSON type yields nullopt,
// with "expected an object" put in `reason` when one is given.
std::optional<nlohmann::json> parse_photo_editor(const nlohmann::json& value, std::string* reason) {
  if (!value.is_object()) {
    if (reason) *reason = "expected an object";
    return std::nullopt;
  }
  return value;
}
// The video editor argument gets the same object-only check as the photo one.
std::optional<nlohmann::json> parse_video_editor(const nlohmann::json& value, std::string* reason) {
  return parse_photo_editor(value, reason);
}
app::Outcome list_photo_editors(webview::AppHandle&, std::uint64_t) { return pending(); }
app::Outcome list_video_editors(webview::AppHandle&, std::uint64_t) { return pending(); }
app::Outcome choose_photo_editor(webview::AppHandle&) { return pending(); }
app::Outcome choose_video_editor(webview::AppHandle&) { return pending(); }
app::Outcome edit_copy_with_photo_editor(webview::AppHandle&, std::uint64_t, const nlohmann::json&) {
  return pending();
}
app::Outcome edit_copy_with_video_editor(webview::AppHandle&, std::uint64_t, const nlohmann::json&) {
  return pending();
}
app::Outcome edit_copy_with_vimbrel(webview::AppHandle&, std::uint64_t) { return pending(); }

}  // namespace tovrin::editing
