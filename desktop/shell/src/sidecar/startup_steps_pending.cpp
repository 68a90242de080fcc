// Temporary bodies until the sidecar support lands.
#include "sidecar/startup_steps.hpp"

namespace tovrin::sidecar {

void write_install_log_header() {}
bool install_ffmpeg_sidecar(std::string* error) {
  if (error) *error = "ffmpeg sidecar install is not available in this build yet";
  return false;
}

}  // namespace tovrin::sidecar
