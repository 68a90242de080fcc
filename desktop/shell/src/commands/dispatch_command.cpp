/*
 * Dispatches the page's command calls through a constant table of names and bodies.
 * dispatch_command finds the entry by name and runs its body, which checks arguments through the
 * command_args takers and returns an Outcome. It then turns that Outcome into a single resolve or
 * reject on the responder. An unknown name returns false without answering, leaving the call to
 * the caller. command_names exposes the table order.
 */
#include "commands/dispatch_command.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "app/outcome.hpp"
#include "commands/command_args.hpp"
#include "commands/small_commands.hpp"
#include "editing/editor_commands.hpp"
#include "editing/open_media_file.hpp"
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
  // On a missing, negative or non-integer fileId the body never runs.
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
  // fileId is checked before editor, so a call lacking both reports only fileId.
  const json* raw = take_present(call.args, call.name, "editor", &error);
  if (raw == nullptr) return app::Outcome::failure(error);
  std::string reason;
  auto editor = parse(*raw, &reason);
  // The parser's reason is wrapped in the usual invalid-arguments text under the key "editor".
  if (!editor) return app::Outcome::failure(invalid_args_text(call.name, "editor", reason));
  return body(*id, *editor);
}

using Body = app::Outcome (*)(webview::AppHandle&, const webview::CommandCall&);

// Every command the page may call, by name. A new command is added here, to
// the argument table of the tests (tests/commands/data/argument_checks.json;
// [] when it takes no arguments) and to the page tests' stand-in
// (frontend/desktop/tests/pages/lib/shell-double.mjs).
struct Command {
  std::string_view name;
  Body body;
};
// Lookup is by exact name and the first match wins, so a duplicate name would never be reached.
// The bodies are captureless lambdas so that they convert to the Body function pointer.
constexpr Command kCommands[] = {
    {"get_api_token",
     [](webview::AppHandle&, const webview::CommandCall&) { return get_api_token(); }},
    {"get_backend_port",
     [](webview::AppHandle&, const webview::CommandCall&) { return get_backend_port(); }},
    {"get_backend_status",
     [](webview::AppHandle&, const webview::CommandCall&) {
       return app::Outcome::success(server::get_backend_status());
     }},
    {"restart_backend",
     [](webview::AppHandle&, const webview::CommandCall&) {
       // Answers success with no value once restart_backend returns; a std::exception it throws
       // becomes a rejection in dispatch_command.
       server::restart_backend();
       return app::Outcome::success();
     }},
    {"get_wifi_ssid",
     [](webview::AppHandle&, const webview::CommandCall&) { return get_wifi_ssid(); }},
    {"open_url",
     [](webview::AppHandle&, const webview::CommandCall& call) {
       std::string error;
       auto url = take_string(call.args, call.name, "url", &error);
       // Only the url's type is checked here; any string is passed to open_url.
       return url ? open_url(*url) : app::Outcome::failure(error);
     }},
    {"open_media_file",
     [](webview::AppHandle&, const webview::CommandCall& call) {
       // fileId is read before kind, so a call lacking both reports the fileId.
       return with_file_id(call, [&](std::uint64_t id) {
         std::string error;
         auto kind = take_string(call.args, call.name, "kind", &error);
         return kind ? editing::open_media_file(id, *kind) : app::Outcome::failure(error);
       });
     }},
    {"open_folder",
     [](webview::AppHandle&, const webview::CommandCall& call) {
       std::string error;
       auto path = take_string(call.args, call.name, "path", &error);
       return path ? open_folder(*path) : app::Outcome::failure(error);
     }},
    {"open_data_folder",
     [](webview::AppHandle&, const webview::CommandCall&) { return open_data_folder(); }},
    {"preview_heic_file",
     [](webview::AppHandle&, const webview::CommandCall& call) {
       return with_file_id(call, [](std::uint64_t) { return preview_heic_file(); });
     }},
    {"preview_media_file",
     [](webview::AppHandle&, const webview::CommandCall& call) {
       return with_file_id(call, [](std::uint64_t) { return preview_media_file(); });
     }},
    {"list_photo_editors",
     [](webview::AppHandle& app, const webview::CommandCall& call) {
       return with_file_id(call,
                           [&](std::uint64_t id) { return editing::list_photo_editors(app, id); });
     }},
    {"list_video_editors",
     [](webview::AppHandle& app, const webview::CommandCall& call) {
       return with_file_id(call,
                           [&](std::uint64_t id) { return editing::list_video_editors(app, id); });
     }},
    {"choose_photo_editor",
     [](webview::AppHandle& app, const webview::CommandCall&) {
       // Choosing an editor reads no arguments; any that are sent are ignored.
       return editing::choose_photo_editor(app);
     }},
    {"choose_video_editor",
     [](webview::AppHandle& app, const webview::CommandCall&) {
       return editing::choose_video_editor(app);
     }},
    {"edit_copy_with_photo_editor",
     [](webview::AppHandle& app, const webview::CommandCall& call) {
       // edit_copy_with_photo_editor runs only after fileId and the editor value have both passed;
       // a parse failure is answered before it.
       return with_file_id_and_editor(
           call, editing::parse_photo_editor, [&](std::uint64_t id, const json& editor) {
             return editing::edit_copy_with_photo_editor(app, id, editor);
           });
     }},
    {"edit_copy_with_video_editor",
     [](webview::AppHandle& app, const webview::CommandCall& call) {
       return with_file_id_and_editor(
           call, editing::parse_video_editor, [&](std::uint64_t id, const json& editor) {
             return editing::edit_copy_with_video_editor(app, id, editor);
           });
     }},
    {"edit_copy_with_vimbrel",
     [](webview::AppHandle& app, const webview::CommandCall& call) {
       // Unlike the other edit commands, this one takes only fileId and reads no editor value.
       return with_file_id(
           call, [&](std::uint64_t id) { return editing::edit_copy_with_vimbrel(app, id); });
     }},
};

}  // namespace

bool dispatch_command(webview::AppHandle& app, const webview::CommandCall& call,
                      webview::ResponderPtr reply) {
  const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const Command& c) { return c.name == call.name; });
  if (command == std::end(kCommands)) return false;
  // Filled by the body's result or, when the body throws a std::exception, by a failure carrying
  // what().
  std::optional<app::Outcome> outcome;
  try {
    outcome = command->body(app, call);
  } catch (const std::exception& e) {
    // A body that throws still answers exactly once.
    outcome = app::Outcome::failure(e.what());
  }
  answer(*reply, *outcome);
  // true tells the caller the call was answered here.
  return true;
}

// The views refer to string literals in the constant table, so they stay valid for the program's
// life.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  return names;
}

}  // namespace tovrin::commands
