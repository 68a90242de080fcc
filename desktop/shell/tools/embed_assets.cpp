// tovrin-embed-assets: build step of the shell. Compresses every file of the
// interface build into its own Brotli stream and writes the asset table
// (embedded_assets.cpp + embedded_assets.S, which pulls the streams in with
// .incbin) and the manifest data (app_manifest_data.cpp) into --out.
//
//   tovrin-embed-assets --dist DIR --manifest FILE --capabilities DIR --out DIR [--quality N]

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assets/app_manifest.hpp"
#include "assets/brotli_codec.hpp"
#include "assets/capability_file.hpp"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using tovrin::assets::SemanticVersion;
using tovrin::webview::Image;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) fail("cannot read " + path.string());
  return s.str();
}

void write_file(const fs::path& path, std::string_view content) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// A C++ string literal for any bytes: octal escapes keep NULs and need no
// care about what follows them.
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"sv";
}

std::string asm_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// --- images ---------------------------------------------------------------

Image decode_png(const std::string& bytes, const std::string& what) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) fail(what + ": no PNG loader: " + (error ? error->message : "unknown error"));
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                    bytes.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    g_object_unref(loader);
    fail(what + ": not a readable PNG: " + message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    fail(what + ": unsupported PNG layout");
  }
  Image image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = row + x * channels;
      image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar(0xFF)});
    }
  }
  g_object_unref(loader);
  return image;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  return std::uint32_t(static_cast<unsigned char>(b[at])) |
         std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8 |
         std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16 |
         std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The first image of an .ico file; our icons hold PNG-coded images only.
Image first_ico_image(const fs::path& path) {
  const std::string ico = read_file(path);
  const std::string what = path.string();
  if (ico.size() < 6 + 16 || ico[0] != 0 || ico[1] != 0 || ico[2] != 1 || ico[3] != 0 ||
      (ico[4] == 0 && ico[5] == 0)) {
    fail(what + ": not an icon file");
  }
  const std::uint32_t size = le32(ico, 6 + 8);
  const std::uint32_t offset = le32(ico, 6 + 12);
  if (offset > ico.size() || size > ico.size() - offset) fail(what + ": first image out of bounds");
  std::string data = ico.substr(offset, size);
  if (data.rfind("\x89PNG\r\n\x1A\n", 0) != 0) fail(what + ": first image is not PNG-coded");
  return decode_png(data, what + " (first image)");
}

std::string pixel_array(const std::string& name, const std::vector<std::uint8_t>& rgba) {
  std::string out = "const unsigned char " + name + "[] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    out += (i % 16 == 0) ? "\n    " : " ";
    out += std::to_string(rgba[i]) + ",";
  }
  return out + "\n};\n";
}

// --- manifest -------------------------------------------------------------

const json& field(const json& object, const std::string& key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) fail(where + ": missing '" + key + "'");
  return *it;
}

std::string text(const json& object, const std::string& key, const std::string& where) {
  const json& v = field(object, key, where);
  if (!v.is_string()) fail(where + ": '" + key + "' must be a string");
  return v.get<std::string>();
}

