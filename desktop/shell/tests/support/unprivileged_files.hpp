// File permission checks for a test that may run as root (as CI does): while
// an UnprivilegedFiles lives, the calling thread's file accesses are checked as
// the user nobody. Root's file capabilities go with a non-zero file-system uid
// and come back with 0, so nothing else about the process changes.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace tovrin::testing {

class UnprivilegedFiles {
 public:
  static constexpr uid_t kNobody = 65534;

  UnprivilegedFiles() : was_root_(::geteuid() == 0) {
    if (!was_root_) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    // setfsuid reports no failure; asking with an invalid id answers the current one.
    active_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kNobody;
  }
  ~UnprivilegedFiles() {
    if (!was_root_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  UnprivilegedFiles(const UnprivilegedFiles&) = delete;
  UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;

  // False only when root could not take the other identity.
  bool active() const { return !was_root_ || active_; }

 private:
  bool was_root_;
  bool active_ = false;
};

}  // namespace tovrin::testing
