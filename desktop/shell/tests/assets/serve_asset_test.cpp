/*
 * Checks serve_asset, which answers a request URL from a table of brotli-compressed files, along
 * with asset_key, asset_content_type, PlainAssetCache and brotli_decompress. TestTable builds a
 * small table in memory so each case controls the stored bytes. The parameterised cases map URLs
 * to the file served and its type. They cover routes that fall back to index.html, .html and
 * /index.html lookups, percent-decoding, dot segments and other origins. The remaining tests cover
 * damaged streams, a table without the page, reuse of decompressed bodies, eviction within a byte
 * budget and concurrent requests.
 */
#include "assets/serve_asset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "assets/brotli_codec.hpp"

namespace tovrin::assets {
namespace {

using namespace std::string_literals;

// The only origin whose URLs can name a file; each 200 answer also echoes it back as the allowed
// origin.
const std::string kOrigin = "tovrin://localhost";
const std::string kPage = "<!doctype html><html><body>page</body></html>";

// A small table made here, so the cases do not depend on the real interface build.
using Files = std::map<std::string, std::string>;

class TestTable {
 public:
  // Each file is compressed at quality 5 and entered with its true plain size.
  explicit TestTable(const Files& files) {
    for (const auto& [path, plain] : files) add(path, brotli_compress(plain, 5), plain.size());
  }
  // add stores the given bytes as they are, so tests can enter damaged streams or a wrong plain
  // size. The table entry only points into paths_ and blobs_.
  void add(const std::string& path, std::string stored, std::size_t plain_size) {
    paths_.push_back(path);
    blobs_.push_back(std::move(stored));
    // Taken after the move, so the entry points at the deque's element; appending to a deque keeps
    // existing elements in place, so the pointer stays valid.
    const std::string& blob = blobs_.back();
    table_[paths_.back()] = {paths_.back(), reinterpret_cast<const unsigned char*>(blob.data()),
                             blob.size(), plain_size};
  }
  TestTable(const TestTable&) = delete;  // the table points into this object
  const EmbeddedAssetTable& table() const { return table_; }

