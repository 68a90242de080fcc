// Bodies of the small commands.
#pragma once

#include <string>

#include "app/outcome.hpp"

namespace tovrin::commands {

app::Outcome open_url(const std::string& url);
app::Outcome open_folder(const std::string& path);
app::Outcome open_data_folder();
app::Outcome get_api_token();
app::Outcome get_backend_port();
app::Outcome get_wifi_ssid();
app::Outcome preview_heic_file();
app::Outcome preview_media_file();

}  // namespace tovrin::commands
