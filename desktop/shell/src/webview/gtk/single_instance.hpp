// One instance per user and identifier, through a Unix socket: the first
// start listens, a later start connects, hands over its arguments and working
// folder, and exits once the first has acknowledged it. Only peers of the
// same user are listened to. Who is first is settled atomically by a lock
// file held for the life of the process, always in the user's data folder;
// the first writes into it where it listens, so a later start finds it
// whatever its own environment (with or without XDG_RUNTIME_DIR). A first
// instance that is ending refuses hand-overs: the later start then waits for
// it to end and runs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::webview::gtk {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

enum class InstanceRole {
  First,       // this process runs; it listens for later starts
  HandedOver,  // another instance took the hand-over: exit 0
  Unreachable  // another instance runs but took no hand-over: exit without running
};

class SingleInstance {
 public:
  // The hook runs on the GTK loop; the hand-over is read off it.
  InstanceRole hand_over_or_listen(const std::string& identifier, const Handover& mine,
                                   std::function<void(const Handover&)> on_second_instance);
  // From now on hand-overs are refused (the process is ending).
  void refuse_hand_overs() { refusing_->store(true); }
  ~SingleInstance();

 private:
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  unsigned watch_ = 0;
  std::string socket_path_;  // empty for an abstract socket
  std::shared_ptr<std::function<void(const Handover&)>> hook_;
  std::shared_ptr<std::atomic<bool>> refusing_ = std::make_shared<std::atomic<bool>>(false);
};

// Parses one hand-over message; false when it is not one.
bool parse_handover(const std::string& text, Handover* out);
std::string encode_handover(const Handover& h);

}  // namespace tovrin::webview::gtk
