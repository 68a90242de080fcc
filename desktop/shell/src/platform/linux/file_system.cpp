/*
 * Answers file-system questions through statvfs, stat and lstat, turning a failed call into
 * nullopt, false or a default. It hashes only regular files, with GLib's GChecksum read in 64 KiB
 * chunks.
 */
#include "platform/file_system.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tovrin::platform {

std::optional<std::uintmax_t> free_bytes(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. For example, 1000
  // blocks of 4096 bytes give 4096000. It is widened before multiplying so the product cannot
  // overflow.
  return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
}

std::uintmax_t allocation_unit(const std::filesystem::path& folder) {
  struct statvfs st {};
  // A zero f_frsize also falls back to 4096, so the result is never 0.
  if (::statvfs(folder.c_str(), &st) != 0 || st.f_frsize == 0) return 4096;
  return st.f_frsize;
}

bool mounted_noexec(const std::filesystem::path& folder) {
  struct statvfs st {};
  return ::statvfs(folder.c_str(), &st) == 0 && (st.f_flag & ST_NOEXEC) != 0;
}

std::optional<std::chrono::nanoseconds> status_change_time(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // Whole seconds and the nanosecond part are summed into one duration.
  return std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
}

bool is_symbolic_link(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& file) {
  // Without blocking, so a FIFO of that name is an unreadable file, not a hang.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  struct stat st {};
  // Directories, devices and FIFOs fail this test and so yield nullopt without any read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  static constexpr std::size_t kChunk = 1 << 16;
  auto buf = std::make_unique<unsigned char[]>(kChunk);
  while (ok) {
    const ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of file and counts as success; a negative read other than EINTR fails the whole
    // digest.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    g_checksum_update(sum.get(), buf.get(), n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return std::string(g_checksum_get_string(sum.get()));
}

}  // namespace tovrin::platform
