// Start-up steps of the sidecar area that setup_app calls.
#pragma once

#include <string>

namespace tovrin::sidecar {

// Appends the launch block to install.log; failures are logged there.
void write_install_log_header();
// Copies ffmpeg/ffprobe into the data folder when missing or out of date.
// Returns false with the failure text in *error.
bool install_ffmpeg_sidecar(std::string* error);

}  // namespace tovrin::sidecar
