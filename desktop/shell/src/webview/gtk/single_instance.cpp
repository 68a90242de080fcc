#include "webview/gtk/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/folders.hpp"
#include "webview/gtk/main_thread.hpp"

namespace tovrin::webview::gtk {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
// A hand-over that takes longer than this is cut off.
constexpr auto kReadLimit = std::chrono::seconds(2);
// How long a later start tries to reach a first instance that is still
// setting up its socket.
constexpr auto kConnectLimit = std::chrono::seconds(5);
// How long a later start waits for the first to acknowledge its hand-over.
constexpr int kAckLimitMs = 5000;
// How long a later start waits for a first instance that refused it because
// it is ending (it stops the server first) before giving up.
constexpr auto kEndLimit = std::chrono::seconds(60);
// How long an abstract name an ended instance held may take to come free.
constexpr auto kRebindLimit = std::chrono::seconds(2);

// Socket address: a file in the user's private runtime folder when there is
// one, else an abstract name that carries the user id.
socklen_t make_address(const std::string& identifier, sockaddr_un* addr, std::string* path) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && st.st_uid == getuid()) {
    std::string p = std::string(runtime) + "/" + identifier + ".instance";
    if (p.size() < sizeof addr->sun_path) {
      std::memcpy(addr->sun_path, p.c_str(), p.size() + 1);
      *path = p;
      return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
    }
  }
  std::string name = identifier + ".instance." + std::to_string(getuid());
  if (name.size() + 1 > sizeof addr->sun_path) name.resize(sizeof addr->sun_path - 1);
  addr->sun_path[0] = '\0';
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  path->clear();
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The lock file, in the user's data folder in every case: a start with
// XDG_RUNTIME_DIR and one without it (after su, sudo -u, some session
// managers) must meet at the same lock, or both would run on one data folder.
std::string lock_path_for(const std::string& identifier) {
  const auto base = platform::local_app_data_folder();
  if (!base) return {};
  const auto folder = *base / identifier;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || st.st_uid != getuid()) return {};
  return (folder / (identifier + ".instance.lock")).string();
}

// Where the lock's holder listens, written into the lock file once it does:
// a later start connects there whatever its own environment would choose.
constexpr std::string_view kFileTag = "socket file:", kAbstractTag = "socket abstract:";

std::string describe_address(const sockaddr_un& addr, socklen_t len) {
  const std::size_t name_len = len - offsetof(sockaddr_un, sun_path);
  if (addr.sun_path[0] == '\0') {
    return std::string(kAbstractTag) + std::string(addr.sun_path + 1, name_len - 1) + "\n";
  }
  return std::string(kFileTag) + addr.sun_path + "\n";
}

