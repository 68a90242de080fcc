// The plain bytes of embedded files that were asked for lately, so a file
// asked for again (a reload, the map worker for each of its threads) is not
// decompressed again. Bounded in total size; the least recently asked go first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assets/embedded_asset_table.hpp"

namespace tovrin::assets {

class PlainAssetCache {
 public:
  // What the shell keeps: the start's files and a few more; the largest
  // (the map library) fits too.
  static constexpr std::size_t kDefaultBudget = 4u << 20;

  explicit PlainAssetCache(std::size_t budget_bytes) : budget_(budget_bytes) {}
  PlainAssetCache(const PlainAssetCache&) = delete;
  PlainAssetCache& operator=(const PlainAssetCache&) = delete;

  // The file's plain bytes, kept ones at once; nullptr when its stream is damaged.
  // A file larger than the whole budget is decompressed and not kept.
  std::shared_ptr<const std::string> plain(const EmbeddedAsset& asset);

  std::size_t kept_bytes() const;
  bool holds(std::string_view path) const;

 private:
  using Entry = std::pair<std::string_view, std::shared_ptr<const std::string>>;

  void keep(std::string_view path, std::shared_ptr<const std::string> bytes);

  const std::size_t budget_;
  mutable std::mutex mu_;
  std::size_t kept_ = 0;
  std::list<Entry> recent_;  // most recently asked first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace tovrin::assets
