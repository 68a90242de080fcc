/*
 * Keeps the server child and the last start error in function-local statics, each behind its own
 * mutex, with a liveness poll that never blocks and a way to drop a child without ending it.
 */
#include "server/backend_child.hpp"

#include <thread>

namespace tovrin::server {

BackendChildSlot& BACKEND_CHILD() {
  static BackendChildSlot slot;
  return slot;
}

LastStartErrorSlot& LAST_START_ERROR() {
  static LastStartErrorSlot slot;
  return slot;
}

std::optional<std::string> last_start_error() {
  std::lock_guard g(LAST_START_ERROR().lock);
  return LAST_START_ERROR().error;
}

void set_last_start_error(std::optional<std::string> error) {
  std::lock_guard g(LAST_START_ERROR().lock);
  LAST_START_ERROR().error = std::move(error);
}

ChildLiveness backend_child_alive() {
  std::lock_guard g(BACKEND_CHILD().lock);
  auto& child = BACKEND_CHILD().child;
  if (!child) return ChildLiveness::NoChild;
  return child->try_wait() ? ChildLiveness::Exited : ChildLiveness::Running;
}

void release_child(platform::Child child) {
  if (!child.valid() || child.try_wait()) return;
  // The thread owns the moved child and blocks in wait until it ends, which reaps it.
  std::thread([c = std::move(child)]() mutable { c.wait(); }).detach();
}

}  // namespace tovrin::server
