#include "shell/app_setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/app_settings.hpp"
#include "app/app_state.hpp"
#include "app/language.hpp"
#include "app/log.hpp"
#include "assets/app_manifest.hpp"
#include "assets/embedded_asset_table.hpp"
#include "assets/serve_asset.hpp"
#include "commands/dispatch_command.hpp"
#include "commands/small_commands.hpp"
#include "editing/editor_launch.hpp"
#include "platform/folders.hpp"
#include "platform/locale.hpp"
#include "server/backend_supervisor.hpp"
#include "server/quit.hpp"
#include "server/quit_flags.hpp"
#include "server/respawn_state.hpp"
#include "server/server_guard.hpp"
#include "server/start_backend.hpp"
#include "sidecar/ffmpeg_sidecar.hpp"
#include "sidecar/install_log.hpp"
#include "webview/native_texts.hpp"

namespace tovrin::shell {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  app::log(message);
  std::exit(1);
}

webview::WindowConfig main_window_config(const app::AppSettings& settings) {
  webview::WindowConfig w;
  w.label = "main";
  w.title = "Tovrin Sync AI";
  w.url_path = "index.html";
  w.width = 1280;
  w.height = 800;
  w.min_width = 1024;
  w.min_height = 680;
  w.background = settings.dark ? app::kDarkBackground : app::kLightBackground;
  return w;
}

// The data folder as the framework will name it once the app exists.
std::filesystem::path data_dir_before_the_app() {
  if (auto local = platform::local_app_data_folder()) return *local / app::kIdentifier;
  if (auto roaming = platform::roaming_app_data_folder()) return *roaming / app::kIdentifier;
  return app::data_dir();
}

}  // namespace

bool main_window(webview::AppHandle& app) { return app.has_window("main"); }

void on_second_instance(webview::AppHandle& app, const std::vector<std::string>&,
                        const std::string&) {
  if (!main_window(app)) return;
  app.unminimize("main");
  app.focus("main");
}

void setup_app(webview::AppHandlePtr app) {
  app::store_app_handle(app);
  sidecar::write_install_log_header();

  app::AppSettings settings = app::read_app_settings(app::data_dir());
  {
    std::string lang = app::normalize_language(settings.language_tag);
    // One language for the shell's windows, the toolkit's own parts (gettext reads
    // LANGUAGE at each look-up) and the page (the bridge hands it over). `run` set
    // it already from the same file; only a file changed since then sets it again.
    platform::use_ui_language(lang);
    std::lock_guard g(app::STARTUP_LANGUAGE().lock);
    app::STARTUP_LANGUAGE().language = lang;
  }

  std::string error;
  if (!app->create_window(main_window_config(settings), &error)) {
    fatal("failed to create main window: " + error);
  }

  // Before any server: whatever the shell's end, the server's tree goes with it.
  server::start_server_guard();

  // The sidecar copy and the server start run beside the loop: a loop held up
  // here keeps WebKit from drawing the window's first page for half a second.
  try {
    std::thread([app] {
      editing::adopt_editor_outputs();
      server::first_start_backend([] {
        std::string error;
        auto options = sidecar::SidecarOptions::real();
        // A quit sets this before it waits for the start-up to let go.
        options.stop = [] { return server::QUITTING().load(); };
        if (!sidecar::install_ffmpeg_sidecar(options, &error)) {
          app::log("ffmpeg sidecar install failed: " + error +
                   " \xE2\x80\x94 video features degraded");
        }
      });
      server::mark_backend_started();
      try {
        server::spawn_backend_supervisor(app);
      } catch (const std::exception& e) {
        fatal(e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("cannot start the server start-up thread: ") + e.what());
  }
}

void run(int argc, char** argv) {
  // Before anything sets LANGUAGE for the app: "System default" is the session's.
  app::remember_session_language();
  // The start-up language as setup_app will find it, set while this process has
  // one thread: a setenv once the toolkit's threads run (the settings worker
  // starting the session bus) races their reads of the environment.
  platform::use_ui_language(
      app::normalize_language(app::read_app_settings(data_dir_before_the_app()).language_tag));
  // The toolkit's own buttons speak the quit confirmation's language.
  webview::set_native_language(app::current_language);
  webview::set_system_language(app::session_language);
  webview::Builder builder;
  builder.single_instance({on_second_instance})
      .notifications()
      .dialogs()
      .command_handler(commands::dispatch_command)
      .setup(setup_app)
      .on_window_event(server::on_window_event)
      .open_links_with([](const std::string& url) {
        if (auto opened = commands::open_url(url); !opened.ok) {
          app::log("a followed link was not opened: " + opened.error);
        }
      });
  register_host_operations(builder);

  const auto& table = assets::embedded_asset_table();
  static assets::PlainAssetCache kept(assets::PlainAssetCache::kDefaultBudget);
  webview::AppConfig config = assets::to_app_config(
      assets::app_manifest(), [&table](const std::string& url, const std::string& origin) {
        return assets::serve_asset(table, kept, url, origin);
      });
#ifdef TOVRIN_DEV_BUILD
  config.dev_url = assets::app_manifest().dev_url;
#else
  config.dev_url.reset();
#endif

  webview::App application;
  try {
    application = builder.build(std::move(config), argc, argv);
  } catch (const std::exception& e) {
    fatal(std::string("failed to build the application: ") + e.what());
  }
  int code = application.run(server::on_run_event);
  std::exit(code);
}

}  // namespace tovrin::shell
