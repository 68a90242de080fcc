// Notifications the page scheduled for later, in time order. The clock is the
// caller's: the backend arms one timer for next_due() and shows take_due(now).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "webview/host_args.hpp"

namespace tovrin::webview {

class NotificationQueue {
 public:
  void add(NotificationSpec n) {
    auto at = n.at_ms.value_or(0);
    auto pos = items_.begin();
    while (pos != items_.end() && pos->at_ms.value_or(0) <= at) ++pos;
    items_.insert(pos, std::move(n));
  }
  // Drops the pending ones with these ids; answers how many went.
  std::size_t cancel(const std::vector<std::int64_t>& ids) {
    std::size_t before = items_.size();
    std::erase_if(items_, [&](const NotificationSpec& n) {
      for (auto id : ids) {
        if (n.id && *n.id == id) return true;
      }
      return false;
    });
    return before - items_.size();
  }
  std::vector<NotificationSpec> take_due(std::int64_t now_ms) {
    std::vector<NotificationSpec> due;
    while (!items_.empty() && items_.front().at_ms.value_or(0) <= now_ms) {
      due.push_back(std::move(items_.front()));
      items_.erase(items_.begin());
    }
    return due;
  }
  std::optional<std::int64_t> next_due() const {
    if (items_.empty()) return std::nullopt;
    return items_.front().at_ms.value_or(0);
  }
  const std::vector<NotificationSpec>& pending() const { return items_; }

 private:
  std::vector<NotificationSpec> items_;
};

}  // namespace tovrin::webview
