#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "mdns_transport.h"
#include "service_registration.h"

namespace tovrin::announcer {

// Runs the multicast DNS responder on its own thread, over the real sockets and clock.
class ResponderThread {
 public:
  using RenameListener = std::function<void(const ServiceDescription&)>;

  // Opens the sockets on the links and starts the thread. `links` is left with the links that
  // could join the multicast group.
  static std::variant<std::unique_ptr<ResponderThread>, std::string> start(
      std::vector<MdnsLink>& links, RenameListener on_rename);

  ~ResponderThread();
  ResponderThread(const ResponderThread&) = delete;
  ResponderThread& operator=(const ResponderThread&) = delete;

  // Accepts the service (the type must be one DNS-SD allows) and starts probing for it.
  std::optional<std::string> register_service(ServiceDescription service);
  // Asks for goodbyes and the end of the thread; does not wait.
  std::optional<std::string> shut_down();
  // Waits at most `bound` for the goodbyes to be sent; true when the thread has ended.
  bool wait_until_stopped(std::chrono::milliseconds bound);

 private:
  struct Shared;
  explicit ResponderThread(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace tovrin::announcer
