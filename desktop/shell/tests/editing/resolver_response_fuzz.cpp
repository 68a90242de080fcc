// libFuzzer target: the resolver's reading of a server answer (UTF-8 test,
// status test, body, strict record) must never crash, whatever arrives; nor
// must the token check of a URL the page hands out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editing/native_file_resolver.hpp"
#include "platform/outbound_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto record = tovrin::editing::interpret_resolver_response(bytes, &error);
  if (!record && error.empty()) __builtin_trap();  // every failure has its text
  // The body alone, as if it followed a good status line.
  tovrin::editing::parse_native_preview_file_response(bytes, &error);
  tovrin::platform::carries_secret(bytes, "3f9a0c1b7e2d4a5f");
  return 0;
}
