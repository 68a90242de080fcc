/*
 * Copies bytes with copy_file_range and falls back to plain reads and writes. The replacing copy
 * is built on that: fill a dot-named partial file beside the target, set its mode, then rename it
 * over the target. Also wraps Linux O_TMPFILE unnamed files and links them through /proc, with a
 * process-wide switch that makes unnamed files look unsupported.
 */
#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/os_error.hpp"

namespace tovrin::platform {
namespace {
// Atomic, so it can be set and read from different threads without a data race.
std::atomic<bool> unnamed_files_unsupported{false};
}  // namespace

int copy_file_contents(int in, int out) {
  for (;;) {
    // Null offsets use and advance each descriptor's own position, so the read/write loop below
    // resumes exactly where this stopped. 1 << 30 is only a per-call cap; the loop repeats until
    // 0, the end of input.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Not offered between these files: plain reads and writes go on from
    // the same offsets.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return errno;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    ssize_t done = 0;
    // write may accept fewer bytes than asked, so the rest of the chunk is retried until all of it
    // is out.
    while (done < n) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

std::string copy_file_replacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_os_error_text();
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const std::string e = last_os_error_text();
    ::close(in);
    return e;
  }
  // For example, to = /opt/app/tool gives /opt/app/.tool.partial, in the same folder, so the
  // rename stays within one file system.
  const auto tmp = to.parent_path() / ("." + to.filename().native() + ".partial");
  ::unlink(tmp.c_str());  // a leftover of an interrupted copy
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const std::string e = last_os_error_text();
    ::close(in);
    return e;
  }
  int err = copy_file_contents(in, out);
  // The mode is applied only after the content is written, so the file stays 0600 while it is
  // filled. The 07777 mask keeps the permission, setuid, setgid and sticky bits.
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  // The rename runs only when every earlier step succeeded; any error removes the partial file and
  // leaves `to` untouched.
  if (err == 0 && ::rename(tmp.c_str(), to.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return os_error_text(err);
  }
  return {};
}

int open_unnamed_file(const std::filesystem::path& folder) {
  if (unnamed_files_unsupported.load()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int link_unnamed_file(int fd, const std::filesystem::path& target) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // With AT_SYMLINK_FOLLOW, linkat on /proc/self/fd/N links the open file itself. linkat never
  // overwrites an existing name, which is why a taken name gives EEXIST.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
}

void set_unnamed_files_unsupported(bool unsupported) { unnamed_files_unsupported = unsupported; }

}  // namespace tovrin::platform
