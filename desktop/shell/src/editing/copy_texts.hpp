// The edit copy's free-space refusal in the window's language ("en", "zh-CN",
// "zh-TW"), the sizes in the shared size text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin::editing {

struct SpaceShortfall {
  std::uintmax_t needed = 0;  // the copy and the reserve
  std::uintmax_t free = 0;
  std::uintmax_t kept = 0;  // what copies being made still have to write
};

// `label` names the copy: "Vimbrel", "Kestrum", "photo" or "video".
std::string space_refusal(const std::string& language, std::string_view label,
                          const std::string& folder, const SpaceShortfall& shortfall);

}  // namespace tovrin::editing
