/*
 * Checks disk_size_text in decimal units, rounded to one place either way. 1,000,000 bytes is 1.0
 * MB and 10^9 is 1.0 GB. 1,048,576 bytes is 1.048576 MB, so it is 1.0 down and 1.1 up. At
 * 999,999,999, rounding up gives 1000.0 MB and does not switch to GB.
 */
#include "platform/size_text.hpp"

#include <gtest/gtest.h>

namespace tovrin::platform {
namespace {

TEST(DiskSizeText, MegabytesAndGigabytesRoundedAsAsked) {
  struct Case {
    std::uintmax_t bytes;
    const char* down;
    const char* up;
  };
  const Case cases[] = {
      {0, "0.0 MB", "0.0 MB"},
      {4096, "0.0 MB", "0.1 MB"},
      {1'048'576, "1.0 MB", "1.1 MB"},
      {1'000'000, "1.0 MB", "1.0 MB"},
      {999'999'999, "999.9 MB", "1000.0 MB"},
      {1'000'000'000, "1.0 GB", "1.0 GB"},
      {3'221'225'472, "3.2 GB", "3.3 GB"},
      {250'000'000'000, "250.0 GB", "250.0 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disk_size_text(c.bytes, Rounding::Down), c.down) << c.bytes;
    EXPECT_EQ(disk_size_text(c.bytes, Rounding::Up), c.up) << c.bytes;
  }
}

}  // namespace
}  // namespace tovrin::platform
