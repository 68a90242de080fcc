// Bodies of the small commands.
#pragma once

#include <string>
#include <string_view>

#include "app/outcome.hpp"

namespace tovrin::commands {

// Refuses a URL that carries the session token: the desktop's handler gets
// the URL on its command line (readable by every local user) and a browser
// keeps it in its history, and the token grants the whole local API.
app::Outcome open_url(const std::string& url);
inline constexpr const char* kTokenUrlRefused =
    "Refused to open a URL that carries this app's session token";
// Whether `url` holds `token` in any spelling a server would accept:
// anywhere in it, percent-encoded any number of times, in any letter case.
// An empty token is never found.
bool carries_token(std::string_view url, std::string_view token);

app::Outcome open_folder(const std::string& path);
app::Outcome open_data_folder();
app::Outcome get_api_token();
app::Outcome get_backend_port();
app::Outcome get_wifi_ssid();
app::Outcome preview_heic_file();
app::Outcome preview_media_file();

}  // namespace tovrin::commands
