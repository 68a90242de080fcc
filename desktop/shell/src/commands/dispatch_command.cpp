#include "commands/dispatch_command.hpp"

#include <string_view>

#include "app/outcome.hpp"
#include "commands/command_args.hpp"
#include "commands/small_commands.hpp"
#include "editing/editor_commands.hpp"
#include "server/backend_status.hpp"
#include "server/restart_backend.hpp"

namespace tovrin::commands {
namespace {

using json = nlohmann::ordered_json;

void answer(webview::Responder& reply, const app::Outcome& outcome) {
  if (outcome.ok) {
    reply.resolve(outcome.value);
  } else {
    reply.reject(outcome.error);
  }
}

// Runs `body` with the file id, or answers the invalid-arguments text.
template <typename Body>
app::Outcome with_file_id(const webview::CommandCall& call, Body body) {
  std::string error;
  auto id = take_file_id(call.args, call.name, &error);
  if (!id) return app::Outcome::failure(error);
  return body(*id);
}

// fileId, then the editor value checked by the editor's parser.
template <typename Parse, typename Body>
app::Outcome with_file_id_and_editor(const webview::CommandCall& call, Parse parse, Body body) {
  std::string error;
  auto id = take_file_id(call.args, call.name, &error);
  if (!id) return app::Outcome::failure(error);
  const json* raw = take_present(call.args, call.name, "editor", &error);
  if (raw == nullptr) return app::Outcome::failure(error);
  std::string reason;
  auto editor = parse(*raw, &reason);
  if (!editor) return app::Outcome::failure(invalid_args_text(call.name, "editor", reason));
  return body(*id, *editor);
}

std::optional<app::Outcome> run(webview::AppHandle& app, const webview::CommandCall& call) {
  const std::string_view name = call.name;
  std::string error;
  switch (name.size()) {
    case 8:
      if (name == "open_url") {
        auto url = take_string(call.args, call.name, "url", &error);
        return url ? open_url(*url) : app::Outcome::failure(error);
      }
      break;
    case 11:
      if (name == "open_folder") {
        auto path = take_string(call.args, call.name, "path", &error);
        return path ? open_folder(*path) : app::Outcome::failure(error);
      }
      break;
    case 13:
      if (name == "get_api_token") return get_api_token();
      if (name == "get_wifi_ssid") return get_wifi_ssid();
      break;
    case 15:
      if (name == "restart_backend") {
        server::restart_backend();
        return app::Outcome::success();
      }
      break;
    case 16:
      if (name == "get_backend_port") return get_backend_port();
      if (name == "open_data_folder") return open_data_folder();
      break;
    case 17:
      if (name == "preview_heic_file") {
        return with_file_id(call, [](std::uint64_t) { return preview_heic_file(); });
      }
      break;
    case 18:
      if (name == "get_backend_status") {
        return app::Outcome::success(server::get_backend_status());
      }
      if (name == "list_photo_editors") {
        return with_file_id(call,
                            [&](std::uint64_t id) { return editing::list_photo_editors(app, id); });
      }
      if (name == "list_video_editors") {
        return with_file_id(call,
                            [&](std::uint64_t id) { return editing::list_video_editors(app, id); });
      }
      if (name == "preview_media_file") {
        return with_file_id(call, [](std::uint64_t) { return preview_media_file(); });
      }
      break;
    case 19:
      if (name == "choose_photo_editor") return editing::choose_photo_editor(app);
      if (name == "choose_video_editor") return editing::choose_video_editor(app);
      break;
    case 22:
      if (name == "edit_copy_with_vimbrel") {
        return with_file_id(
            call, [&](std::uint64_t id) { return editing::edit_copy_with_vimbrel(app, id); });
      }
      break;
    case 27:
      if (name == "edit_copy_with_photo_editor") {
        return with_file_id_and_editor(
            call, editing::parse_photo_editor, [&](std::uint64_t id, const json& editor) {
              return editing::edit_copy_with_photo_editor(app, id, editor);
            });
      }
      if (name == "edit_copy_with_video_editor") {
        return with_file_id_and_editor(
            call, editing::parse_video_editor, [&](std::uint64_t id, const json& editor) {
              return editing::edit_copy_with_video_editor(app, id, editor);
            });
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

bool dispatch_command(webview::AppHandle& app, const webview::CommandCall& call,
                      webview::ResponderPtr reply) {
  std::optional<app::Outcome> outcome;
  try {
    outcome = run(app, call);
  } catch (const std::exception& e) {
    // A body that throws still answers exactly once.
    outcome = app::Outcome::failure(e.what());
  }
  if (!outcome) return false;
  answer(*reply, *outcome);
  return true;
}

}  // namespace tovrin::commands
