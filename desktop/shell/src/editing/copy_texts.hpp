// The edit copy's failures in the window's language ("en", "zh-CN", "zh-TW"):
// the free-space refusal, the sizes in the shared size text, and the copy
// step's other failures, their reasons worded here from the error number.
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

// "Photo source is not a file: {path}"
std::string not_a_file(const std::string& language, std::string_view label,
                       const std::string& path);

enum class CopyStep { Folder, Copy };

// "Could not create photo edit copy: the disk is full" (or "… edit directory: …"):
// the reason is worded here, never the system's own text, which comes in the
// process locale rather than the window's language.
std::string copy_failure(const std::string& language, std::string_view label, CopyStep step,
                         int errnum);

}  // namespace tovrin::editing
