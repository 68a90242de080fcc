/*
 * Checks the native file resolver at four levels: turning a raw HTTP reply into a record or error
 * text, strict parsing of the JSON body, building the request, and full exchanges over loopback
 * with FakeResolverServer. The first two are parameterised tables, where each row pairs an input
 * with the exact or partial error it must produce. Exchange tests write the .port and
 * .session_token files into a fresh temporary data folder. They then check the returned record or
 * error, and also what the server received and how many connections it saw.
 */
#include "editing/native_file_resolver.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "editing/fake_resolver_server.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::editing {
namespace {

using testing::FakeResolverServer;
using testing::ok_answer;
using testing::ScriptedAnswer;
using testing::TempDir;

// kBody and kRecord describe the same file. Every success row of the reply table must yield
// exactly kRecord.
const std::string kBody =
    R"({"path":"/lib/IMG_0001.JPG","filename":"IMG_0001.JPG","mimeType":"image/jpeg","size":2048})";
const NativePreviewFileResponse kRecord{"/lib/IMG_0001.JPG", "IMG_0001.JPG", "image/jpeg", 2048};

void write_file(const std::filesystem::path& p, const std::string& text) {
  // The temporary stream truncates the file, writes the bytes unchanged, and closes at the end of
  // the statement, so the file is complete before the next resolver call.
  std::ofstream(p, std::ios::binary) << text;
}

// --- the answer, once read -------------------------------------------------

struct AnswerCase {
  const char* name;
  std::string response;
  std::string error;  // empty: kRecord expected
  // When set, only the start of the error is compared. This suits messages that end with parser
  // details that vary.
  bool error_is_prefix = false;
};

// Cases print by name, not as raw bytes.
inline void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ResolverAnswer : public ::testing::TestWithParam<AnswerCase> {};

// An empty expected error means a record equal to kRecord must come back. Otherwise no record may
// come back, and the error must match exactly or by prefix.
TEST_P(ResolverAnswer, IsReadAsTheServerMeantIt) {
  const auto& c = GetParam();
  std::string error;
  auto record = interpret_resolver_response(c.response, &error);
  if (c.error.empty()) {
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(*record, kRecord);
  } else {
    ASSERT_FALSE(record);
    if (c.error_is_prefix) {
      // rfind from position 0 matches only at the start, so this is a starts-with check.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

// A rejection body that must reappear byte for byte after the fixed prefix.
const std::string kNotFound = R"({"detail":"File not found","id":7})";

// As these rows show, Content-Length never bounds the body: a length that is too small or too
// large still yields the record. A status line counts as success only as "HTTP/1.x 200 " followed
// by more text, and anything else is a rejection that carries the body verbatim. A 200 without the
// blank line, or with bare line feeds, is malformed. Chunked bodies are not decoded. Invalid UTF-8
// fails even in a rejected reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolverAnswer,
    ::testing::Values(
        AnswerCase{"http11_ok", ok_answer(kBody), ""},
        AnswerCase{"http10_ok", "HTTP/1.0 200 OK\r\n\r\n" + kBody, ""},
        AnswerCase{"any_reason_phrase", "HTTP/1.1 200 Fine by me\r\nX: y\r\n\r\n" + kBody, ""},
        AnswerCase{"content_length_too_small",
                   "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + kBody, ""},
        AnswerCase{"content_length_too_large",
                   "HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n" + kBody, ""},
        AnswerCase{"huge_headers",
                   "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1 << 20, 'a') + "\r\n\r\n" + kBody,
                   ""},
        AnswerCase{"404_body_passed_through",
                   "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n\r\n" + kNotFound,
                   "Resolver rejected native preview: " + kNotFound},
        AnswerCase{"500_body_with_lines_kept",
                   "HTTP/1.1 500 Oops\r\n\r\nline one\r\n\r\nline two\n",
                   "Resolver rejected native preview: line one\r\n\r\nline two\n"},
        AnswerCase{"200_without_space", "HTTP/1.1 200\r\n\r\n" + kBody,
                   "Resolver rejected native preview: " + kBody},
        AnswerCase{"http2_status_line", "HTTP/2 200 OK\r\n\r\n" + kBody,
                   "Resolver rejected native preview: " + kBody},
        AnswerCase{"lower_case_protocol", "http/1.1 200 OK\r\n\r\n" + kBody,
                   "Resolver rejected native preview: " + kBody},
        AnswerCase{"nothing_sent", "", "Resolver rejected native preview: "},
        AnswerCase{"truncated_status_line", "HTTP/1.1 20", "Resolver rejected native preview: "},
        AnswerCase{"status_only_twelve_chars", "HTTP/1.1 200",
                   "Resolver rejected native preview: "},
        AnswerCase{"rejected_without_blank_line", "HTTP/1.1 403 Forbidden\r\nX: y\r\n",
                   "Resolver rejected native preview: "},
        AnswerCase{"ok_without_blank_line", "HTTP/1.1 200 OK\r\nContent-Type: x\r\n",
                   "Malformed resolver response"},
        AnswerCase{"ok_with_bare_line_feeds", "HTTP/1.1 200 OK\n\n" + kBody,
                   "Malformed resolver response"},
        AnswerCase{"chunked_coding",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       [] {
                         // %zx writes the body length in lower-case hex, as a chunk-size line
                         // needs.
                         char n[16];
                         std::snprintf(n, sizeof n, "%zx", kBody.size());
                         return std::string(n);
                       }() +
                       "\r\n" + kBody + "\r\n0\r\n\r\n",
                   "Could not parse resolver response: ", true},
        AnswerCase{"body_cut_short", ok_answer(kBody.substr(0, 40)),
                   "Could not parse resolver response: ", true},
        AnswerCase{"non_utf8_body", ok_answer("{\"path\":\"\xff\"}"),
                   "Could not read resolver response: stream did not contain valid UTF-8"},
        AnswerCase{"non_utf8_rejected_answer", "HTTP/1.1 404 Not Found\r\n\r\n\xc3\x28",
                   "Could not read resolver response: stream did not contain valid UTF-8"},
        AnswerCase{"overlong_utf8", ok_answer("\xc0\xaf"),
                   "Could not read resolver response: stream did not contain valid UTF-8"},
        AnswerCase{"surrogate_utf8", ok_answer("\xed\xa0\x80"),
                   "Could not read resolver response: stream did not contain valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the JSON body -----------------------------------------------------------

struct BodyCase {
  const char* name;
  std::string body;
  std::string error_part;  // empty: accepted
};

// Cases print by name, not as raw bytes.
inline void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ResolverBody : public ::testing::TestWithParam<BodyCase> {};

// Success only needs some record here. An error is matched by substring, because most messages end
// with a line and column position.
TEST_P(ResolverBody, FollowsTheStrictReading) {
  const auto& c = GetParam();
  std::string error;
  auto record = parse_native_preview_file_response(c.body, &error);
  if (c.error_part.empty()) {
    EXPECT_TRUE(record) << error;
  } else {
    EXPECT_FALSE(record);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolverBody,
    ::testing::Values(
        BodyCase{"object", kBody, ""},
        BodyCase{"white_space_around", " \r\n\t" + kBody + "\n  ", ""},
        BodyCase{"keys_in_other_order",
                 R"({"size":1,"mimeType":"image/png","filename":"a","path":"/a"})", ""},
        BodyCase{
            "extra_key_ignored",
            R"({"path":"/a","thumbnail":{"w":[1,2,{"x":null}]},"filename":"a","mimeType":"image/png","size":1})",
            ""},
        BodyCase{"duplicate_inside_ignored_value_is_fine",
                 R"({"extra":{"k":1,"k":2},"path":"/a","filename":"a","mimeType":"m","size":1})",
                 ""},
        BodyCase{"array_form", R"(["/a","a","image/png",7])", ""},
        BodyCase{"largest_size", R"(["/a","a","m",18446744073709551615])", ""},
        BodyCase{"size_zero", R"(["/a","a","m",0])", ""},
        BodyCase{"duplicate_key",
                 R"({"path":"/a","path":"/b","filename":"a","mimeType":"m","size":1})",
                 "duplicate field `path` at line 1 column"},
        BodyCase{"duplicate_size",
                 R"({"path":"/a","filename":"a","mimeType":"m","size":1,"size":1})",
                 "duplicate field `size`"},
        BodyCase{"missing_size", R"({"path":"/a","filename":"a","mimeType":"m"})",
                 "missing field `size`"},
        BodyCase{"missing_path_multiline", "{\n\"filename\":\"a\",\"mimeType\":\"m\",\"size\":1\n}",
                 "missing field `path` at line 3 column 1"},
        BodyCase{"size_negative", R"({"path":"/a","filename":"a","mimeType":"m","size":-1})",
                 "invalid value: integer `-1`, expected u64"},
        BodyCase{"size_fractional", R"({"path":"/a","filename":"a","mimeType":"m","size":1.5})",
                 "expected u64"},
        BodyCase{"size_exponent", R"({"path":"/a","filename":"a","mimeType":"m","size":1e3})",
                 "expected u64"},
        BodyCase{"size_too_large", R"(["/a","a","m",18446744073709551616])", "expected u64"},
        BodyCase{"size_null", R"({"path":"/a","filename":"a","mimeType":"m","size":null})",
                 "invalid type: null, expected u64"},
        BodyCase{"size_string", R"({"path":"/a","filename":"a","mimeType":"m","size":"1"})",
                 "expected u64"},
        BodyCase{"path_number", R"({"path":5,"filename":"a","mimeType":"m","size":1})",
                 "invalid type: integer `5`, expected a string"},
        BodyCase{"mime_object", R"({"path":"/a","filename":"a","mimeType":{},"size":1})",
                 "invalid type: map, expected a string"},
        BodyCase{"array_too_short", R"(["/a","a","m"])",
                 "invalid length 3, expected struct NativePreviewFileResponse with 4 elements"},
        BodyCase{"array_too_long", R"(["/a","a","m",1,[2]])", "invalid length 5"},
        BodyCase{"array_wrong_order", R"([1,"/a","a","m"])", "expected a string"},
        BodyCase{"string_alone", R"("hello")", "expected struct NativePreviewFileResponse"},
        BodyCase{"null_alone", "null",
                 "invalid type: null, expected struct NativePreviewFileResponse"},
        BodyCase{"trailing_text", kBody + " x", "line 1"},
        BodyCase{"two_values", kBody + kBody, "expected end of input"},
        BodyCase{"empty", "", "unexpected end of input"},
        BodyCase{"byte_order_mark", "\xEF\xBB\xBF" + kBody, "expected value at line 1 column 1"},
        BodyCase{"comment", "/* c */" + kBody, "line 1"},
        BodyCase{"single_quotes", "{'path':'/a'}", "line 1"},
        BodyCase{"deeply_nested_ignored",
                 R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                     R"(,"path":"/a","filename":"a","mimeType":"m","size":1})",
                 ""},
        BodyCase{"deeply_nested_unclosed", R"({"x":)" + std::string(100000, '['),
                 "unexpected end of input"},
        BodyCase{"array_form_nested_first", "[[]]", "invalid type: sequence, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request bytes are fixed and end with a blank line. edit-image maps to photo-editor and
// edit-video maps to video-editor. Kinds match case-sensitively, so "Edit-Image" yields no path.
TEST(ResolverRequest, IsTheFixedFourLines) {
  EXPECT_EQ(build_resolver_request("/api/photo-editor/source/42", 8123, "tok"),
            "GET /api/photo-editor/source/42 HTTP/1.1\r\nHost: 127.0.0.1:8123\r\n"
            "X-Tovrin-Token: tok\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(native_file_request_path("edit-image", 18446744073709551615ull),
            "/api/photo-editor/source/18446744073709551615");
  EXPECT_EQ(native_file_request_path("edit-video", 0), "/api/video-editor/source/0");
  EXPECT_FALSE(native_file_request_path("Edit-Image", 1));
}

// --- over a loopback connection ---------------------------------------------

class ResolverExchange : public ::testing::Test {
 protected:
  // Each test gets its own fixture, so each one starts with an empty data folder.
  TempDir data;
  ResolverOptions options() {
    ResolverOptions o;
    o.data_folder = data.path();
    // A 10 s limit, so that only the keep-open test, which lowers it, reaches the receive timeout.
    o.receive_timeout = std::chrono::milliseconds(10000);
    return o;
  }
  // The port is written with a trailing newline and the token with leading spaces and a newline.
  // The exact header checked in the first exchange test shows that both are trimmed.
  void serve_on(std::uint16_t port, const std::string& token = "s3cret") {
    write_file(data.path() / ".port", std::to_string(port) + "\n");
    write_file(data.path() / ".session_token", "  " + token + "\n");
  }
};

TEST_F(ResolverExchange, SendsTheRequestAndReadsTheRecord) {
  FakeResolverServer server(ok_answer(kBody));
  serve_on(server.port());
  std::string error;
  auto record = resolve_native_file("edit-video", 77, &error, options());
  ASSERT_TRUE(record) << error;
  EXPECT_EQ(*record, kRecord);
  ASSERT_EQ(server.requests().size(), 1u);
  // The Host header carries the port actually read from .port, which here is the server's own
  // port.
  EXPECT_EQ(server.requests()[0], "GET /api/video-editor/source/77 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(server.port()) +
                                      "\r\nX-Tovrin-Token: s3cret\r\nConnection: close\r\n\r\n");
}

TEST_F(ResolverExchange, PassesARejectionBodyThroughUnchanged) {
  FakeResolverServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 35\r\n\r\n" + kNotFound);
  serve_on(server.port());
  std::string error;
  EXPECT_FALSE(resolve_native_file("edit-image", 9, &error, options()));
  EXPECT_EQ(error, "Resolver rejected native preview: " + kNotFound);
}

TEST_F(ResolverExchange, AServerClosingSilentlyIsARejectionWithAnEmptyBody) {
  // An empty script answer closes at once. This matches the nothing_sent row: a rejection with an
  // empty body.
  FakeResolverServer server("");
  serve_on(server.port());
  std::string error;
  EXPECT_FALSE(resolve_native_file("edit-image", 9, &error, options()));
  EXPECT_EQ(error, "Resolver rejected native preview: ");
}

// With keep_open the server never closes, so the client sees no end of stream. The 50 ms receive
// limit then ends the read with EAGAIN (os error 11). The socket stays open until the server
// object is destroyed.
TEST_F(ResolverExchange, AServerKeepingTheConnectionOpenRunsIntoTheReceiveLimit) {
  FakeResolverServer server([](const std::string&) {
    return ScriptedAnswer{ok_answer(kBody), /*keep_open=*/true};
  });
  serve_on(server.port());
  auto o = options();
  o.receive_timeout = std::chrono::milliseconds(50);
  std::string error;
  EXPECT_FALSE(resolve_native_file("edit-image", 9, &error, o));
  EXPECT_EQ(error,
            "Could not read resolver response: Resource temporarily unavailable (os error 11)");
}

TEST_F(ResolverExchange, NothingListening) {
  std::uint16_t port;
  {
    // Leaving this scope stops the server and closes its listening socket, so connecting to the
    // saved port is refused.
    FakeResolverServer gone("");
    port = gone.port();
  }
  serve_on(port);
  std::string error;
  EXPECT_FALSE(resolve_native_file("edit-image", 1, &error, options()));
  EXPECT_EQ(error, "Could not connect to local resolver: Connection refused (os error 111)");
}

// The port and token files are valid here, so the unknown kind is the only reason for the error,
// and the error names that kind.
TEST_F(ResolverExchange, AnUnknownKindIsRefusedAfterConnecting) {
  FakeResolverServer server(ok_answer(kBody));
  serve_on(server.port());
  std::string error;
  EXPECT_FALSE(resolve_native_file("edit-audio", 1, &error, options()));
  EXPECT_EQ(error, "Unknown native preview endpoint kind: edit-audio");
}

// serve_on is never called, so no token file exists. The port file is checked first, then the
// token file. The connection count of 0 shows that neither failure reached the network.
TEST_F(ResolverExchange, FileErrorsComeFirstAndNoConnectionIsMade) {
  FakeResolverServer server(ok_answer(kBody));
  std::string error;

  // 70000 is above 65535, the largest 16-bit port.
  write_file(data.path() / ".port", "70000");
  EXPECT_FALSE(resolve_native_file("edit-image", 1, &error, options()));
  EXPECT_EQ(error, "Invalid port value in .port file: number too large to fit in target type");

  write_file(data.path() / ".port", std::to_string(server.port()));
  EXPECT_FALSE(resolve_native_file("edit-image", 1, &error, options()));
  EXPECT_EQ(error, "Cannot read token at " + (data.path() / ".session_token").string() +
                       ": No such file or directory (os error 2)");
  EXPECT_EQ(server.connections(), 0);
}

// Each call reads both files again: the second call reaches the second server with token "two",
// and the first server saw exactly one connection.
TEST_F(ResolverExchange, ReadsThePortAndTokenAfreshEachCall) {
  FakeResolverServer first(ok_answer(kBody)), second(ok_answer(kBody));
  std::string error;
  serve_on(first.port(), "one");
  ASSERT_TRUE(resolve_native_file("edit-image", 1, &error, options())) << error;
  serve_on(second.port(), "two");
  ASSERT_TRUE(resolve_native_file("edit-image", 1, &error, options())) << error;
  EXPECT_EQ(first.connections(), 1);
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_NE(second.requests()[0].find("X-Tovrin-Token: two\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tovrin::editing
