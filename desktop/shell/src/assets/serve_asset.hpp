// How the web view's requests to the app origin are answered from the table.
#pragma once

#include <string>
#include <string_view>

#include "assets/embedded_asset_table.hpp"
#include "assets/plain_asset_cache.hpp"
#include "webview/webview.hpp"

namespace tovrin::assets {

// Answers one request of the web view. Every path gets an answer: a path that
// names no file gets the page (/index.html), so routes of the interface reload.
// A URL of another origin than `origin` (compared as webview::origin_of does,
// like the page's calls and navigations) names no file.
// Files come out of `kept` when it holds them, else are decompressed (and kept).
webview::AssetResponse serve_asset(const EmbeddedAssetTable& table, PlainAssetCache& kept,
                                   const std::string& url, const std::string& origin);

// The same, keeping nothing: every request decompresses its file.
webview::AssetResponse serve_asset(const EmbeddedAssetTable& table, const std::string& url,
                                   const std::string& origin);

// The path a request names, decoded and without its leading "/"; "index.html"
// for the empty path. Keys are formed from it.
std::string requested_path(const std::string& url, const std::string& origin);

// "/" + the segments of the path split at "/" and "\", without empty and "." ones.
std::string asset_key(std::string_view path);

// Content type for the bytes served for a requested path: signatures first,
// then the path's extension.
std::string asset_content_type(std::string_view requested_path, std::string_view bytes);

}  // namespace tovrin::assets
