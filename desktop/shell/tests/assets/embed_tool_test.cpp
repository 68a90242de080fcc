// The build tool on a small interface build of our own, and the real table
// the shell is built with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "assets/brotli_codec.hpp"
#include "assets/embedded_asset_table.hpp"

namespace tovrin::assets {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Root of the shell sources, which holds the manifest and capabilities folder passed to the tool.
const fs::path kShell = fs::path(TOVRIN_SOURCE_DIR) / "desktop" / "shell";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Undoes the tool's octal escapes in a generated string literal.
std::string unescape(const std::string& literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      // Each backslash is followed by exactly three octal digits, as the entry pattern below
      // requires; e.g. "\303" becomes byte 195, and i then skips those three digits.
      out.push_back(static_cast<char>(std::stoi(literal.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(literal[i]);
    }
  }
  return out;
}

class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the current test's name, so concurrent runs and
    // separate tests do not share it.
    root_ = fs::temp_directory_path() /
            ("tovrin-embed-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "dist");
  }
  void TearDown() override { fs::remove_all(root_); }

  int run_tool(const fs::path& dist) {
    // Each path is put in single quotes for the shell so spaces survive; stderr is discarded to
    // keep the test output quiet.
    const std::string cmd = "'"s + TOVRIN_EMBED_TOOL + "' --dist '" + dist.string() +
                            "' --manifest '" + (kShell / "tovrin.manifest.json").string() +
                            "' --capabilities '" + (kShell / "capabilities").string() +
                            "' --out '" + (root_ / "out").string() + "' --quality 5 2>/dev/null";
    int status = std::system(cmd.c_str());
    // A run that did not exit normally, e.g. one killed by a signal, counts as -1, which the tests
    // treat like any non-zero exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
};

TEST_F(EmbedTool, EveryFileIsOneStreamThatGivesBackItsBytes) {
  std::string all_bytes;
  // One file holds each byte value once and another is a long text of repeated lines, so both
  // incompressible and compressible input go through the tool.
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  std::string bulk;
  for (int i = 0; i < 40000; ++i) bulk += "line " + std::to_string(i * 31 % 977) + "\n";
  // The keys include an empty file, spaces, quotes, a backslash, an ampersand and a non-ASCII
  // name, each of which must come back unchanged through the generated literal.
  const std::map<std::string, std::string> fixture = {
      {"/index.html", "<!doctype html><title>fixture</title>"},
      {"/assets/app.js", bulk},
      {"/assets/deep/nested/data.bin", all_bytes},
      {"/empty.txt", ""},
      {"/with space & \"quote\" \\.txt", "odd name"},
      {"/\xC3\xBC.css", "body{}"},
  };
  for (const auto& [key, bytes] : fixture) write_file(root_ / "dist" / key.substr(1), bytes);

  ASSERT_EQ(run_tool(root_ / "dist"), 0);

  const fs::path out = root_ / "out";
  const std::string cpp = read_file(out / "embedded_assets.cpp");
  const std::string assembly = read_file(out / "embedded_assets.S");
  ASSERT_TRUE(fs::exists(out / "app_manifest_data.cpp"));

  std::map<std::string, std::string> found;
  // Matches one generated add(...) call. Group 1 is the escaped key, 2 the index in its blob
  // symbol, 3 the stored size and 4 the plain size.
  const std::regex entry(
      R"re(add\("((?:[^"\\]|\\[0-7]{3})*)"sv, tovrin_asset_(\d+), (\d+), (\d+)\);)re");
  for (auto it = std::sregex_iterator(cpp.begin(), cpp.end(), entry); it != std::sregex_iterator();
       ++it) {
    const std::string key = unescape((*it)[1]);
    const std::string index = (*it)[2];
    const fs::path blob = fs::absolute(out / "embedded" / (index + ".br"));
    const std::string stored = read_file(blob);
    EXPECT_EQ(stored.size(), std::stoul((*it)[3])) << key;
    // The assembly must include the blob file by its absolute path under the symbol that the add
    // call names.
    EXPECT_NE(assembly.find("tovrin_asset_" + index + ":\n  .incbin \"" + blob.string() + "\""),
              std::string::npos)
        << key;
    if (!fixture.at(key).empty()) {
      // Stream header: window bits 22 is the 4-bit code 1011.
      EXPECT_EQ(static_cast<unsigned char>(stored[0]) & 0x0F, 0x0B) << key;
    }
    auto plain =
        brotli_decompress(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(std::stoul((*it)[4]), fixture.at(key).size()) << key;
    found[key] = *plain;
  }
  // Comparing whole maps shows each fixture file was found exactly once and that no extra entry
  // was generated.
  EXPECT_EQ(found, fixture);
  // The generated assembly must carry the note that marks the stack non-executable.
  EXPECT_NE(assembly.find(".section .note.GNU-stack,\"\",@progbits"), std::string::npos);
}

TEST_F(EmbedTool, RefusesABuildWithoutThePage) {
  write_file(root_ / "dist" / "assets" / "app.js", "x");
  EXPECT_NE(run_tool(root_ / "dist"), 0);
  // The tool fails both when index.html is absent from dist and when the dist folder does not
  // exist.
  EXPECT_NE(run_tool(root_ / "missing"), 0);
}

TEST(RealTable, HoldsEveryFileOfTheInterfaceBuildUnchanged) {
  const fs::path dist = TOVRIN_FRONTEND_DIST;
  const EmbeddedAssetTable& table = embedded_asset_table();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // A key is the path relative to dist with forward slashes and a leading slash, the same form
    // the fixture above uses.
    const std::string key = "/" + e.path().lexically_relative(dist).generic_string();
    auto it = table.find(key);
    ASSERT_NE(it, table.end()) << key;
    EXPECT_EQ(it->second.path, key);
    auto plain = brotli_decompress(it->second.data, it->second.size, it->second.plain_size);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(*plain, read_file(e.path())) << key;
  }
  // Every file found a matching entry and the counts agree, so the table holds nothing beyond the
  // interface build.
  EXPECT_EQ(table.size(), files);
  ASSERT_TRUE(table.count("/index.html"));
}

}  // namespace
}  // namespace tovrin::assets
