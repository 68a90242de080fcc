// Sizes on the disk as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin::platform {

enum class Rounding { Down, Up };

// "850.3 MB", "12.4 GB" (1 MB = 1,000,000 bytes, as file managers count),
// one decimal, rounded as asked: a size needed rounds up and a size free
// rounds down, so a refusal never reads as if the one fitted the other.
std::string disk_size_text(std::uintmax_t bytes, Rounding rounding);

}  // namespace tovrin::platform
