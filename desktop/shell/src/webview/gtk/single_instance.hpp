// One instance per user and identifier, through a Unix socket: the first
// start listens, a later start connects, hands over its arguments and working
// folder, and exits. Only peers of the same user are listened to.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovrin::webview::gtk {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  // True when another instance took the hand-over (the caller then exits 0).
  // False when this process is the first; it then listens on the loop.
  bool hand_over_or_listen(const std::string& identifier, const Handover& mine,
                           std::function<void(const Handover&)> on_second_instance);
  ~SingleInstance();

 private:
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::string socket_path_;  // empty for an abstract socket
  std::function<void(const Handover&)> hook_;
};

// Parses one hand-over message; false when it is not one.
bool parse_handover(const std::string& text, Handover* out);
std::string encode_handover(const Handover& h);

}  // namespace tovrin::webview::gtk
