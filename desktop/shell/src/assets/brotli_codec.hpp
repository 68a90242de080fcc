// One Brotli stream per embedded file: made by the build tool, read per request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::assets {

inline constexpr int kBrotliWindowBits = 22;

// Throws std::runtime_error when the encoder fails.
std::string brotli_compress(std::string_view plain, int quality);

// nullopt when the bytes are not one complete Brotli stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace tovrin::assets
