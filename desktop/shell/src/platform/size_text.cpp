#include "platform/size_text.hpp"

namespace tovrin::platform {

std::string disk_size_text(std::uintmax_t bytes, Rounding rounding) {
  constexpr std::uintmax_t kMb = 1000 * 1000, kGb = kMb * 1000;
  const bool gb = bytes >= kGb;
  const std::uintmax_t tenth = (gb ? kGb : kMb) / 10;
  const std::uintmax_t tenths = bytes / tenth + (rounding == Rounding::Up && bytes % tenth ? 1 : 0);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (gb ? " GB" : " MB");
}

}  // namespace tovrin::platform
