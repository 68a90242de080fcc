// Images made from pixels, encoded bytes or a file, and the resource close.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "webview/gtk/gtk_services.hpp"
#include "webview/gtk/host_context.hpp"
#include "webview/gtk/image.hpp"
#include "webview/gtk/main_thread.hpp"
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

// Decoding and file reads run in a process of their own; a page that waits
// longer gets an error, and the process is ended.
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

// Every write of `size` bytes, or false.
bool write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// What the decoding process answers: one byte, then the failure's text, or
// the width and height and the pixels, row after row.
constexpr char kDecoded = 'P';
constexpr char kRefused = 'E';

// Reads exactly `size` bytes from the decoding process by `deadline`.
enum class Got { All, Ended, Late };
Got read_until(int fd, void* into, std::size_t size,
               std::chrono::steady_clock::time_point deadline) {
  auto* at = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Got::Late;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return Got::Ended;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Got::Ended;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return Got::All;
}

// The page's image decoded in a process of its own (the file at `path`, or
// `bytes`), read by the time limit. At the limit the process is killed, so
// the refusal ends the work: a decode never runs on unanswered.
GdkPixbuf* decode_in_child(const std::optional<std::string>& path,
                           const std::vector<std::uint8_t>& bytes, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + kImageWorkLimit;
  const std::string late =
      "The image was not read within " + std::to_string(kImageWorkLimit.count() / 1000) + " s";
  platform::SpawnOptions opts;
  // This very program, even when an update has replaced its file since.
  opts.program = "/proc/self/exe";
  opts.args = {webview::gtk::kDecodeImageArg};
  if (path) opts.args.push_back(*path);
  opts.stdout_mode = platform::Stdio::Pipe;
  int input = -1;
  if (!path) {
    input = ::memfd_create("tovrin-image", MFD_CLOEXEC);
    if (input < 0 || !write_all(input, bytes.data(), bytes.size()) ||
        ::lseek(input, 0, SEEK_SET) != 0) {
      const std::string why = g_strerror(errno);
      if (input >= 0) ::close(input);
      throw OpError(what + why);
    }
    opts.stdin_fd = input;
  }
  auto spawned = platform::spawn(opts);
  if (input >= 0) ::close(input);
  if (!spawned.child) throw OpError(what + spawned.error);
  platform::Child& child = *spawned.child;
  const int out = child.take_stdout();
  GdkPixbuf* pb = nullptr;
  std::string failure;
  char kind = 0;
  Got got = read_until(out, &kind, 1, deadline);
  if (got == Got::All && kind == kDecoded) {
    std::uint32_t size[2] = {0, 0};
    got = read_until(out, size, sizeof size, deadline);
    const int w = static_cast<int>(size[0]), h = static_cast<int>(size[1]);
    if (got == Got::All && !too_large(w, h)) {
      pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
      if (!pb) failure = "not enough memory";
    } else if (got == Got::All) {
      got = Got::Ended;
    }
    // RGBA rows of 4 bytes a pixel have no padding.
    if (pb) {
      got =
          read_until(out, gdk_pixbuf_get_pixels(pb), static_cast<std::size_t>(w) * h * 4, deadline);
    }
  } else if (got == Got::All && kind == kRefused) {
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || failure.size() > 64 * 1024) break;
      failure.append(buf, static_cast<std::size_t>(n));
    }
  } else if (got == Got::All) {
    got = Got::Ended;
  }
  ::close(out);
  if (got == Got::Late) child.kill(SIGKILL);
  const platform::ExitStatus status = child.wait();
  // The pixels count only when all of them came and the decoder ended well.
  if (pb && got == Got::All && status.success()) return pb;
  if (pb) g_object_unref(pb);
  if (got == Got::Late) throw OpError(late);
  if (kind == kRefused && !failure.empty()) throw OpError(failure);
  if (!failure.empty()) throw OpError(what + failure);
  throw OpError(what + "the decoder ended without an image");
}

// Decodes off the loop, bounded in time, and gives the page a handle to its image.
void answer_image(webview::AppHandle& app, const webview::ResponderPtr& r,
                  const std::optional<std::string>& path, const std::vector<std::uint8_t>& bytes,
                  const std::string& what) {
  GdkPixbuf* pb = nullptr;
  try {
    pb = decode_in_child(path, bytes, what);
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
  answer_image(app, r, std::nullopt, bytes, "Could not decode the image: ");
}

void image_from_path(webview::AppHandle& app, const webview::CommandCall& c,
                     webview::ResponderPtr r) {
  std::string path;
  try {
    path = Args(c).str("path");
  } catch (const std::exception& e) {
    return r->reject(e.what());
  }
  answer_image(app, r, path, {}, "Could not read an image from " + path + ": ");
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

namespace tovrin::webview::gtk {

// The decoding process: reads, decodes and answers on standard output, and
// ends with the shell that started it.
int decode_image_main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  ::signal(SIGPIPE, SIG_IGN);
  const std::optional<std::string> path =
      argc >= 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
  const std::string what = path ? "Could not read an image from " + *path + ": "
                                : std::string("Could not decode the image: ");
  GdkPixbuf* pb = nullptr;
  try {
    std::vector<std::uint8_t> bytes;
    if (path) {
      bytes = host_ops::read_image_file(*path);
    } else {
      std::uint8_t buf[1 << 16];
      for (ssize_t n; (n = ::read(0, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw OpError(what + g_strerror(errno));
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > host_ops::kMaxEncodedBytes) throw OpError(what + "too large");
      }
    }
    pb = host_ops::decode(bytes, what);
  } catch (const std::exception& e) {
    const std::string text = std::string(1, host_ops::kRefused) + e.what();
    return host_ops::write_all(1, text.data(), text.size()) ? 0 : 1;
  }
  const std::uint32_t size[2] = {static_cast<std::uint32_t>(gdk_pixbuf_get_width(pb)),
                                 static_cast<std::uint32_t>(gdk_pixbuf_get_height(pb))};
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  bool ok =
      host_ops::write_all(1, &host_ops::kDecoded, 1) && host_ops::write_all(1, size, sizeof size);
  for (std::uint32_t y = 0; ok && y < size[1]; ++y) {
    ok = host_ops::write_all(1, px + static_cast<std::size_t>(y) * stride,
                             static_cast<std::size_t>(size[0]) * 4);
  }
  g_object_unref(pb);
  return ok ? 0 : 1;
}

}  // namespace tovrin::webview::gtk
