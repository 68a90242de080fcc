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

// Why a started editor did not open the copy: it exited with a status, was
// ended by a signal, or ended at once; then what it printed, if anything.
enum class EditorEnd { Status, Signal, AtOnce };
std::string editor_end(const std::string& language, EditorEnd how, int number,
                       const std::string& printed);

// The reason an editor could not be started: in English the system's text
// as given, else the shell's own word for the error number.
std::string start_failure(const std::string& language, int errnum, const std::string& system_text);

// "Could not open the edit copy in {editor}: {why}"
std::string open_failure(const std::string& language, std::string_view editor,
                         const std::string& why);

// "Could not open the edit copy in the default {noun} app: {why}"
std::string default_app_open_failure(const std::string& language, std::string_view noun,
                                     const std::string& why);

// The chosen editor is gone, or is another program, since it was chosen.
std::string editor_gone(const std::string& language, std::string_view noun);
std::string editor_changed(const std::string& language, std::string_view noun);

}  // namespace tovrin::editing
