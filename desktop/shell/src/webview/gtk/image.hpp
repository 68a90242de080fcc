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

}  // namespace tovrin::webview::gtk
