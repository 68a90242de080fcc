// A scripted HTTP server on 127.0.0.1 at a port the system picks: every
// connection's request head is recorded and answered by the script.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovrin::testing {

// One reply for one connection: `bytes` is sent exactly as given, with no framing added, so tests
// can send malformed or truncated HTTP on purpose.
struct ScriptedAnswer {
  std::string bytes;
  bool keep_open = false;  // keep the connection open after the answer until the server stops
};

// Serves one connection at a time on its own thread. The constructor starts that thread and the
// destructor stops it, so every accessor is meant for the test thread while serving goes on.
class FakeResolverServer {
 public:
  using Script = std::function<ScriptedAnswer(const std::string& request)>;

  // Binds to loopback only and listens with a backlog of 16. Any socket, bind or listen failure
  // throws before the thread starts, so a half-built server never serves.
  explicit FakeResolverServer(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which is read back with getsockname just below.
    addr.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0) {
      throw std::runtime_error("fake server: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The kernel reports the port in network byte order, so ntohs converts it before it is stored.
    port_ = ntohs(addr.sin_port);
    // The pipe is the stop signal: serve polls its read end next to the listening and client
    // sockets.
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("fake server: pipe");
    // The thread starts last, so serve sees fd_, stop_pipe_ and port_ already set.
    thread_ = std::thread([this] { serve(); });
  }
  // A fixed answer for every connection.
  explicit FakeResolverServer(std::string bytes)
      : FakeResolverServer([bytes](const std::string&) { return ScriptedAnswer{bytes}; }) {}

  ~FakeResolverServer() {
    // One byte makes the read end readable, which wakes both the accept poll and the
    // per-connection poll in serve. The result is ignored on purpose.
    [[maybe_unused]] ssize_t w = ::write(stop_pipe_[1], "x", 1);
    thread_.join();
    // open_ is touched only by the serve thread, and that thread has been joined, so no lock is
    // needed here. Kept-open connections see EOF only now.
    for (int fd : open_) ::close(fd);
    ::close(fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  std::uint16_t port() const { return port_; }
  // Counts accepted connections, even those whose request never finished. It is atomic because
  // serve increments it while the test reads it.
  int connections() const { return connections_.load(); }
  // Returns a copy made under m_, so the caller never reads the vector while serve appends to it.
  std::vector<std::string> requests() {
    std::lock_guard g(m_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      // A failed poll, such as one interrupted by a signal, is simply retried.
      if (::poll(p, 2, -1) < 0) continue;
      // A stop request wins over any connection that is still waiting to be accepted.
      if (p[1].revents != 0) return;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      std::string request;
      char buf[4096];
      // Reads only until the blank line that ends the head. Any body bytes that arrive in the same
      // recv stay in the string. The loop also stops after 5 s of silence, on stop, or when the
      // peer closes, and the partial text is still recorded and answered.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q[2] = {{c, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(q, 2, 5000) <= 0 || q[1].revents != 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard g(m_);
        requests_.push_back(request);
      }
      // The script runs on the server thread, outside the lock.
      const ScriptedAnswer answer = script_(request);
      std::size_t sent = 0;
      while (sent < answer.bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n =
            ::send(c, answer.bytes.data() + sent, answer.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      if (answer.keep_open) {
        open_.push_back(c);
      } else {
        ::close(c);
      }
    }
  }

  Script script_;
  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  // Guards requests_ only.
  std::mutex m_;
  std::vector<std::string> requests_;
  std::vector<int> open_;
  std::thread thread_;
};

// "HTTP/1.1 200 OK" with a JSON body, as the server answers.
inline std::string ok_answer(const std::string& body) {
  // Content-Length is the exact byte count of the body, and "Connection: close" matches a server
  // that closes after replying.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace tovrin::testing
