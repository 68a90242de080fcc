/*
 * Checks the parsing and file-reading helpers used on the backend's .port and .session_token
 * files. parse_port and parse_pid accept only decimal digits 0-9 with an optional leading sign,
 * and reject whitespace, hex and values out of range. trim_whitespace strips Unicode spaces from
 * the ends only. read_text_file reports a missing path, a folder, a non-regular file, an oversized
 * file and unreadable text as separate outcomes. It never blocks on a FIFO or reads without limit.
 */
#include "app/server_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fake_app_handle.hpp"

namespace tovrin::app {
namespace {

TEST(ParsePort, DecimalWithinSixteenBits) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
    const char* reason;
  };
  // Leading zeros are allowed and the base is always ten, so "007826" is 7826. 65536 is one past
  // the uint16 range and fails with the overflow reason, not the digit reason.
  const Case cases[] = {
      {"8123", 8123, ""},
      {"+8123", 8123, ""},
      {"0", 0, ""},
      {"65535", 65535, ""},
      {"007826", 7826, ""},
      {"65536", std::nullopt, "number too large to fit in target type"},
      {"99999999999999999999999", std::nullopt, "number too large to fit in target type"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"++1", std::nullopt, "invalid digit found in string"},
      {"81 23", std::nullopt, "invalid digit found in string"},
      {"0x10", std::nullopt, "invalid digit found in string"},
      {"8123\n", std::nullopt, "invalid digit found in string"},
      {"\xd9\xa1", std::nullopt, "invalid digit found in string"},  // Arabic-Indic one
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(parse_port(c.text, &reason), c.port) << c.text;
    // The reason is only compared on failure; its content after a successful parse is not pinned.
    if (!c.port) {
      EXPECT_EQ(reason, c.reason) << c.text;
    }
  }
}

TEST(ParsePid, SignedThirtyTwoBits) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> pid;
  };
  // The whole int32 range parses, negatives included; -2147483649 is one below INT32_MIN and
  // fails, as do a lone sign and two signs.
  const Case cases[] = {
      {"1234", 1234},
      {"+1234", 1234},
      {"-5", -5},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pid(c.text), c.pid) << c.text;
}

TEST(TrimWhitespace, TrimsUnicodeSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_whitespace(" \t\r\n 1234 \n"), "1234");
  // Only the ends are trimmed; the space inside "tok en" stays.
  EXPECT_EQ(trim_whitespace("\xc2\xa0tok en\xe3\x80\x80"), "tok en");  // NBSP, ideographic space
  EXPECT_EQ(trim_whitespace("   "), "");
  EXPECT_EQ(trim_whitespace(""), "");
  EXPECT_EQ(trim_whitespace("\xe4\xb8\xad"), "\xe4\xb8\xad");
}

TEST(ReadTextFile, ReportsMissingFoldersAndInvalidText) {
  tovrin::testing::TempDir tmp;
  const auto missing = read_text_file(tmp.path() / "none");
  // not_found separates an absent file from one that exists but cannot be read, and the error text
  // ends with the OS error number.
  EXPECT_FALSE(missing.text);
  EXPECT_TRUE(missing.not_found);
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");

  const auto folder = read_text_file(tmp.path());
  EXPECT_FALSE(folder.text);
  EXPECT_FALSE(folder.not_found);
  EXPECT_EQ(folder.error, "Is a directory (os error 21)");

  std::FILE* f = std::fopen((tmp.path() / "bad").c_str(), "wb");
  std::fputs("12\xff", f);
  std::fclose(f);
  const auto bad = read_text_file(tmp.path() / "bad");
  EXPECT_FALSE(bad.text);
  EXPECT_FALSE(bad.not_found);
}

TEST(ReadTextFile, ReadsOnlySmallRegularFilesAndNeverBlocks) {
  tovrin::testing::TempDir tmp;
  // A FIFO with no writer would hold a blocking open forever.
  ASSERT_EQ(::mkfifo((tmp.path() / ".port").c_str(), 0600), 0);
  const auto fifo = read_text_file(tmp.path() / ".port");
  EXPECT_FALSE(fifo.text);
  EXPECT_EQ(fifo.error, "not a regular file");
  // read_backend_port puts the file name and its full path in front of the reason read_text_file
  // gave.
  const auto port = read_backend_port(tmp.path());
  EXPECT_FALSE(port.ok);
  EXPECT_EQ(port.error,
            "Cannot read .port at " + (tmp.path() / ".port").string() + ": not a regular file");
  ASSERT_EQ(::mkfifo((tmp.path() / ".session_token").c_str(), 0600), 0);
  EXPECT_FALSE(read_session_token(tmp.path()).ok);

  const auto big = tmp.path() / "big";
  std::FILE* f = std::fopen(big.c_str(), "wb");
  // Exactly kSmallFileLimit bytes are read and one more byte is refused, so the limit is
  // inclusive; the message states it as 65536.
  const std::string chunk(kSmallFileLimit, '1');
  std::fputs(chunk.c_str(), f);
  std::fclose(f);
  EXPECT_EQ(read_text_file(big).text, chunk) << "exactly the limit is read";
  f = std::fopen(big.c_str(), "ab");
  std::fputs("1", f);
  std::fclose(f);
  const auto over = read_text_file(big);
  EXPECT_FALSE(over.text);
  EXPECT_EQ(over.error, "file larger than 65536 bytes");
}

}  // namespace
}  // namespace tovrin::app
