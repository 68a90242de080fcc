// What the editor commands share: the services they reach (behind seams so
// tests can stand in for the clock, the search folders and the desktop),
// the edit copy and the search for the maker's editors.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/native_file_resolver.hpp"

namespace tovrin::editing {

// How long a started editor is watched for an immediate failing exit.
inline constexpr std::chrono::milliseconds kEditorStartWait{1000};

struct EditorSystem {
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<std::filesystem::path()> data_folder;
  // Folders under which the maker's editors are installed, most preferred first.
  std::function<std::vector<std::filesystem::path>()> maker_search_folders;
  std::function<std::optional<std::string>()> path_variable;
  // Opens a file with the desktop's default application.
  std::function<bool(const std::filesystem::path&, std::string*)> open_default;
  // Where the photo editor dialog starts; nullopt: the dialog's own choice.
  std::function<std::optional<std::filesystem::path>()> programs_folder;
  ResolverOptions resolver;
  // How long a started editor is watched for an immediate failing exit.
  std::chrono::milliseconds editor_start_wait = kEditorStartWait;

  // The running system's services.
  static EditorSystem real();
};

// The maker's editors: folder name (also the name the texts use), program
// file, and how the log names a copy it could not remove again.
struct MakerEditor {
  std::string_view folder;
  std::string_view program;
  std::string_view log_tag;
  std::string_view failed_copy;
};
inline constexpr MakerEditor kVimbrel{"Vimbrel", "vimbrel", "[VIMBREL]", "edit copy"};
inline constexpr MakerEditor kKestrum{"Kestrum", "kestrum", "[VIDEO_EDITOR]", "Kestrum copy"};

// Only A-Z are folded.
bool ascii_iequals(std::string_view a, std::string_view b);

// Regular file (links followed) with a stem: its stem as text.
std::optional<std::string> program_stem(const std::filesystem::path& path);

// {folder}/{Name}/{program}, then {folder}/Programs/{Name}/{program} for each
// search folder, then each absolute folder of PATH; the first regular file
// that may be executed.
std::optional<std::filesystem::path> find_maker_editor(const EditorSystem& sys,
                                                       const MakerEditor& editor);

// Milliseconds since 1970 in decimal; nullopt with the clock's error.
std::optional<std::string> copy_time_stamp(std::chrono::system_clock::time_point now,
                                           std::string* error);

// Free space an edit copy leaves beside itself, for the sync server's writes.
inline constexpr std::uintmax_t kEditCopySpaceReserve = 1u << 20;

// What an edit copy reaches on the disk; tests stand in for it. Empty: the file system's.
struct CopyDisk {
  // Bytes free for the user in the folder's file system; nullopt when unknown.
  std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)> free_bytes;
  // Copies from `in` to its end into `out`: 0 or an errno.
  std::function<int(int in, int out)> copy_contents;
};

// `label` names the path in the failure texts: "Vimbrel", "Kestrum", "photo", "video".
// Never replaces an existing file: a taken name moves on to the next suffix.
// Copies made at the same time share the free space: each is checked against
// what is free less what the others still have to write.
std::optional<std::filesystem::path> create_edit_copy(const std::filesystem::path& source,
                                                      const std::filesystem::path& edit_folder,
                                                      const std::string& stamp,
                                                      std::string_view label, std::string* error,
                                                      const CopyDisk& disk = {});

// Deletes a copy whose editor did not open; a failure is logged with `tag`.
void remove_failed_copy(std::string_view tag, std::string_view what,
                        const std::filesystem::path& copy);

std::filesystem::path edit_folder(const EditorSystem& sys);

// The five fields of an `editor` argument: an object with all five keys (others
// ignored) or an array of the five values in key order. `record` names the
// type in reasons ("PhotoEditor"), `maker_key` is "isVimbrel" or "isKestrum".
struct EditorFields {
  std::string id, name, target;
  bool maker = false;
  bool system_default = false;
};
std::optional<EditorFields> read_editor_fields(const nlohmann::ordered_json& value,
                                               std::string_view record, std::string_view maker_key,
                                               std::string* reason);

}  // namespace tovrin::editing
