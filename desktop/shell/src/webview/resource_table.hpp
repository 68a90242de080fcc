// Host objects the page holds by number (images, menus, menu items, tray
// icons). The page drops its handle through resources:close; the object
// itself lives on while something native still uses it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "webview/host_args.hpp"

namespace tovrin::webview {

struct Resource {
  virtual ~Resource() = default;
  virtual const char* kind_name() const = 0;  // "image", "menu", ...
  // Called when the page closes its handle.
  virtual void on_close() {}
};

class ResourceTable {
 public:
  Rid add(std::shared_ptr<Resource> r) {
    Rid id = next_++;
    if (next_ == 0) next_ = 1;  // never hand out 0
    items_[id] = std::move(r);
    return id;
  }
  // The resource of this type, or OpError naming what was expected.
  template <class T>
  std::shared_ptr<T> get(Rid id, const char* what) const {
    auto it = items_.find(id);
    auto typed = it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    if (!typed)
      throw OpError("No " + std::string(what) + " with resource id " + std::to_string(id));
    return typed;
  }
  template <class T>
  std::shared_ptr<T> find(Rid id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // The id under which r is held; 0 when the page no longer holds it.
  Rid id_of(const Resource* r) const {
    for (const auto& [id, res] : items_) {
      if (res.get() == r) return id;
    }
    return 0;
  }
  // The page's id for r; a fresh one when the page had closed it.
  Rid handle(const std::shared_ptr<Resource>& r) {
    Rid id = id_of(r.get());
    return id != 0 ? id : add(r);
  }
  bool close(Rid id) {
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    auto res = std::move(it->second);
    items_.erase(it);
    res->on_close();
    return true;
  }
  std::size_t size() const { return items_.size(); }

 private:
  std::map<Rid, std::shared_ptr<Resource>> items_;
  Rid next_ = 1;
};

}  // namespace tovrin::webview
