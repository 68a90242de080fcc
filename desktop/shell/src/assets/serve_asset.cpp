/*
 * Answers the web view's requests from the embedded asset table. requested_path turns a
 * same-origin URL into a decoded relative path, and asset_key normalises it into a table key.
 * serve_asset tries the path, then the path with .html, then its folder's index.html, then the
 * page itself, and decompresses the first key found through the PlainAssetCache.
 * asset_content_type picks the type by sniffing the plain bytes against signature tables, with the
 * extension as fallback. A missing page answers 404 and a damaged stream 500, both with a
 * plain-text body.
 */
#include "assets/serve_asset.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/percent_decode.hpp"
#include "platform/utf8_text.hpp"
#include "webview/admission.hpp"

namespace tovrin::assets {
namespace {

// The same origin test as the page's calls and navigations.
bool of_origin(const std::string& url, const std::string& origin) {
  // An empty origin matches no URL, so every request then falls back to the page.
  return !origin.empty() && webview::origin_of(url) == origin;
}

// --- content sniffing: the signature tables of the WHATWG MIME Sniffing standard ---

constexpr std::size_t kResourceHeaderMax = 1445;

struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

// ANDs each leading byte with the mask byte at the same index before comparing, so a 0x00 mask
// byte accepts any value there; input shorter than the pattern never matches.
bool matches(std::string_view bytes, const Signature& sig) {
  if (bytes.size() < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]), m = static_cast<unsigned char>(sig.mask[i]);
    if ((b & m) != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

bool is_whitespace_byte(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// HTML and XML are looked for after leading whitespace; the PDF check uses the bytes as given.
std::optional<std::string_view> sniff_scriptable(std::string_view bytes) {
  // Patterns that may follow leading whitespace; the HTML ones match case
  // insensitively and need a tag-terminating byte (space or ">") after them.
  static constexpr std::array kHtmlTags = {"<!DOCTYPE HTML"sv,
                                           "<HTML"sv,
                                           "<HEAD"sv,
                                           "<SCRIPT"sv,
                                           "<IFRAME"sv,
                                           "<H1"sv,
                                           "<DIV"sv,
                                           "<FONT"sv,
                                           "<TABLE"sv,
                                           "<A"sv,
                                           "<STYLE"sv,
                                           "<TITLE"sv,
                                           "<B"sv,
                                           "<BODY"sv,
                                           "<BR"sv,
                                           "<P"sv,
                                           "<!--"sv};
  std::size_t start = 0;
  while (start < bytes.size() && is_whitespace_byte(bytes[start])) ++start;
  std::string_view rest = bytes.substr(start);
  for (std::string_view tag : kHtmlTags) {
    // A tag must be followed by one more byte, read below as `after`; this size check keeps that
    // read in range.
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) {
      char c = rest[i];
      // Only the input is upper-cased and the tags are written upper-case, so "<html>" matches
      // "<HTML" followed by ">".
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == tag[i];
    }
    char after = rest[tag.size()];
    if (same && (after == ' ' || after == '>')) return "text/html";
  }
  // The XML test is case-sensitive and needs no terminating byte.
  if (rest.substr(0, 5) == "<?xml") return "text/xml";
  if (bytes.substr(0, 5) == "%PDF-") return "application/pdf";
  return std::nullopt;
}

constexpr std::string_view kFull4 = "\xFF\xFF\xFF\xFF"sv;

// Image, audio and video, font and archive signatures.
constexpr std::array kSignatures = {
    Signature{"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv,
              "application/postscript"sv},
    // Byte order marks: text, so the extension decides.
    Signature{"\xFE\xFF"sv, "\xFF\xFF"sv, "text/plain"sv},
    Signature{"\xFF\xFE"sv, "\xFF\xFF"sv, "text/plain"sv},
    Signature{"\xEF\xBB\xBF"sv, "\xFF\xFF\xFF"sv, "text/plain"sv},
    Signature{"\x00\x00\x01\x00"sv, kFull4, "image/x-icon"sv},
    Signature{"\x00\x00\x02\x00"sv, kFull4, "image/x-icon"sv},
    Signature{"BM"sv, "\xFF\xFF"sv, "image/bmp"sv},
    Signature{"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    Signature{"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    Signature{"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"sv},
    Signature{"FORM\x00\x00\x00\x00\x41IFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              "audio/aiff"sv},
    Signature{"ID3"sv, "\xFF\xFF\xFF"sv, "audio/mpeg"sv},
    Signature{"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, "application/ogg"sv},
    Signature{"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "audio/midi"sv},
    Signature{"RIFF\x00\x00\x00\x00\x41VI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              "video/avi"sv},
    Signature{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              "audio/wave"sv},
    Signature{"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
              "application/vnd.ms-fontobject"sv},
    Signature{"\x00\x01\x00\x00"sv, kFull4, "font/ttf"sv},
    Signature{"OTTO"sv, kFull4, "font/otf"sv},
    Signature{"ttcf"sv, kFull4, "font/collection"sv},
    // Both WOFF generations go out under the name the interface's loader expects.
    Signature{"wOFF"sv, kFull4, "application/font-woff"sv},
    Signature{"wOF2"sv, kFull4, "application/font-woff"sv},
    Signature{"\x1F\x8B\x08"sv, "\xFF\xFF\xFF"sv, "application/x-gzip"sv},
    Signature{"PK\x03\x04"sv, kFull4, "application/zip"sv},
    Signature{"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv,
              "application/x-rar-compressed"sv},
};

// Reads four bytes at `at` as a big-endian unsigned value; the caller keeps at + 3 within the
// input.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// Accepts a leading box whose big-endian size is a multiple of 4 and fits in the input, whose type
// is ftyp, and whose brand at offset 8, or at any 4-byte step from offset 16 inside the box,
// starts with mp4.
bool is_mp4(std::string_view b) {
  if (b.size() < 12) return false;
  std::uint32_t box_size = be32(b, 0);
  if (b.size() < box_size || box_size % 4 != 0) return false;
  if (b.substr(4, 4) != "ftyp") return false;
  if (b.substr(8, 3) == "mp4") return true;
  // Example: a box size of 24 lets the loop look at offsets 16 and 20 (20 + 3 <= 24) but not 24.
  for (std::size_t at = 16; at + 3 <= box_size; at += 4) {
    if (b.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Only the first 1445 bytes are examined; the HTML, XML and PDF checks win over the binary
// signatures, which are tried in table order, and MP4 comes last.
std::optional<std::string_view> sniff(std::string_view bytes) {
  bytes = bytes.substr(0, kResourceHeaderMax);
  if (auto t = sniff_scriptable(bytes)) return t;
  for (const Signature& sig : kSignatures) {
    if (matches(bytes, sig)) return sig.type;
  }
  if (is_mp4(bytes)) return "video/mp4";
  return std::nullopt;
}

// Matches the text after the last dot exactly and case-sensitively. No dot or an unlisted
// extension gives text/html; "app.min.js" gives text/javascript, "LOGO.SVG" text/html.
std::string_view type_for_extension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view ext = path.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr std::array kTable = {
      Entry{"js", "text/javascript"},
      Entry{"mjs", "text/javascript"},
      Entry{"css", "text/css"},
      Entry{"less", "text/css"},
      Entry{"sass", "text/css"},
      Entry{"styl", "text/css"},
      Entry{"html", "text/html"},
      Entry{"json", "application/json"},
      Entry{"jsonld", "application/ld+json"},
      Entry{"csv", "text/csv"},
      Entry{"ico", "image/vnd.microsoft.icon"},
      Entry{"svg", "image/svg+xml"},
      Entry{"mp4", "video/mp4"},
      Entry{"rtf", "application/rtf"},
      Entry{"txt", "text/plain"},
      Entry{"bin", "application/octet-stream"},
  };
  for (const Entry& e : kTable) {
    if (e.ext == ext) return e.type;
  }
  return "text/html";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string requested_path(const std::string& url, const std::string& origin) {
  std::string_view path;
  if (of_origin(url, origin)) {
    path = std::string_view(url).substr(url.find("://") + 3);
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  // Only one trailing slash is dropped, so "/docs/" reads as "/docs" and the folder candidate can
  // still append "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = platform::utf8_lossy(platform::percent_decode(path));
  // The bare origin, "/" and a foreign URL all arrive here as empty.
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// Rebuilds the key segment by segment, so "a//b", "./a/b" and "a\b" all give "/a/b", and an empty
// path gives "/". ".." is kept as a segment. The <= lets the loop run once more after a trailing
// separator, finding an empty segment that it skips.
std::string asset_key(std::string_view path) {
  std::string key = "/";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      if (key.size() > 1) key.push_back('/');
      key.append(segment);
    }
    start = end + 1;
  }
  return key;
}

// SVG skips sniffing because its markup could match the HTML or XML checks; a sniffed text/plain
// (a byte order mark) is ignored so that the extension decides.
std::string asset_content_type(std::string_view requested_path, std::string_view bytes) {
  if (!ends_with(requested_path, ".svg")) {
    auto sniffed = sniff(bytes);
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(type_for_extension(requested_path));
}

webview::AssetResponse serve_asset(const EmbeddedAssetTable& table, PlainAssetCache& kept,
                                   const std::string& url, const std::string& origin) {
  // Each candidate is normalised separately, so a request for "maps/" tries "/maps", "/maps.html",
  // "/maps/index.html" and "/index.html" in that order.
  const std::string path = requested_path(url, origin);
  const std::array candidates = {asset_key(path), asset_key(path + ".html"),
                                 asset_key(path + "/index.html"), asset_key("index.html")};
  const EmbeddedAsset* found = nullptr;
  for (const std::string& key : candidates) {
    if (auto it = table.find(key); it != table.end()) {
      found = &it->second;
      break;
    }
  }

  webview::AssetResponse response;
  // Every answer, failures included, names the origin as the allowed cross-origin requester.
  response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  auto fail = [&response](int status, const char* text) {
    response.status = status;
    response.content_type = "text/plain";
    response.body = std::make_shared<const std::string>(text);
    return response;
  };
  if (found == nullptr) return fail(404, "not found");  // only a table without the page
  std::shared_ptr<const std::string> plain = kept.plain(*found);
  // A damaged stream gives a 500 rather than an empty 200.
  if (!plain) return fail(500, "embedded asset is damaged");
  response.status = 200;
  // The type is judged from the requested path, not the matched key; a route such as "maps" has no
  // dot, which the extension table maps to text/html.
  response.content_type = asset_content_type(path, *plain);
  response.body = std::move(plain);
  return response;
}

webview::AssetResponse serve_asset(const EmbeddedAssetTable& table, const std::string& url,
                                   const std::string& origin) {
  // The cache lives only for this call, so nothing outlives the request.
  PlainAssetCache nothing_kept(0);
  return serve_asset(table, nothing_kept, url, origin);
}

}  // namespace tovrin::assets
