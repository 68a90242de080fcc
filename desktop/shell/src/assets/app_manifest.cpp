/*
 * Turns the build-time manifest into the framework's configuration by copying identity, icons,
 * tray and capability and formatting the version. dev_url, frontend_dist, bundle_icons and package
 * are not carried over.
 */
#include "assets/app_manifest.hpp"

namespace tovrin::assets {

std::string to_string(const SemanticVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

webview::AppConfig to_app_config(const AppManifest& manifest, webview::AssetSource assets) {
  webview::AppConfig config;
  config.identifier = manifest.identifier;
  config.product_name = manifest.product_name;
  config.version = to_string(manifest.version);
  config.window_icon = manifest.window_icon;
  config.tray = manifest.tray;
  config.capability = manifest.capability;
  config.assets = std::move(assets);
  return config;
}

}  // namespace tovrin::assets
