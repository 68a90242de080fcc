// Byte copies between open files, and a copy that replaces its target only
// once the new content is complete.
#pragma once

#include <filesystem>
#include <string>

namespace tovrin::platform {

// Copies from the current offset of `in` to its end into `out`; 0 or an errno.
int copy_file_contents(int in, int out);

// Copies `from` to a temporary name beside `to`, with the source's permission
// bits, then renames it over `to`: a program that is running can be replaced,
// and an interrupted copy never leaves a half-written `to`. "" or the error text.
std::string copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// An unnamed file open for writing in `folder` (O_TMPFILE), which vanishes
// with its descriptor unless linked: a descriptor, or -1 with errno set.
// EOPNOTSUPP, EISDIR and EINVAL say the file system has no unnamed files.
int open_unnamed_file(const std::filesystem::path& folder);
// Gives the unnamed file `fd` the name `target`, never replacing anything:
// 0, EEXIST when the name is taken, or the errno.
int link_unnamed_file(int fd, const std::filesystem::path& target);
// Makes open_unnamed_file fail as on a file system without unnamed files,
// so tests reach the path taken there.
void set_unnamed_files_unsupported(bool unsupported);

}  // namespace tovrin::platform
