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

// The same for a stream whose plain size is known: decoded in one pass into
// memory of that size. nullopt also when the stream gives another size.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                             std::size_t plain_size);

}  // namespace tovrin::assets
