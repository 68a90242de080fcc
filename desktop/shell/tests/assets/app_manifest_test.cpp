/*
 * Checks the manifest compiled into the shell: the build-time names, version and icon paths, the
 * decoded window and tray images, and the result of to_app_config. to_app_config turns the
 * manifest into the webview framework's AppConfig. It copies identity, images and capability, and
 * installs the asset callback it is given. The last test calls that callback through the config to
 * prove it is wired in.
 */
#include "assets/app_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin::assets {
namespace {

TEST(AppManifest, HoldsTheBuildTimeSettings) {
  const AppManifest& m = app_manifest();
  EXPECT_EQ(m.product_name, "Tovrin Sync AI");
  EXPECT_EQ(m.version, (SemanticVersion{0, 7, 6}));
  EXPECT_EQ(to_string(m.version), "0.7.6");
  EXPECT_EQ(m.identifier, "com.marwend.tovrinsyncai");
  EXPECT_EQ(m.dev_url, "http://127.0.0.1:5173");
  EXPECT_EQ(m.frontend_dist, "../../frontend/desktop/dist");
  EXPECT_EQ(m.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(m.package.name, "Tovrin Sync AI");
  EXPECT_EQ(m.package.version, (SemanticVersion{0, 7, 6}));
  EXPECT_TRUE(m.package.authors.empty());
  EXPECT_EQ(m.package.description, "");
  EXPECT_EQ(m.package.package_name, "tovrin-sync-ai");
}

TEST(AppManifest, CarriesDecodedWindowAndTrayImages) {
  const AppManifest& m = app_manifest();
  EXPECT_EQ(m.window_icon.width, 32);
  EXPECT_EQ(m.window_icon.height, 32);
  // Each pixel is four RGBA bytes, so 32 x 32 x 4 = 4096, and the tray's 22 x 22 x 4 = 1936 below.
  EXPECT_EQ(m.window_icon.rgba.size(), 4096u);
  EXPECT_EQ(m.tray.id, "main");
  EXPECT_EQ(m.tray.title, "Tovrin Sync AI");
  EXPECT_EQ(m.tray.image.width, 22);
  EXPECT_EQ(m.tray.image.height, 22);
  EXPECT_EQ(m.tray.image.rgba.size(), 1936u);
  // Rounded corners: transparent at the corner, opaque in the middle.
  for (const webview::Image* img : {&m.window_icon, &m.tray.image}) {
    // Rows are width pixels long and alpha is the fourth byte of a pixel, so pixel (x, y) has its
    // alpha at (y * width + x) * 4 + 3; e.g. (16, 8) in the 32-pixel icon is byte 1091.
    auto alpha = [img](int x, int y) { return img->rgba[(y * img->width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(img->width / 2, img->height / 4), 255);
  }
}

TEST(AppManifest, BecomesTheFrameworkConfig) {
  const AppManifest& m = app_manifest();
  bool called = false;
  webview::AppConfig c = to_app_config(m, [&called](const std::string&, const std::string&) {
    called = true;
    return webview::AssetResponse{};
  });
  EXPECT_EQ(c.identifier, m.identifier);
  EXPECT_EQ(c.product_name, "Tovrin Sync AI");
  EXPECT_EQ(c.version, "0.7.6");
  // The manifest's dev_url is not carried into the config.
  EXPECT_FALSE(c.dev_url.has_value());
  EXPECT_EQ(c.window_icon.rgba, m.window_icon.rgba);
  ASSERT_TRUE(c.tray.has_value());
  EXPECT_EQ(c.tray->id, "main");
  EXPECT_EQ(c.tray->title, m.tray.title);
  EXPECT_EQ(c.tray->image.rgba, m.tray.image.rgba);
  EXPECT_EQ(c.capability.operations, m.capability.operations);
  EXPECT_EQ(c.capability.windows, m.capability.windows);
  ASSERT_TRUE(c.assets);
  c.assets("tovrin://localhost/", "tovrin://localhost");
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace tovrin::assets
