// The configuration fixed at build time: identity, icons, tray, the capability
// of window "main". The generated app_manifest_data.cpp defines app_manifest().
#pragma once

#include <string>
#include <vector>

#include "webview/webview.hpp"

namespace tovrin::assets {

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct AppManifest {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::string dev_url;        // development builds load the page from here
  std::string frontend_dist;  // relative to the manifest's folder
  std::vector<std::string> bundle_icons;
  PackageInfo package;
  webview::Image window_icon;  // 32x32, first image of icons/icon.ico
  webview::TrayConfig tray;    // 22x22 image of icons/tray-icon.png
  webview::Capability capability;
};

const AppManifest& app_manifest();

// "0.7.6"
std::string to_string(const SemanticVersion& version);

// What the framework is built from. The embedded table is the page source: the
// development server is not consulted.
webview::AppConfig to_app_config(const AppManifest& manifest, webview::AssetSource assets);

}  // namespace tovrin::assets
