// The check that no URL handed to another program carries a secret (the
// session token), made on the URL as that program's browser will read it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovrin::platform {

// Whether `url` holds `secret` in any form a browser turns back into it: a
// browser drops ASCII tabs and line breaks anywhere in a URL and maps the
// host's full-width and upper-case letters to ASCII lower case, dropping the
// invisible characters a domain name's mapping ignores, and looks a host up in
// its ASCII (punycode) form, where the ASCII letters of a label come back
// together; a server takes it percent-encoded any number of times and in any
// letter case. The check reads the whole URL that way (it can only find
// more). An empty secret is never found. A URL still encoded after
// kMaxDecodeRounds decodings is taken to carry it.
inline constexpr std::size_t kMaxDecodeRounds = 16;
bool carries_secret(std::string_view url, std::string_view secret);

}  // namespace tovrin::platform