std::optional<std::pair<sockaddr_un, socklen_t>> read_address(int lfd) {
  char buf[256];
  const ssize_t n = pread(lfd, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(n));
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;  // not written whole yet
  text = text.substr(0, end);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (text.rfind(kFileTag, 0) == 0) {
    const auto path = text.substr(kFileTag.size());
    if (path.empty() || path[0] != '/' || path.size() + 1 > sizeof addr.sun_path ||
        path.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return std::pair{addr,
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1)};
  }
  if (text.rfind(kAbstractTag, 0) == 0) {
    const auto name = text.substr(kAbstractTag.size());
    if (name.empty() || name.size() + 1 > sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return std::pair{addr,
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
  }
  return std::nullopt;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Reads until EOF with a deadline; a slow or huge sender is cut off.
std::string read_message(int fd) {
  std::string out;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
  while (out.size() < kMaxMessage) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool write_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    // A peer that has gone must not end this process with SIGPIPE.
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string encode_handover(const Handover& h) {
  nlohmann::ordered_json j{{"args", h.args}, {"cwd", h.cwd}};
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool parse_handover(const std::string& text, Handover* out) {
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  auto args = j.find("args");
  auto cwd = j.find("cwd");
  if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string()) return false;
  Handover h;
  for (const auto& a : *args) {
    if (!a.is_string()) return false;
    h.args.push_back(a.get<std::string>());
  }
  h.cwd = cwd->get<std::string>();
  *out = std::move(h);
  return true;
}

namespace {

enum class Answer {
  Taken,     // the first instance acknowledged the hand-over
  Refused,   // it answered no (it is ending), or gave no acknowledgement
  NoAnswer,  // nobody could be reached in time
  Stranger,  // the name is another user's
};

// Connects to the first instance and hands over; retried while the first is
// still between taking its place and listening.
using AddressSource = std::function<std::optional<std::pair<sockaddr_un, socklen_t>>()>;

Answer hand_over(const AddressSource& address, const Handover& mine) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  for (;;) {
    const auto where = address();
    int fd = where ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (where && fd < 0) return Answer::NoAnswer;
    if (where &&
        connect(fd, reinterpret_cast<const sockaddr*>(&where->first), where->second) == 0) {
      if (!same_user(fd)) {
        close(fd);
        return Answer::Stranger;
      }
      write_all(fd, encode_handover(mine));
      shutdown(fd, SHUT_WR);
      char ack = 0;
      ssize_t n = 0;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kAckLimitMs) > 0) n = read(fd, &ack, 1);
      close(fd);
      return n == 1 && ack == '1' ? Answer::Taken : Answer::Refused;
    }
    if (fd >= 0) close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return Answer::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits, bounded, for the lock's holder to let go (it ends).
bool wait_for_lock(int lfd, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (flock(lfd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Binds, retrying an abstract name that an ended instance has not let go of yet.
bool bind_name(int fd, const sockaddr_un& addr, socklen_t len, bool retry_taken) {
  const auto deadline = std::chrono::steady_clock::now() + kRebindLimit;
  for (;;) {
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return true;
    if (!retry_taken || errno != EADDRINUSE || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

InstanceRole SingleInstance::hand_over_or_listen(
    const std::string& identifier, const Handover& mine,
    std::function<void(const Handover&)> on_second_instance) {
  sockaddr_un addr{};
  std::string path;
  socklen_t len = make_address(identifier, &addr, &path);

  // The lock decides who is first; a socket file may be a crashed
  // instance's leftover, which only the lock holder removes.
  const std::string lock_path = lock_path_for(identifier);
  int lfd = lock_path.empty()
                ? -1
                : open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const AddressSource mine_address = [&] { return std::optional(std::pair{addr, len}); };
  const AddressSource holders_address = [&] { return read_address(lfd); };
  if (lfd >= 0 && flock(lfd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      close(lfd);
      lfd = -1;
    } else {
      switch (hand_over(holders_address, mine)) {
        case Answer::Taken:
          close(lfd);
          return InstanceRole::HandedOver;
        case Answer::Refused:
          // The running instance is ending: run once it has gone.
          if (wait_for_lock(lfd, kEndLimit)) break;
          [[fallthrough]];
        case Answer::NoAnswer:
        case Answer::Stranger:
          // Never a second window on the same data.
          close(lfd);
          return InstanceRole::Unreachable;
      }
    }
  }
  lock_fd_ = lfd;
  // What a crashed holder wrote names no listener now.
  if (lfd >= 0) {
    [[maybe_unused]] const int cleared = ftruncate(lfd, 0);
  }
  if (lfd < 0) {
    // No lock to be had: the socket alone decides, as well as it can.
    if (hand_over(mine_address, mine) == Answer::Taken) return InstanceRole::HandedOver;
  }
  if (!path.empty()) unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return InstanceRole::First;  // no hand-over possible: run as the first instance
  // Holding the lock, a taken abstract name is an ended instance's that has
  // not let go yet, or another user's.
  if (!bind_name(fd, addr, len, path.empty() && lfd >= 0)) {
    const int err = errno;
    close(fd);
    if (path.empty() && lfd < 0 && err == EADDRINUSE) {
      // Without a lock the bind settles it: whoever bound the name first runs.
      switch (hand_over(mine_address, mine)) {
        case Answer::Taken:
          return InstanceRole::HandedOver;
        case Answer::Stranger:
          return InstanceRole::First;
        default:
          return InstanceRole::Unreachable;
      }
    }
    return InstanceRole::First;  // no hand-over possible: run as the first instance
  }
  if (listen(fd, 8) != 0) {
    close(fd);
    return InstanceRole::First;
  }
  if (!path.empty()) chmod(path.c_str(), 0600);
  if (lfd >= 0) {
    const std::string where = describe_address(addr, len);
    // Unwritten, later starts find no address and cannot hand over.
    [[maybe_unused]] const ssize_t written = pwrite(lfd, where.data(), where.size(), 0);
  }
  listen_fd_ = fd;
  socket_path_ = path;
  hook_ = std::make_shared<std::function<void(const Handover&)>>(std::move(on_second_instance));
  watch_ = g_unix_fd_add(
      fd, G_IO_IN,
      [](gint lfd, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<SingleInstance*>(data);
        int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return G_SOURCE_CONTINUE;
        // A slow sender must not hold up the window: read it off the loop.
        std::thread([c, hook = self->hook_, refusing = self->refusing_] {
          if (same_user(c)) {
            Handover h;
            // An ending instance takes nothing: the later start runs after it.
            const bool taken = !refusing->load() && parse_handover(read_message(c), &h);
            if (taken && *hook) post_to_main([hook, h] { (*hook)(h); });
            write_all(c, taken ? "1" : "0");
          }
          close(c);
        }).detach();
        return G_SOURCE_CONTINUE;
      },
      this);
  return InstanceRole::First;
}

SingleInstance::~SingleInstance() {
  if (watch_) g_source_remove(watch_);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) close(lock_fd_);  // the lock goes last, after the socket file
}

}  // namespace tovrin::webview::gtk
