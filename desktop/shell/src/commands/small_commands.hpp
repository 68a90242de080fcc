// Bodies of the small commands.
#pragma once

#include <string>
#include <string_view>

#include "app/outcome.hpp"

namespace tovrin::commands {

// Opens an http or https URL in the desktop's browser: the page's open_url and
// a link the user follows in the page alike. Refuses one that carries the
// session token (platform::kSecretUrlRefused): the desktop's handler gets the
// URL on its command line (readable by every local user) and a browser keeps
// it in its history, and the token grants the whole local API.
app::Outcome open_url(const std::string& url);

app::Outcome open_folder(const std::string& path);
app::Outcome open_data_folder();
app::Outcome get_api_token();
app::Outcome get_backend_port();
app::Outcome get_wifi_ssid();
app::Outcome preview_heic_file();
app::Outcome preview_media_file();

}  // namespace tovrin::commands
