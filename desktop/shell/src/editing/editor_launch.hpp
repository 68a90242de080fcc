// Opening an edit copy in an editor, for photos and videos alike: the
// library file resolved and checked, the copy made, the editor started, and
// the copy removed again when the editor did not open it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.hpp"
#include "editing/edit_copy.hpp"

namespace tovrin::editing {

// The media an editor works on, and the words its texts use for it.
struct EditedMedia {
  std::string_view resolver_kind;
  std::string_view mime_prefix;
  std::string_view noun;   // "photo"
  std::string_view title;  // "Photo", where a text begins with it
  std::string_view log_tag;
};
inline constexpr EditedMedia kPhotos{kEditImage, "image/", "photo", "Photo", "[PHOTO_EDITOR]"};
inline constexpr EditedMedia kVideos{kEditVideo, "video/", "video", "Video", "[VIDEO_EDITOR]"};

// The library file behind the id when it is of the media; else nullopt with
// the resolver's failure or "{who} editing requires one {noun}".
std::optional<NativePreviewFileResponse> resolve_media_file(const EditorSystem& sys,
                                                            std::uint64_t file_id,
                                                            const EditedMedia& media,
                                                            std::string_view who,
                                                            std::string* error);

// A program file as an editor entry: id "app:{path}", its stem as name, the
// path as target; the two flags are the caller's to set.
std::optional<EditorFields> inspect_program(const std::filesystem::path& path);

// How large an editor's output file may grow while the app runs: enough for
// the thousands of lines that tell why an editor failed, small enough that
// an editor printing warnings all day does not fill the disk. Checked every
// `check_every`, so the file holds at most `cap` and what the editor writes
// in that time.
struct OutputBound {
  std::uintmax_t cap = 2 * 1024 * 1024;
  std::chrono::milliseconds check_every{250};
};

// Starts `program` with the copy as its one argument, without a shell, in a
// session of its own (as a desktop launcher does), and watches it for
// `early_exit_wait`: an editor that ends with a failure by then has not
// opened the copy. nullopt on success, else the start error (with what the
// editor printed on its error stream).
std::optional<std::string> launch_editor(
    const std::filesystem::path& program, const std::filesystem::path& copy,
    std::chrono::milliseconds early_exit_wait = kEditorStartWait, const OutputBound& bound = {});

// At the app's start: removes the output files of editors that have ended,
// and keeps those of editors an earlier run started and that still run
// under `bound`, each removed once its editor ends, as for an editor this
// run starts.
void adopt_editor_outputs(const OutputBound& bound = {});

// An editor the user chose, opened on a copy: the desktop's default
// application when `desktop_default`, else the program at `target` while it
// is still the one chosen (same id and name). Answers status, copyPath and
// editorName; "unavailable" without asking the server when the program is
// gone or changed.
struct ChosenEditor {
  std::string id, name, target;
  bool desktop_default = false;
};
app::Outcome open_in_chosen_editor(const EditorSystem& sys, std::uint64_t file_id,
                                   const EditedMedia& media, const ChosenEditor& editor);

// The maker's editor, found on disk, opened on a copy. Answers status and
// copyPath, and editorName when `answer_name` is given; "notInstalled"
// without asking the server when the editor is not found.
app::Outcome open_in_maker_editor(const EditorSystem& sys, std::uint64_t file_id,
                                  const EditedMedia& media, const MakerEditor& maker,
                                  const std::optional<std::string>& answer_name);

}  // namespace tovrin::editing