 private:
  std::deque<std::string> paths_, blobs_;  // stable addresses for the views
  EmbeddedAssetTable table_;
};

// Function-local statics are built once on first use, so every case shares one table and the
// compression is paid once.
const Files& files() {
  static const Files f = {
      {"/index.html", kPage},
      {"/assets/index-abc.js", "console.log('main');"},
      {"/assets/index-abc.css", "body{margin:0}"},
      {"/assets/worker-x.mjs", "self.onmessage=()=>{};"},
      {"/assets/font-x.woff2", "wOF2\x00\x01\x00\x00 font bytes"s},
      {"/favicon.png", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR"s},
      {"/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/docs/index.html", "<!DOCTYPE html>docs"},
      {"/about.html", "<html>about"},
      {"/data.json", "{\"a\":1}"},
      {"/bom.js", "\xEF\xBB\xBFlet a;"},
      {"/notes.txt", "hello"},
      {"/noext", "plain words"},
      {"/Upper.JS", "upper"},
      {"/readme.md", "# Title"},
      {"/weird name.js", "spaced"},
      {"/\xC3\xBC.js", "u umlaut"},
      {"/\xEF\xBF\xBD.js", "replacement"},
  };
  return f;
}

const TestTable& test_table() {
  static const TestTable t(files());
  return t;
}

// served is the table key whose bytes must come back; it differs from the URL's path whenever a
// fallback or normalisation applies.
struct Case {
  std::string url;
  std::string served;  // key of the file whose bytes come back
  std::string type;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "url '" << c.url << "'"; }

class ServeAssetCase : public ::testing::TestWithParam<Case> {};

TEST_P(ServeAssetCase, AnswersTheFileWithItsType) {
  const Case& c = GetParam();
  webview::AssetResponse r = serve_asset(test_table().table(), c.url, kOrigin);
  EXPECT_EQ(r.status, 200);
  // The body must equal the file's bytes before compression, byte for byte.
  EXPECT_EQ(r.bytes(), files().at(c.served));
  EXPECT_EQ(r.content_type, c.type);
  // A successful answer carries exactly one header, the allowed origin.
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(r.headers[0].second, kOrigin);
}

// A single path segment of 2^20 characters; it names no file, so the page is served.
const std::string kLongPath = "tovrin://localhost/" + std::string(1 << 20, 'a');
// 100000 ".." segments in front of a real file. Since ".." stays a segment, the key names nothing
// and the page is served.
std::string many_segments() {
  std::string url = "tovrin://localhost";
  for (int i = 0; i < 100000; ++i) url += "/..";
  return url + "/favicon.png";
}

// Anything that is not a table key after normalisation, including a file under another origin,
// gets index.html typed text/html. A found file keeps its own bytes. Extensions match
// case-sensitively, so /Upper.JS is served as itself but typed text/html.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeAssetCase,
    ::testing::Values(
        // root, empty and routes of the interface get the page
        Case{"tovrin://localhost", "/index.html", "text/html"},
        Case{"tovrin://localhost/", "/index.html", "text/html"},
        Case{"", "/index.html", "text/html"},
        Case{"tovrin://localhost/index.html", "/index.html", "text/html"},
        Case{"tovrin://localhost/settings?tab=storage", "/index.html", "text/html"},
        Case{"tovrin://localhost/settings#top", "/index.html", "text/html"},
        Case{"tovrin://localhost/?x=/favicon.png", "/index.html", "text/html"},
        // the files themselves
        Case{"tovrin://localhost/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        Case{"tovrin://localhost/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        Case{"tovrin://localhost/assets/worker-x.mjs", "/assets/worker-x.mjs", "text/javascript"},
        Case{"tovrin://localhost/assets/font-x.woff2", "/assets/font-x.woff2",
             "application/font-woff"},
        Case{"tovrin://localhost/favicon.png", "/favicon.png", "image/png"},
        Case{"tovrin://localhost/favicon.png?v=2#x", "/favicon.png", "image/png"},
        Case{"tovrin://localhost/logo.svg", "/logo.svg", "image/svg+xml"},
        Case{"tovrin://localhost/data.json", "/data.json", "application/json"},
        Case{"tovrin://localhost/bom.js", "/bom.js", "text/javascript"},
        Case{"tovrin://localhost/notes.txt", "/notes.txt", "text/plain"},
        Case{"tovrin://localhost/noext", "/noext", "text/html"},
        Case{"tovrin://localhost/Upper.JS", "/Upper.JS", "text/html"},
        Case{"tovrin://localhost/readme.md", "/readme.md", "text/html"},
        // a missing file gets the page, typed from the page's bytes
        Case{"tovrin://localhost/assets/none.js", "/index.html", "text/html"},
        Case{"tovrin://localhost/Assets/index-abc.js", "/index.html", "text/html"},
        // ".html" and "/index.html" look-ups
        Case{"tovrin://localhost/about", "/about.html", "text/html"},
        Case{"tovrin://localhost/docs", "/docs/index.html", "text/html"},
        Case{"tovrin://localhost/docs/", "/docs/index.html", "text/html"},
        // one trailing slash, doubled and "." segments, backslashes
        Case{"tovrin://localhost/assets/index-abc.js/", "/assets/index-abc.js", "text/javascript"},
        // Only one slash is dropped: the file is found, but its type comes
        // from the requested path, whose extension is then "js/".
        Case{"tovrin://localhost/assets/index-abc.js//", "/assets/index-abc.js", "text/html"},
        Case{"tovrin://localhost/assets//index-abc.css", "/assets/index-abc.css", "text/css"},
        Case{"tovrin://localhost//favicon.png", "/favicon.png", "image/png"},
        Case{"tovrin://localhost/./assets/./index-abc.js", "/assets/index-abc.js",
             "text/javascript"},
        Case{"tovrin://localhost/assets\\index-abc.js", "/assets/index-abc.js", "text/javascript"},
        Case{"tovrin://localhost/assets%5Cindex-abc.js", "/assets/index-abc.js", "text/javascript"},
        // percent-decoding
        Case{"tovrin://localhost/assets/index%2Dabc.js", "/assets/index-abc.js", "text/javascript"},
        Case{"tovrin://localhost/assets%2Findex-abc.js", "/assets/index-abc.js", "text/javascript"},
        Case{"tovrin://localhost/weird%20name.js", "/weird name.js", "text/javascript"},
        Case{"tovrin://localhost/%C3%BC.js", "/\xC3\xBC.js", "text/javascript"},
        Case{"tovrin://localhost/%FF.js", "/\xEF\xBF\xBD.js", "text/javascript"},
        Case{"tovrin://localhost/%C3.js", "/\xEF\xBF\xBD.js", "text/javascript"},
        Case{"tovrin://localhost/%ED%A0%80.js", "/index.html", "text/html"},  // 3 x U+FFFD
        // hostile paths: ".." is kept as a segment, so it names nothing
        Case{"tovrin://localhost/assets/../favicon.png", "/index.html", "text/html"},
        Case{"tovrin://localhost/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
        Case{"tovrin://localhost/..%2f..%2fetc%2fpasswd", "/index.html", "text/html"},
        Case{"tovrin://localhost/..\\..\\favicon.png", "/index.html", "text/html"},
        Case{"tovrin://localhost/%C0%AE%C0%AE/favicon.png", "/index.html", "text/html"},
        Case{"tovrin://localhost/%C0%AFfavicon.png", "/index.html", "text/html"},
        Case{"tovrin://localhost/%00", "/index.html", "text/html"},
        Case{"tovrin://localhost/favicon.png%00", "/index.html", "text/html"},
        Case{"tovrin://localhost/favicon.png%00.js", "/index.html", "text/html"},
        Case{"tovrin://localhost/%", "/index.html", "text/html"},
        Case{"tovrin://localhost/%zz/%4", "/index.html", "text/html"},
        Case{"tovrin://localhost/favicon.png%", "/index.html", "text/html"},
        Case{kLongPath, "/index.html", "text/html"},
        Case{many_segments(), "/index.html", "text/html"},
        // the scheme's case is no part of the origin (WebKit lower-cases it)
        Case{"TOVRIN://localhost/favicon.png", "/favicon.png", "image/png"},
        // other origins never name a file: the same ones calls and navigations refuse
        Case{"tovrin://localhost.evil/favicon.png", "/index.html", "text/html"},
        Case{"tovrin://localhost:8080/favicon.png", "/index.html", "text/html"},
        Case{"http://127.0.0.1:7826/favicon.png", "/index.html", "text/html"},
        Case{"TOVRIN://LOCALHOST/favicon.png", "/index.html", "text/html"},
        Case{"tovrin://LOCALHOST/favicon.png", "/index.html", "text/html"},
        Case{"tovrin://LocalHost/assets/app.js", "/index.html", "text/html"},
        Case{"tovrin://user@localhost/favicon.png", "/index.html", "text/html"},
        Case{"tovrin://localhost@evil/favicon.png", "/index.html", "text/html"},
        Case{"tovrin:///favicon.png", "/index.html", "text/html"},
        Case{"tovrin:favicon.png", "/index.html", "text/html"},
        Case{"http://localhost/favicon.png", "/index.html", "text/html"},
        Case{"favicon.png", "/index.html", "text/html"}));

// After splitting, the remaining segments are joined by single slashes under a leading one; e.g.
// "a\\b/./c//" gives "/a/b/c". ".." and "..." are plain segments, so "a/../b" can only match a key
// containing that literal "..".
TEST(AssetKey, SplitsAtBothSeparatorsAndDropsEmptyAndDotSegments) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},
      {".", "/"},
      {"a\\b/./c//", "/a/b/c"},
      {"../x", "/../x"},
      {"a/../b", "/a/../b"},
      {"...", "/..."},
      {"/\\/\\", "/"},
      {"index.html", "/index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
}

struct TypeCase {
  std::string path;
  std::string bytes;
  std::string type;
};

TEST(AssetContentType, SignaturesFirstThenTheExtension) {
  // Bytes with "LP" at offset 34, which the table below expects to be typed as an embedded font
  // object.
  const std::string eot = std::string(34, '\0') + "LP";
  // The ftyp rows show that a signature needs its full match. A "qt" brand is not taken as mp4,
  // and bytes whose first four match the icon row are typed as an icon despite an mp4 brand after
  // them. The extension is whatever follows the last dot of the last segment, so "x.tar.gz" and
  // "dir.v2/file" fall to text/html.
  const TypeCase cases[] = {
      // HTML: leading whitespace, any case, a space or ">" after the tag
      {"x.js", "<!DOCTYPE html>", "text/html"},
      {"x", " \t\r\n<HtMl>", "text/html"},
      {"x.js", "<!-- note -->", "text/html"},
      {"x.js", "<p>", "text/html"},
      {"x.js", "<pre>", "text/javascript"},
      {"x.js", "<htmlx", "text/javascript"},
      {"x.js", "<html", "text/javascript"},  // nothing after the tag
      {"x.css", "<?xml version=\"1.0\"?>", "text/xml"},
      {"x.txt", "%PDF-1.7", "application/pdf"},
      {"x.txt", "%!PS-Adobe-3.0", "application/postscript"},
      // images, fonts, media, archives
      {"x", "\x89PNG\r\n\x1A\n", "image/png"},
      {"x.js", "\x89PNG\r\n\x1A\n", "image/png"},
      {"x", "GIF89a", "image/gif"},
      {"x", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"x", "BM", "image/bmp"},
      {"x", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"x", "RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"x.ico", "\x00\x00\x01\x00"s, "image/x-icon"},
      {"x", "wOF2", "application/font-woff"},
      {"x", "wOFF", "application/font-woff"},
      {"x", "OTTO", "font/otf"},
      {"x", "\x00\x01\x00\x00"s, "font/ttf"},
      {"x", eot, "application/vnd.ms-fontobject"},
      {"x",
       "\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00isommp42"s,
       "video/mp4"},
      {"x",
       "\x00\x00\x00\x14"
       "ftypqt  \x00\x00\x00\x00qt  "s,
       "text/html"},
      {"x",
       "\x00\x00\x01\x00"
       "ftypmp42"s,
       "image/x-icon"},
      {"x", "\x1F\x8B\x08", "application/x-gzip"},
      {"x", "PK\x03\x04", "application/zip"},
      {"x", "OggS\x00"s, "application/ogg"},
      // ".svg" is never sniffed
      {"x.svg", "<?xml version=\"1.0\"?>", "image/svg+xml"},
      {"x.svg", "\x89PNG\r\n\x1A\n", "image/svg+xml"},
      // a text/plain match (byte order marks) lets the extension decide
      {"x.js",
       "\xEF\xBB\xBF"
       "const a",
       "text/javascript"},
      {"x.json", "\xFE\xFF", "application/json"},
      {"x", "\xFF\xFE", "text/html"},
      // the extension table
      {"x.js", "", "text/javascript"},
      {"x.mjs", "a", "text/javascript"},
      {"x.css", "a", "text/css"},
      {"x.less", "a", "text/css"},
      {"x.sass", "a", "text/css"},
      {"x.styl", "a", "text/css"},
      {"x.html", "a", "text/html"},
      {"x.json", "a", "application/json"},
      {"x.jsonld", "a", "application/ld+json"},
      {"x.csv", "a", "text/csv"},
      {"x.ico", "a", "image/vnd.microsoft.icon"},
      {"x.mp4", "a", "video/mp4"},
      {"x.rtf", "a", "application/rtf"},
      {"x.txt", "a", "text/plain"},
      {"x.bin", "a", "application/octet-stream"},
      {"x.tar.gz", "a", "text/html"},
      {"x.JS", "a", "text/html"},
      {"dir.v2/file", "a", "text/html"},
      {"x.", "a", "text/html"},
      {"x", "a", "text/html"},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(asset_content_type(c.path, c.bytes), c.type) << c.path << " / " << c.bytes;
  }
}

// Each damaged stream makes decompression fail, and serving it gives a 500 with a plain-text
// message instead of partial output.
TEST(ServeAsset, DamagedStreamAnswers500WithoutCrashing) {
  const std::string good = brotli_compress(std::string(5000, 'x') + "tail", 5);
  const std::string damaged[] = {
      "not brotli at all",
      good.substr(0, good.size() / 2),  // truncated
      good + "extra",                   // bytes after the end of the stream
      "",
  };
  for (const std::string& stored : damaged) {
    // A fresh table for each stream, so the damaged entry is the only page there is.
    TestTable t(Files{});
    // 5004 is the true length of the good stream's text (5000 x's plus "tail"), so only the damage
    // can cause the failure.
    t.add("/index.html", stored, 5004);
    webview::AssetResponse r = serve_asset(t.table(), "tovrin://localhost/", kOrigin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_FALSE(r.bytes().empty());
  }
}

// When neither the requested file nor index.html is in the table there is nothing to fall back to,
// so the answer is 404.
TEST(ServeAsset, TableWithoutThePageAnswers404) {
  TestTable t(Files{{"/app.js", "x"}});
  webview::AssetResponse r = serve_asset(t.table(), "tovrin://localhost/other.js", kOrigin);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.content_type, "text/plain");
}

// Large enough for several output blocks of the decoder.
std::string big_text(int numbers) {
  std::string big;
  // 7919 * 300000 exceeds the int range, so the product is taken in long long before the
  // remainder.
  for (int i = 0; i < numbers; ++i) big += std::to_string(i * 7919LL % 1000003) + ",";
  return big;
}

// Without a cache, each call decompresses again: the two bodies compare unequal although their
// bytes match.
TEST(ServeAsset, WithoutKeepingEveryRequestDecompressesAnew) {
  const std::string big = big_text(300000);
  TestTable t(Files{{"/index.html", kPage}, {"/big.js", big}});
  webview::AssetResponse first = serve_asset(t.table(), "tovrin://localhost/big.js", kOrigin);
  webview::AssetResponse second = serve_asset(t.table(), "tovrin://localhost/big.js", kOrigin);
  EXPECT_EQ(first.bytes(), big);
  EXPECT_EQ(second.bytes(), big);
  EXPECT_NE(first.body, second.body);
}

TEST(ServeAsset, KeptFileIsAnsweredAgainFromTheSameBytes) {
  const std::string big = big_text(300000);
  TestTable t(Files{{"/index.html", kPage}, {"/big.js", big}});
  // kDefaultBudget is large enough here to keep both big.js and the page.
  PlainAssetCache kept(PlainAssetCache::kDefaultBudget);
  webview::AssetResponse first = serve_asset(t.table(), kept, "tovrin://localhost/big.js", kOrigin);
  // The query string is not part of the key, so this request is answered from the entry kept by
  // the first.
  webview::AssetResponse again =
      serve_asset(t.table(), kept, "tovrin://localhost/big.js?v=2", kOrigin);
  EXPECT_EQ(first.bytes(), big);
  EXPECT_EQ(again.body, first.body);  // no second decompression, no copy
  EXPECT_EQ(again.content_type, "text/javascript");
  // Every route that falls back to the page shares the page's bytes.
  webview::AssetResponse page = serve_asset(t.table(), kept, "tovrin://localhost/", kOrigin);
  webview::AssetResponse route =
      serve_asset(t.table(), kept, "tovrin://localhost/settings", kOrigin);
  EXPECT_EQ(route.body, page.body);
  EXPECT_EQ(route.content_type, "text/html");
  // The cache counts plain bytes: one copy of big.js and one of the page, however many routes
  // asked for the page.
  EXPECT_EQ(kept.kept_bytes(), big.size() + kPage.size());
}

TEST(ServeAsset, KeptFilesStayWithinTheBudgetLeastRecentlyAskedGoFirst) {
  const std::string a(1000, 'a'), b(1000, 'b'), c(1000, 'c'), huge(2500, 'h');
  const Files f = {
      {"/index.html", kPage}, {"/a.js", a}, {"/b.js", b}, {"/c.js", c}, {"/huge.js", huge}};
  TestTable t(f);
  // The budget holds two 1000-byte files plus the page, so a third small file forces an eviction,
  // and the 2500-byte file can never fit.
  PlainAssetCache kept(2 * 1000 + kPage.size());
  auto ask = [&](const std::string& path) {
    return serve_asset(t.table(), kept, "tovrin://localhost" + path, kOrigin);
  };
  struct Step {
    std::string path;
    std::vector<std::string> held;  // afterwards
  };
  // held lists the keys the cache must contain after each request. A file larger than the whole
  // budget is still served, but it evicts nothing.
  const std::vector<Step> steps = {
      {"/a.js", {"/a.js"}},
      {"/b.js", {"/a.js", "/b.js"}},
      {"/", {"/a.js", "/b.js", "/index.html"}},
      {"/a.js", {"/a.js", "/b.js", "/index.html"}},     // a is now the most recent
      {"/c.js", {"/a.js", "/c.js", "/index.html"}},     // b was the least recent
      {"/huge.js", {"/a.js", "/c.js", "/index.html"}},  // larger than the budget: not kept
      {"/huge.js", {"/a.js", "/c.js", "/index.html"}},
  };
  for (const Step& step : steps) {
    webview::AssetResponse r = ask(step.path);
    ASSERT_EQ(r.status, 200) << step.path;
    // The root request is answered with /index.html, so its expected bytes come from that key.
    EXPECT_EQ(r.bytes(), f.at(step.path == "/" ? "/index.html" : step.path)) << step.path;
    for (const std::string p : {"/a.js", "/b.js", "/c.js", "/huge.js", "/index.html"}) {
      bool expected = std::find(step.held.begin(), step.held.end(), p) != step.held.end();
      EXPECT_EQ(kept.holds(p), expected) << "after " << step.path << ": " << p;
    }
    // The total stays within the budget after every step, not only at the end.
    EXPECT_LE(kept.kept_bytes(), 2 * 1000 + kPage.size());
  }
}

TEST(ServeAsset, DamagedOrMisSizedStreamIsNeverKept) {
  const std::string plain = big_text(2000);
  const std::string good = brotli_compress(plain, 5);
  TestTable t(Files{{"/index.html", kPage}});
  // The stream itself is valid; only the plain size in the table is off by one in either
  // direction, and that alone must fail.
  t.add("/short.js", good, plain.size() - 1);  // the table's size disagrees with the stream
  t.add("/long.js", good, plain.size() + 1);
  t.add("/broken.js", "not brotli", 10);
  PlainAssetCache kept(PlainAssetCache::kDefaultBudget);
  for (const char* path : {"/short.js", "/long.js", "/broken.js"}) {
    // Each path is asked twice, so a failed first attempt cannot leave an entry that the second
    // request would return.
    for (int i = 0; i < 2; ++i) {
      webview::AssetResponse r =
          serve_asset(t.table(), kept, "tovrin://localhost"s + path, kOrigin);
      EXPECT_EQ(r.status, 500) << path;
    }
    EXPECT_FALSE(kept.holds(path)) << path;
  }
  // The three failures add nothing to the kept total.
  EXPECT_EQ(kept.kept_bytes(), 0u);
}

TEST(ServeAsset, RequestsFromSeveralThreadsShareOneKeptCopy) {
  const std::string big = big_text(100000);
  TestTable t(Files{{"/index.html", kPage}, {"/big.js", big}, {"/b.js", big + "b"}});
  // The budget fits big.js and the page but not b.js as well, so the threads keep evicting one
  // another's entries.
  PlainAssetCache kept(big.size() + kPage.size());  // not room for all: entries come and go
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&, n] {
      for (int i = 0; i < 20; ++i) {
        // (i + n) % 3 cycles each thread through the three paths out of step with the others; e.g.
        // thread 1 at i = 2 gets 0 and asks for /b.js.
        const std::string path = (i + n) % 3 == 0 ? "/b.js" : (i + n) % 3 == 1 ? "/big.js" : "/";
        webview::AssetResponse r =
            serve_asset(t.table(), kept, "tovrin://localhost" + path, kOrigin);
        const std::string& want = path == "/" ? kPage : path == "/b.js" ? big + "b" : big;
        // Mismatches are counted in an atomic and checked once after the joins, rather than
        // asserted inside the threads.
        if (r.bytes() != want) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The budget also holds while entries are added and evicted concurrently.
  EXPECT_LE(kept.kept_bytes(), big.size() + kPage.size());
}

// With a known plain size, the stream must yield exactly that many bytes and end exactly at the
// input's end. A size off by one either way, a truncated input or trailing bytes all give nullopt.
TEST(BrotliDecompress, KnownPlainSizeGivesTheBytesOrNothing) {
  const std::string plain = big_text(50000);
  const std::string stored = brotli_compress(plain, 5);
  const std::string empty = brotli_compress("", 5);
  auto data = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  EXPECT_EQ(brotli_decompress(data(stored), stored.size(), plain.size()), plain);
  EXPECT_EQ(brotli_decompress(data(empty), empty.size(), 0), "");
  EXPECT_EQ(brotli_decompress(data(stored), stored.size(), plain.size() - 1), std::nullopt);
  EXPECT_EQ(brotli_decompress(data(stored), stored.size(), plain.size() + 1), std::nullopt);
  EXPECT_EQ(brotli_decompress(data(stored), stored.size() - 1, plain.size()), std::nullopt);
  const std::string trailing = stored + "x";
  EXPECT_EQ(brotli_decompress(data(trailing), trailing.size(), plain.size()), std::nullopt);
}

}  // namespace
}  // namespace tovrin::assets
