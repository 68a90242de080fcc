// The interface build, compiled into the program: one Brotli stream a file.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace tovrin::assets {

struct EmbeddedAsset {
  std::string_view path;  // "/" + the file's path inside the interface build
  const unsigned char* data;
  std::size_t size;        // of the Brotli stream
  std::size_t plain_size;  // of the file itself
};

using EmbeddedAssetTable = std::unordered_map<std::string_view, EmbeddedAsset>;

// Defined in the generated embedded_assets.cpp (library tovrin_embedded).
const EmbeddedAssetTable& embedded_asset_table();

}  // namespace tovrin::assets
