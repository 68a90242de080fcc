// The server log: where it lives, its rotation, and the pumps that copy the
// server's standard output and error into it line by line.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::server {

inline constexpr const char* kServerLogName = "tovrin-sync-server.log";
inline constexpr const char* kPreviousServerLogName = "tovrin-sync-server.1.log";

// One per start: the opened log behind an 8192-byte buffer and its own lock,
// shared by the two pumps; flushed and closed when the last pump lets go.
class ServerLogWriter {
 public:
  explicit ServerLogWriter(int fd);
  ~ServerLogWriter();
  ServerLogWriter(const ServerLogWriter&) = delete;
  ServerLogWriter& operator=(const ServerLogWriter&) = delete;

  // Writes the line and one LF, then flushes; errors are ignored.
  void write_line(std::string_view line);

 private:
  void flush_locked();

  std::mutex lock_;
  int fd_;
  std::string buffer_;
};

// The log folder's server log, else TovrinSyncAI in the profile folder;
// nullopt when neither resolves.
std::optional<std::filesystem::path> server_log_path();

// Creates the log's folder and moves an existing log to the previous-log name.
// Every failure is ignored.
void rotate_server_log(const std::filesystem::path& log);

// Opens the log for writing, created or truncated. Returns the descriptor,
// or -1 with errno set.
int open_server_log(const std::filesystem::path& log);

// Body of one pump thread: reads `fd` to its end (or to a read error, or to the
// first line that is not UTF-8) and writes each line into `writer`. Closes fd.
void pump_server_output(int fd, std::shared_ptr<ServerLogWriter> writer);

}  // namespace tovrin::server
