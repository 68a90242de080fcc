// Images made from pixels, encoded bytes or a file, and the resource close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "webview/gtk/gtk_services.hpp"
#include "webview/gtk/host_context.hpp"
#include "webview/gtk/image.hpp"
#include "webview/gtk/main_thread.hpp"
#include "webview/gtk/off_loop.hpp"
#include "webview/host_operations.hpp"

namespace tovrin::host_ops {
namespace {

using webview::Args;
using webview::json;
using webview::OpError;
using webview::gtk::answer;
using webview::gtk::ImageRes;
using webview::gtk::resources;

// Image files read: 64 MiB. Bytes the page hands over are bounded like every
// byte array in a call (webview::kMaxBytesInJson).
constexpr std::size_t kMaxEncodedBytes = 64u << 20;

// Decoding and file reads run off the loop; a page that waits longer gets an error.
constexpr std::chrono::milliseconds kImageWorkLimit{10000};

// Straight RGBA with 4 bytes a pixel, whatever the decoder gave. Any thread.
GdkPixbuf* as_rgba(GdkPixbuf* pb) {
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb))
                                                 : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  g_object_unref(pb);
  return rgba;
}

// Loop thread: the page's handle for the image.
json keep(GdkPixbuf* pb) { return resources().add(std::make_shared<ImageRes>(pb)); }

bool too_large(int w, int h) {
  return w <= 0 || h <= 0 || w > webview::kMaxImageSide || h > webview::kMaxImageSide;
}

std::string too_large_text() {
  return "The image is larger than " + std::to_string(webview::kMaxImageSide) + " pixels a side";
}

// Decodes encoded image bytes; any thread. `what` starts the failure text.
GdkPixbuf* decode(const std::vector<std::uint8_t>& bytes, const std::string& what) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool large = false;
  // A small file may announce a huge picture: its size comes with the header,
  // and a requested size of 0 makes the loader stop there, before any pixel
  // is decoded (as gdk_pixbuf_get_file_info does). Any other size would have
  // it decode the whole picture and scale it down, for seconds or minutes.
  g_signal_connect(loader, "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                     if (too_large(w, h)) {
                       *static_cast<bool*>(data) = true;
                       gdk_pixbuf_loader_set_size(l, 0, 0);
                     }
                   }),
                   &large);
  GError* err = nullptr;
  bool ok = true;
  // In pieces, so nothing more is handed over once the size is refused.
  constexpr std::size_t kPiece = 64u << 10;
  for (std::size_t at = 0; ok && !large && at < bytes.size(); at += kPiece) {
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kPiece, bytes.size() - at),
                                 &err);
  }
  if (!gdk_pixbuf_loader_close(loader, ok && !large ? &err : nullptr)) ok = false;
  GdkPixbuf* pb = ok && !large ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pb) g_object_ref(pb);
  g_object_unref(loader);
  std::string why = err ? err->message : "the bytes are not an image";
  if (err) g_error_free(err);
  if (large) throw OpError(too_large_text());
  if (!pb) throw OpError(what + why);
  return as_rgba(pb);
}

// The whole content of a regular file. Opened without blocking, so a FIFO or
// a device of that name is refused instead of waiting for a writer.
std::vector<std::uint8_t> read_image_file(const std::string& path) {
  const std::string failed = "Could not read an image from " + path + ": ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw OpError(failed + g_strerror(errno));
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = g_strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxEncodedBytes) {
    why = "larger than " + std::to_string(kMaxEncodedBytes >> 20) + " MiB";
  }
  std::vector<std::uint8_t> bytes;
  while (why.empty()) {
    std::uint8_t buf[1 << 16];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = g_strerror(errno);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxEncodedBytes)
      why = "larger than " + std::to_string(kMaxEncodedBytes >> 20) + " MiB";
  }
  ::close(fd);
  if (!why.empty()) throw OpError(failed + why);
  return bytes;
}

// Runs `make` off the loop, bounded in time, and gives the page a handle to its image.
void answer_image(webview::AppHandle& app, const webview::ResponderPtr& r,
                  std::function<GdkPixbuf*()> make) {
  GdkPixbuf* pb = nullptr;
  try {
    pb = webview::gtk::run_with_limit<GdkPixbuf*>(
        std::move(make), kImageWorkLimit,
        "The image was not read within " + std::to_string(kImageWorkLimit.count() / 1000) + " s",
        [](GdkPixbuf*& late) { g_object_unref(late); });
  } catch (const std::exception& e) {
    return r->reject(e.what());
  }
  answer(app, r, [pb]() -> json { return keep(pb); });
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
  std::vector<std::uint8_t> bytes;
  try {
    bytes = Args(c).bytes("bytes", webview::kMaxBytesInJson);
  } catch (const std::exception& e) {
    return r->reject(e.what());
  }
  answer_image(
      app, r, [bytes = std::move(bytes)] { return decode(bytes, "Could not decode the image: "); });
}

void image_from_path(webview::AppHandle& app, const webview::CommandCall& c,
                     webview::ResponderPtr r) {
  std::string path;
  try {
    path = Args(c).str("path");
  } catch (const std::exception& e) {
    return r->reject(e.what());
  }
  answer_image(app, r, [path] {
    return decode(read_image_file(path), "Could not read an image from " + path + ": ");
  });
}

void image_rgba(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  // The image is looked up on the loop; its pixels (which never change) are
  // copied and written out on this thread.
  if (!webview::gtk::loop_alive(app)) return r->reject("The application is shutting down");
  GdkPixbuf* pb = nullptr;
  try {
    pb = webview::gtk::run_on_main<GdkPixbuf*>([&] {
      auto img = resources().get<ImageRes>(Args(c).rid("rid"), "image");
      const auto w = static_cast<std::size_t>(gdk_pixbuf_get_width(img->pixbuf));
      const auto h = static_cast<std::size_t>(gdk_pixbuf_get_height(img->pixbuf));
      // Pixels go to the page as a JSON array of numbers.
      if (w * h * 4 > webview::kMaxBytesInJson) {
        throw OpError("Reading the pixels of an image of more than " +
                      std::to_string(webview::kMaxBytesInJson / 4) + " pixels is not supported");
      }
      return GDK_PIXBUF(g_object_ref(img->pixbuf));
    });
  } catch (const std::exception& e) {
    return r->reject(e.what());
  }
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) out.insert(out.end(), px + y * stride, px + y * stride + w * 4);
  g_object_unref(pb);
  r->resolve(out);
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
