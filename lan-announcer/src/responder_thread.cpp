/*
 * Runs the responder's event loop on its own thread, which other threads feed with registrations
 * and a shutdown request. Callers queue commands under the mutex and write the eventfd to wake the
 * loop's poll. Each pass hands queued services to the responder, runs its timers, and reads from
 * both sockets. The handle and the thread's lambda share ownership of Shared, so a detached thread
 * can outlive the handle.
 */
#include "responder_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <random>

#include "mdns_responder.h"
#include "multicast_sockets.h"

namespace tovrin::announcer {

namespace {

// Draws a uniform count of milliseconds from the closed range [low, high]; for example, 20 to 120
// can give any of 101 values.
class SystemRandom : public RandomSource {
 public:
  SystemRandom() : engine_(std::random_device{}()) {}
  std::chrono::milliseconds between(std::chrono::milliseconds low,
                                    std::chrono::milliseconds high) override {
    std::uniform_int_distribution<long long> pick(low.count(), high.count());
    return std::chrono::milliseconds(pick(engine_));
  }

 private:
  std::mt19937 engine_;
};

struct ShutDownCommand {};
using Command = std::variant<ServiceDescription, ShutDownCommand>;

}  // namespace

struct ResponderThread::Shared {
  // The links given to the responder match the sockets' links_ in content and order, since open()
  // rewrote the caller's vector, so link indices agree between the two.
  Shared(MulticastSockets sockets_in, std::vector<MdnsLink> links, int wake)
      : sockets(std::move(sockets_in)),
        responder(sockets, random, std::move(links)),
        wake_fd(wake) {}
  ~Shared() { close(wake_fd); }

  void run();

  // Declaration order matters: responder holds references to random and sockets, so both are
  // initialized before it and destroyed after it.
  SystemRandom random;
  MulticastSockets sockets;
  MdnsResponder responder;
  int wake_fd;
  std::mutex mutex;
  std::condition_variable stopped_changed;
  std::deque<Command> commands;
  bool shutting_down = false;
  bool stopped = false;
};

void ResponderThread::Shared::run() {
  using Clock = std::chrono::steady_clock;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    std::deque<Command> batch;
    {
      std::lock_guard lock(mutex);
      // Swapping keeps the lock held only briefly; the responder then runs without it.
      batch.swap(commands);
    }
    for (auto& command : batch) {
      if (auto* service = std::get_if<ServiceDescription>(&command)) {
        responder.start(std::move(*service), Clock::now());
      } else {
        // Goodbyes go out before stopped is set; any commands queued after the shutdown in the
        // same batch are discarded.
        responder.shut_down();
        std::lock_guard lock(mutex);
        stopped = true;
        stopped_changed.notify_all();
        return;
      }
    }
    responder.handle_timers(Clock::now());

    int timeout = -1;
    if (const auto next = responder.next_wakeup()) {
      // Rounded up so poll does not return just before the timer is due, and clamped so a past
      // timer gives 0 and the wait lasts at most a minute; for example, 1.2 ms ahead gives 2.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
      timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000));
    }
    // poll skips entries whose descriptor is negative, so a family that could not be opened stays
    // in the array and is never reported ready.
    pollfd fds[3] = {{wake_fd, POLLIN, 0},
                     {sockets.descriptor(IpFamily::v4), POLLIN, 0},
                     {sockets.descriptor(IpFamily::v6), POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
      // Nothing sensible is left to wait on; keep timers going at a slow pace.
      ::usleep(100'000);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      // One read resets the eventfd counter, so several queued wake-ups cost a single pass.
      [[maybe_unused]] const auto ignored = read(wake_fd, &count, sizeof count);
    }
    for (const auto& [index, family] : {std::pair{1, IpFamily::v4}, std::pair{2, IpFamily::v6}}) {
      if (!(fds[index].revents & POLLIN)) continue;
      // Bounded per round so that timers and commands keep their turn under a flood.
      for (int n = 0; n < 64; ++n) {
        const auto packet = sockets.receive(family, buffer);
        if (!packet) break;
        // Each packet's data points into buffer, so it is handled before the next receive()
        // overwrites it.
        responder.handle_packet(*packet, Clock::now());
      }
    }
  }
}

std::variant<std::unique_ptr<ResponderThread>, std::string> ResponderThread::start(
    std::vector<MdnsLink>& links, RenameListener on_rename) {
  auto sockets = MulticastSockets::open(links);
  if (auto* error = std::get_if<std::string>(&sockets)) return *error;
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0)
    return std::string("cannot create the responder's wake-up event: ") + std::strerror(errno);
  auto shared =
      std::make_shared<Shared>(std::move(std::get<MulticastSockets>(sockets)), links, wake);
  // Set before the thread exists, so no lock is needed.
  shared->responder.set_rename_listener(std::move(on_rename));
  return std::unique_ptr<ResponderThread>(new ResponderThread(std::move(shared)));
}

ResponderThread::ResponderThread(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), thread_([shared = shared_] { shared->run(); }) {}

ResponderThread::~ResponderThread() {
  shut_down();
  if (wait_until_stopped(std::chrono::seconds(2))) {
    thread_.join();
  } else {
    thread_.detach();  // it holds its own share of the state
  }
}

std::optional<std::string> ResponderThread::register_service(ServiceDescription service) {
  if (auto refusal = check_service_type(service.service_type)) return refusal;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->shutting_down) return std::string("the responder is shutting down");
    shared_->commands.emplace_back(std::move(service));
  }
  const std::uint64_t one = 1;
  // A non-blocking eventfd write fails only when the counter is full, and then poll already sees
  // the eventfd readable.
  [[maybe_unused]] const auto ignored = write(shared_->wake_fd, &one, sizeof one);
  return std::nullopt;
}

std::optional<std::string> ResponderThread::shut_down() {
  {
    std::lock_guard lock(shared_->mutex);
    // Repeated calls queue at most one shutdown command, but each call still writes the eventfd.
    if (shared_->stopped) return std::nullopt;
    if (!shared_->shutting_down) {
      shared_->shutting_down = true;
      shared_->commands.emplace_back(ShutDownCommand{});
    }
  }
  const std::uint64_t one = 1;
  if (write(shared_->wake_fd, &one, sizeof one) < 0 && errno != EAGAIN) {
    return std::string("cannot wake the responder: ") + std::strerror(errno);
  }
  return std::nullopt;
}

bool ResponderThread::wait_until_stopped(std::chrono::milliseconds bound) {
  std::unique_lock lock(shared_->mutex);
  return shared_->stopped_changed.wait_for(lock, bound, [&] { return shared_->stopped; });
}

}  // namespace tovrin::announcer
