// Images made from pixels, encoded bytes or a file, and the resource close.
#include <memory>
#include <string>

#include "webview/gtk/gtk_services.hpp"
#include "webview/gtk/host_context.hpp"
#include "webview/gtk/image.hpp"
#include "webview/host_operations.hpp"

namespace tovrin::host_ops {
namespace {

using webview::Args;
using webview::json;
using webview::OpError;
using webview::gtk::answer;
using webview::gtk::ImageRes;
using webview::gtk::resources;

// Encoded images the page may hand over: 64 MiB.
constexpr std::size_t kMaxEncodedBytes = 64u << 20;

json keep(GdkPixbuf* pb) {
  // Straight RGBA with 4 bytes a pixel, whatever the decoder gave.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb))
                                                 : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  g_object_unref(pb);
  return resources().add(std::make_shared<ImageRes>(rgba));
}

bool too_large(int w, int h) {
  return w <= 0 || h <= 0 || w > webview::kMaxImageSide || h > webview::kMaxImageSide;
}

std::string too_large_text() {
  return "The image is larger than " + std::to_string(webview::kMaxImageSide) + " pixels a side";
}

}  // namespace

void image_new(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    webview::Pixels p = webview::parse_pixels(Args(c));
    webview::Image img{p.width, p.height, std::move(p.rgba)};
    return keep(webview::gtk::pixbuf_from_image(img));
  });
}

void image_from_bytes(webview::AppHandle& app, const webview::CommandCall& c,
                      webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    std::vector<std::uint8_t> bytes = Args(c).bytes("bytes", kMaxEncodedBytes);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool large = false;
    // A small file may announce a huge picture: refuse before the pixels are made.
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                       if (too_large(w, h)) {
                         *static_cast<bool*>(data) = true;
                         gdk_pixbuf_loader_set_size(l, 1, 1);
                       }
                     }),
                     &large);
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err);
    if (!gdk_pixbuf_loader_close(loader, ok ? &err : nullptr)) ok = false;
    GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) g_object_ref(pb);
    g_object_unref(loader);
    std::string why = err ? err->message : "the bytes are not an image";
    if (err) g_error_free(err);
    if (large) {
      if (pb) g_object_unref(pb);
      throw OpError(too_large_text());
    }
    if (!pb) throw OpError("Could not decode the image: " + why);
    return keep(pb);
  });
}

void image_from_path(webview::AppHandle& app, const webview::CommandCall& c,
                     webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    std::string path = Args(c).str("path");
    int w = 0, h = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h))
      throw OpError("Could not read an image from " + path);
    if (too_large(w, h)) throw OpError(too_large_text());
    GError* err = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
    if (!pb) {
      std::string why = err ? err->message : "unknown error";
      if (err) g_error_free(err);
      throw OpError("Could not read an image from " + path + ": " + why);
    }
    return keep(pb);
  });
}

void image_rgba(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    auto img = resources().get<ImageRes>(Args(c).rid("rid"), "image");
    GdkPixbuf* pb = img->pixbuf;
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) out.insert(out.end(), px + y * stride, px + y * stride + w * 4);
    return out;
  });
}

void image_size(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    auto img = resources().get<ImageRes>(Args(c).rid("rid"), "image");
    return {{"width", gdk_pixbuf_get_width(img->pixbuf)},
            {"height", gdk_pixbuf_get_height(img->pixbuf)}};
  });
}

void resources_close(webview::AppHandle& app, const webview::CommandCall& c,
                     webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    webview::Rid rid = Args(c).rid("rid");
    if (!resources().close(rid)) throw OpError("No resource with id " + std::to_string(rid));
    return nullptr;
  });
}

}  // namespace tovrin::host_ops
