/*
 * Copies the server's piped output into the log file. One ServerLogWriter is shared by a pump
 * thread per stream. Each pump splits its reads into lines, strips LF and CR, and passes each line
 * to write_line, which holds the writer's lock, so lines from the two streams never mix mid-line.
 * The file closes when the last shared_ptr goes.
 */
#include "server/server_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/app_state.hpp"
#include "app/server_files.hpp"
#include "platform/folders.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::server {
namespace {

constexpr size_t kBufferSize = 8192;

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // An interrupted write is retried, and a zero or failed write abandons the rest of the data.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes one line read from the pipe; false when it ends the stream.
bool emit_line(std::string& line, ServerLogWriter& writer) {
  // An invalid line is not written, and the false return stops this stream's logging in
  // pump_server_output.
  if (!platform::is_valid_utf8(line)) return false;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  writer.write_line(line);
  return true;
}

}  // namespace

ServerLogWriter::ServerLogWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

ServerLogWriter::~ServerLogWriter() {
  std::lock_guard g(lock_);
  flush_locked();
  if (fd_ >= 0) ::close(fd_);
}

void ServerLogWriter::flush_locked() {
  write_all(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

void ServerLogWriter::write_line(std::string_view line) {
  std::lock_guard g(lock_);
  if (buffer_.size() + line.size() + 1 > kBufferSize) flush_locked();
  // A line too big for the buffer even alone, such as 9000 bytes, bypasses the buffer. The buffer
  // was just flushed, so order is kept.
  if (line.size() + 1 > kBufferSize) {
    write_all(fd_, line.data(), line.size());
    write_all(fd_, "\n", 1);
  } else {
    buffer_.append(line).push_back('\n');
  }
  flush_locked();
}

std::optional<std::filesystem::path> server_log_path() {
  if (auto logs = app::log_dir()) return *logs / kServerLogName;
  if (auto profile = platform::profile_folder()) {
    return *profile / app::kProfileFolderName / kServerLogName;
  }
  return std::nullopt;
}

void rotate_server_log(const std::filesystem::path& log) {
  std::error_code ec;
  std::filesystem::create_directories(log.parent_path(), ec);
  std::filesystem::rename(log, log.parent_path() / kPreviousServerLogName, ec);
}

int open_server_log(const std::filesystem::path& log) {
  return ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void pump_server_output(int fd, std::shared_ptr<ServerLogWriter> writer) {
  std::string line;
  char buf[kBufferSize];
  // After a line that is not text the stream's logging ends, but the pipe is
  // still drained: closing it would hand the server a broken pipe (and, by
  // default, SIGPIPE) on its next write.
  bool logging = true;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // At end of stream, a last line with no LF is still written.
      if (n == 0 && logging && !line.empty()) emit_line(line, *writer);
      break;
    }
    if (!logging) continue;
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (buf[i] != '\n') continue;
      // The append runs through the LF, so a line split across two 8192-byte reads is rejoined
      // with its earlier part.
      line.append(buf + start, i + 1 - start);
      start = i + 1;
      if (!emit_line(line, *writer)) {
        logging = false;
        line.clear();
        break;
      }
      line.clear();
    }
    if (logging) line.append(buf + start, static_cast<size_t>(n) - start);
  }
  // Drops this pump's share of the writer, and whichever pump finishes second triggers the flush
  // and close.
  writer.reset();
  ::close(fd);
}

}  // namespace tovrin::server
