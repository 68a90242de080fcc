/*
 * Wraps the Brotli C library. Compression runs the encoder to completion in 64 KiB output chunks.
 * The decode overloads work either in growing 64 KiB steps or in one call into a buffer of the
 * known plain size. The library states live in unique_ptr with their destroy functions, so every
 * return path frees them. Encoding failure throws; any decoding mismatch gives nullopt.
 */
#include "assets/brotli_codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tovrin::assets {

std::string brotli_compress(std::string_view plain, int quality) {
  std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> enc(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
  if (!enc) throw std::runtime_error("cannot create the Brotli encoder");
  BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_QUALITY, static_cast<uint32_t>(quality));
  BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_LGWIN, kBrotliWindowBits);
  // The hint is capped at 2^30 so that the cast to uint32_t cannot truncate a large input.
  BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_SIZE_HINT,
                            static_cast<uint32_t>(std::min<std::size_t>(plain.size(), 1u << 30)));

  std::string out;
  std::size_t avail_in = plain.size();
  auto next_in = reinterpret_cast<const uint8_t*>(plain.data());
  uint8_t buffer[1 << 16];
  // With FINISH the encoder consumes all input and then drains it, at most one buffer per pass,
  // until it reports the stream finished.
  while (true) {
    std::size_t avail_out = sizeof buffer;
    uint8_t* next_out = buffer;
    if (!BrotliEncoderCompressStream(enc.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in,
                                     &avail_out, &next_out, nullptr)) {
      throw std::runtime_error("Brotli compression failed");
    }
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    if (BrotliEncoderIsFinished(enc.get())) break;
  }
  return out;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;

  std::string out;
  std::size_t avail_in = size;
  const uint8_t* next_in = data;
  uint8_t buffer[1 << 16];
  while (true) {
    std::size_t avail_out = sizeof buffer;
    uint8_t* next_out = buffer;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    // Output is appended before the result is examined so that the final chunk of a SUCCESS pass
    // is kept.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the build wrote.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The buffer filled; the next pass gets a fresh buffer while the input stays where the
        // decoder stopped.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                             std::size_t plain_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;
  std::string out(plain_size, '\0');
  std::size_t avail_in = size;
  const uint8_t* next_in = data;
  std::size_t avail_out = out.size();
  auto* next_out = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult r =
      BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  // Anything but the whole stream filling the whole buffer: not what the build wrote.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || avail_out != 0) return std::nullopt;
  return out;
}

}  // namespace tovrin::assets
