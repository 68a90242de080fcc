/*
 * Each quit flag is a function-local static that starts false and is built on its first call, so
 * even early callers see it initialised.
 */
#include "server/quit_flags.hpp"

namespace tovrin::server {

std::atomic<bool>& QUIT_STARTED() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& QUIT_STOP_DONE() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& QUIT_STOP_FINISHED() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& QUITTING() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace tovrin::server
