#include "app/log.hpp"

#include <unistd.h>

#include <string>

namespace tovrin::app {

void log_line(std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(tag.size() + message.size() + 2);
  line.append(tag).append(" ").append(message).append("\n");
  // One write so lines from different threads do not interleave.
  [[maybe_unused]] ssize_t n = ::write(2, line.data(), line.size());
}

void log(std::string_view message) { log_line(kLogTag, message); }

}  // namespace tovrin::app
