// An image the page holds: a GdkPixbuf with straight RGBA pixels.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "webview/resource_table.hpp"

namespace tovrin::webview::gtk {

struct ImageRes final : Resource {
  explicit ImageRes(GdkPixbuf* owned) : pixbuf(owned) {}
  ~ImageRes() override { g_object_unref(pixbuf); }
  const char* kind_name() const override { return "image"; }
  GdkPixbuf* pixbuf;  // always 8-bit RGBA
};

// The page's images are decoded in a process of their own, the shell's own
// program started with this first argument: a decode past its time limit is
// ended with it, not left to run on. With a second argument, the file it
// names is read; without, the encoded bytes come on standard input.
inline constexpr const char* kDecodeImageArg = "--tovrin-decode-image";
int decode_image_main(int argc, char** argv);

}  // namespace tovrin::webview::gtk
