// A small file system of its own, mounted for a test (root only, as in CI).
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace tovrin::testing {

class MountedFolder {
 public:
  MountedFolder(const std::filesystem::path& at, const std::string& options,
                unsigned long flags = 0)
      : at_(at) {
    std::filesystem::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~MountedFolder() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace tovrin::testing
