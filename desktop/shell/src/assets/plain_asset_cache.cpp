/*
 * Serves decompressed embedded files from a size-bounded, least-recently-used store guarded by one
 * mutex. plain looks the path up and, on a miss, decompresses without the lock. It then hands the
 * result to keep, which evicts from the list's tail until the new bytes fit.
 */
#include "assets/plain_asset_cache.hpp"

#include <optional>

#include "assets/brotli_codec.hpp"

namespace tovrin::assets {

std::shared_ptr<const std::string> PlainAssetCache::plain(const EmbeddedAsset& asset) {
  {
    std::lock_guard lock(mu_);
    if (auto it = index_.find(asset.path); it != index_.end()) {
      // A hit moves its entry to the list's front; splice leaves the iterators stored in index_
      // valid.
      recent_.splice(recent_.begin(), recent_, it->second);
      return it->second->second;
    }
  }
  // Outside the lock: a large file must not hold up the answers for others.
  std::optional<std::string> bytes = brotli_decompress(asset.data, asset.size, asset.plain_size);
  if (!bytes) return nullptr;
  auto shared = std::make_shared<const std::string>(std::move(*bytes));
  keep(asset.path, shared);
  return shared;
}

void PlainAssetCache::keep(std::string_view path, std::shared_ptr<const std::string> bytes) {
  // A zero budget keeps nothing but empty files.
  if (bytes->size() > budget_) return;
  std::lock_guard lock(mu_);
  if (index_.count(path)) return;  // kept meanwhile by another request
  while (kept_ + bytes->size() > budget_) {
    kept_ -= recent_.back().second->size();
    index_.erase(recent_.back().first);
    recent_.pop_back();
  }
  kept_ += bytes->size();
  recent_.emplace_front(path, std::move(bytes));
  index_[path] = recent_.begin();
}

std::size_t PlainAssetCache::kept_bytes() const {
  std::lock_guard lock(mu_);
  return kept_;
}

bool PlainAssetCache::holds(std::string_view path) const {
  std::lock_guard lock(mu_);
  return index_.count(path) != 0;
}

}  // namespace tovrin::assets
