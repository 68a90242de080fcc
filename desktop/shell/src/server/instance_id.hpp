#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tovrin::server {

struct InstanceIdSlot {
  std::mutex lock;
  std::optional<std::string> id;
};
InstanceIdSlot& INSTANCE_ID();

// "{wall-clock ns since 1970 in hex}-{pid in hex}", made once per process.
std::string instance_id();

}  // namespace tovrin::server
