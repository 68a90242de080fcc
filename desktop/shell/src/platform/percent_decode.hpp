// Percent-decoding of URL text, shared by the asset server and the check that
// no URL handed out carries the session token.
#pragma once

#include <string>
#include <string_view>

namespace tovrin::platform {

// One round of decoding; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tovrin::platform