std::vector<std::string> texts(const json& object, const std::string& key,
                               const std::string& where) {
  const json& v = field(object, key, where);
  if (!v.is_array()) fail(where + ": '" + key + "' must be an array of strings");
  std::vector<std::string> out;
  for (const json& item : v) {
    if (!item.is_string()) fail(where + ": '" + key + "' must be an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

SemanticVersion parse_version(const std::string& v, const std::string& where) {
  SemanticVersion out;
  unsigned* parts[] = {&out.major, &out.minor, &out.patch};
  const char* p = v.data();
  const char* end = v.data() + v.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') fail(where + ": version '" + v + "' is not X.Y.Z");
    auto r = std::from_chars(p, end, *parts[i]);
    if (r.ec != std::errc()) fail(where + ": version '" + v + "' is not X.Y.Z");
    p = r.ptr;
    if (i < 2) {
      if (p == end || *p != '.') fail(where + ": version '" + v + "' is not X.Y.Z");
      ++p;
    }
  }
  if (p != end) fail(where + ": version '" + v + "' is not X.Y.Z");
  return out;
}

std::string string_vector(const std::vector<std::string>& items, const std::string& indent) {
  std::string out = "{";
  for (const std::string& s : items)
    out += "\n" + indent + "    std::string(" + cpp_literal(s) + "),";
  return out + (items.empty() ? "}" : "\n" + indent + "}");
}

std::string version_init(const SemanticVersion& v) {
  return "{" + std::to_string(v.major) + ", " + std::to_string(v.minor) + ", " +
         std::to_string(v.patch) + "}";
}

std::string manifest_source(const fs::path& manifest_path, const fs::path& capabilities) {
  const std::string where = manifest_path.string();
  json m;
  try {
    m = json::parse(read_file(manifest_path));
  } catch (const json::exception& e) {
    fail(where + ": " + e.what());
  }
  if (!m.is_object()) fail(where + ": must be an object");
  const fs::path base = manifest_path.parent_path();

  const json& tray = field(m, "trayIcon", where);
  const json& package = field(m, "package", where);
  if (!tray.is_object() || !package.is_object()) fail(where + ": trayIcon and package are objects");

  const Image window_icon = first_ico_image(base / text(m, "windowIcon", where));
  const Image tray_image = decode_png(read_file(base / text(tray, "image", where + " trayIcon")),
                                      text(tray, "image", where));
  const tovrin::webview::Capability capability = tovrin::assets::load_capability(capabilities);

  std::ostringstream o;
  o << "// Generated by tovrin-embed-assets from " << manifest_path.filename().string()
    << ". Do not edit.\n"
    << "#include <iterator>\n#include <string>\n#include <string_view>\n\n"
    << "#include \"assets/app_manifest.hpp\"\n\n"
    << "namespace tovrin::assets {\nnamespace {\nusing namespace std::string_view_literals;\n\n"
    << pixel_array("kWindowIcon", window_icon.rgba) << "\n"
    << pixel_array("kTrayImage", tray_image.rgba) << "}  // namespace\n\n"
    << "const AppManifest& app_manifest() {\n"
    << "  static const AppManifest manifest = [] {\n"
    << "    AppManifest m;\n"
    << "    m.product_name = " << cpp_literal(text(m, "productName", where)) << ";\n"
    << "    m.version = " << version_init(parse_version(text(m, "version", where), where)) << ";\n"
    << "    m.identifier = " << cpp_literal(text(m, "identifier", where)) << ";\n"
    << "    m.dev_url = " << cpp_literal(text(m, "devUrl", where)) << ";\n"
    << "    m.frontend_dist = " << cpp_literal(text(m, "frontendDist", where)) << ";\n"
    << "    m.bundle_icons = " << string_vector(texts(m, "bundleIcons", where), "    ") << ";\n"
    << "    m.package.name = " << cpp_literal(text(package, "name", where + " package")) << ";\n"
    << "    m.package.version = "
    << version_init(parse_version(text(package, "version", where + " package"), where)) << ";\n"
    << "    m.package.authors = " << string_vector(texts(package, "authors", where), "    ")
    << ";\n"
    << "    m.package.description = "
    << cpp_literal(text(package, "description", where + " package")) << ";\n"
    << "    m.package.package_name = "
    << cpp_literal(text(package, "packageName", where + " package")) << ";\n"
    << "    m.window_icon.width = " << window_icon.width << ";\n"
    << "    m.window_icon.height = " << window_icon.height << ";\n"
    << "    m.window_icon.rgba.assign(std::begin(kWindowIcon), std::end(kWindowIcon));\n"
    << "    m.tray.id = \"main\";\n"
    << "    m.tray.title = " << cpp_literal(text(tray, "title", where + " trayIcon")) << ";\n"
    << "    m.tray.image.width = " << tray_image.width << ";\n"
    << "    m.tray.image.height = " << tray_image.height << ";\n"
    << "    m.tray.image.rgba.assign(std::begin(kTrayImage), std::end(kTrayImage));\n"
    << "    m.capability.windows = " << string_vector(capability.windows, "    ") << ";\n"
    << "    m.capability.operations = " << string_vector(capability.operations, "    ") << ";\n"
    << "    return m;\n"
    << "  }();\n"
    << "  return manifest;\n"
    << "}\n\n}  // namespace tovrin::assets\n";
  return o.str();
}

// --- assets ---------------------------------------------------------------

struct Asset {
  std::string key;
  fs::path file;
  std::string compressed;
  std::size_t plain_size = 0;
};

std::vector<Asset> collect(const fs::path& dist) {
  if (!fs::is_directory(dist)) fail("no interface build at " + dist.string());
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    assets.push_back(
        {"/" + entry.path().lexically_relative(dist).generic_string(), entry.path(), {}});
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  bool has_page = std::any_of(assets.begin(), assets.end(),
                              [](const Asset& a) { return a.key == "/index.html"; });
  if (!has_page) fail(dist.string() + " holds no index.html");
  return assets;
}

void compress_all(std::vector<Asset>& assets, int quality) {
  std::atomic<std::size_t> next{0};
  std::vector<std::string> errors(assets.size());
  auto work = [&] {
    for (std::size_t i; (i = next++) < assets.size();) {
      try {
        const std::string plain = read_file(assets[i].file);
        assets[i].plain_size = plain.size();
        assets[i].compressed = tovrin::assets::brotli_compress(plain, quality);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    }
  };
  unsigned n = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::min<std::size_t>(n, assets.size()); ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  for (const std::string& e : errors) {
    if (!e.empty()) fail(e);
  }
}

void write_assets(const std::vector<Asset>& assets, const fs::path& out) {
  const fs::path blobs = fs::absolute(out / "embedded");
  fs::remove_all(blobs);  // no stale streams of removed files
  fs::create_directories(blobs);

  std::ostringstream s, c;
  s << "/* Generated by tovrin-embed-assets: the compressed interface files. */\n"
    << "  .section .rodata.tovrin_assets,\"a\",@progbits\n";
  c << "// Generated by tovrin-embed-assets. Do not edit.\n"
    << "#include <cstddef>\n#include <string_view>\n\n"
    << "#include \"assets/embedded_asset_table.hpp\"\n\n"
    << "extern \"C\" {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string sym = "tovrin_asset_" + std::to_string(i);
    const fs::path blob = blobs / (std::to_string(i) + ".br");
    write_file(blob, assets[i].compressed);
    s << "  .globl " << sym << "\n  .hidden " << sym << "\n  .type " << sym << ", @object\n"
      << "  .balign 16\n"
      << sym << ":\n  .incbin " << asm_string(blob.string()) << "\n"
      << "  .size " << sym << ", .-" << sym << "\n";
    c << "extern const unsigned char " << sym << "[];\n";
  }
  s << "  .section .note.GNU-stack,\"\",@progbits\n";
  c << "}\n\nnamespace tovrin::assets {\n\n"
    << "const EmbeddedAssetTable& embedded_asset_table() {\n"
    << "  using namespace std::string_view_literals;\n"
    << "  static const EmbeddedAssetTable table = [] {\n"
    << "    EmbeddedAssetTable t;\n"
    << "    t.reserve(" << assets.size() << ");\n"
    << "    auto add = [&t](std::string_view path, const unsigned char* data, std::size_t size,\n"
    << "                    std::size_t plain_size) {\n"
    << "      t.emplace(path, EmbeddedAsset{path, data, size, plain_size});\n"
    << "    };\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    c << "    add(" << cpp_literal(assets[i].key) << ", tovrin_asset_" << i << ", "
      << assets[i].compressed.size() << ", " << assets[i].plain_size << ");\n";
  }
  c << "    return t;\n  }();\n  return table;\n}\n\n}  // namespace tovrin::assets\n";
  write_file(out / "embedded_assets.S", s.str());
  write_file(out / "embedded_assets.cpp", c.str());
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  const bool complete = argc % 2 == 1 && args.count("--dist") && args.count("--manifest") &&
                        args.count("--capabilities") && args.count("--out");
  if (!complete) {
    std::cerr << "usage: tovrin-embed-assets --dist DIR --manifest FILE --capabilities DIR "
                 "--out DIR [--quality 0-11]\n";
    return 2;
  }
  try {
    int quality = 11;
    if (args.count("--quality")) {
      const std::string& q = args["--quality"];
      auto r = std::from_chars(q.data(), q.data() + q.size(), quality);
      if (r.ec != std::errc() || r.ptr != q.data() + q.size() || quality < 0 || quality > 11) {
        fail("--quality must be 0 to 11");
      }
    }
    const fs::path out = args["--out"];
    fs::create_directories(out);
    std::string manifest = manifest_source(args["--manifest"], args["--capabilities"]);
    std::vector<Asset> assets = collect(args["--dist"]);
    compress_all(assets, quality);
    write_assets(assets, out);
    write_file(out / "app_manifest_data.cpp", manifest);
  } catch (const std::exception& e) {
    std::cerr << "tovrin-embed-assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
