/*
 * Asks the local backend over loopback TCP for the file behind a photo or video editor id, and
 * reads the JSON record it answers with. resolve_native_file reads the port and session token from
 * the data folder, connects, sends one GET carrying the token, reads until the server closes, and
 * hands the whole reply to interpret_resolver_response. That function checks for UTF-8 and a 200
 * status line, then passes the body to parse_native_preview_file_response. The parser runs
 * nlohmann's SAX parser through a position-tracking iterator into RecordReader. The record is
 * taken either as an object with path, filename, mimeType and size, or as a four-element array in
 * that order, and each fault is reported with a line and a column.
 */
#include "editing/native_file_resolver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/server_files.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::editing {
namespace {

using json = nlohmann::ordered_json;

// Named in the invalid-type and invalid-length messages as the type the text should have held.
constexpr std::string_view kRecord = "struct NativePreviewFileResponse";
// The order fixes the slot numbers: slots 0 to 2 are strings kept in strings_, and slot 3 is the
// size, so every `slot_ == 3` test means the size. An array form maps its elements to fields by
// this order.
constexpr std::array<std::string_view, 4> kFields = {"path", "filename", "mimeType", "size"};

// Feeds nlohmann's lexer byte by byte and remembers how far it has read, so a
// fault found in a SAX callback can be placed at a line and column.
struct TrackingIter {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `last_read` points at the caller's variable, which RecordReader::fail also reads to place a
  // fault in the body.
  const char* p = nullptr;
  const char** last_read = nullptr;

  // Each byte the lexer reads moves *last_read onto it, so when a callback fails the pointer rests
  // on the last byte read, at or just past the token that caused the failure.
  reference operator*() const {
    *last_read = p;
    return *p;
  }
  TrackingIter& operator++() {
    ++p;
    return *this;
  }
  TrackingIter operator++(int) {
    TrackingIter old = *this;
    ++p;
    return old;
  }
  bool operator==(const TrackingIter& o) const { return p == o.p; }
  bool operator!=(const TrackingIter& o) const { return p != o.p; }
};

// Fills the record without building a JSON tree. depth_ counts nesting, and slot_ picks the field
// the next value fills. Values with an unknown key, extra array elements and everything inside
// them are skipped.
class RecordReader : public nlohmann::json_sax<json> {
 public:
  RecordReader(std::string_view body, const char** last_read)
      : body_(body), last_read_(last_read) {}

  bool null() override { return scalar("null"); }
  bool boolean(bool v) override {
    return scalar(std::string("boolean `") + (v ? "true" : "false") + "`");
  }
  // A signed value that is not negative fills the size. For {"size": -3} the key selects slot 3,
  // and the value fails with "invalid value: integer `-3`, expected u64".
  bool number_integer(number_integer_t v) override {
    const std::string what = "integer `" + std::to_string(v) + "`";
    if (!value_at_top(what)) return false;
    if (slot_ == 3 && v >= 0) return filled_size(static_cast<std::uint64_t>(v));  // "-0"
    if (slot_ == 3) return fail("invalid value: " + what + ", expected u64");
    // When no field is selected the value is skipped; when a string field is selected, a number
    // there is a type error.
    return slot_ < 0 || type_error(what);
  }
  // Positive integers arrive here, so the size can take the full u64 range.
  bool number_unsigned(number_unsigned_t v) override {
    const std::string what = "integer `" + std::to_string(v) + "`";
    if (!value_at_top(what)) return false;
    if (slot_ == 3) return filled_size(v);
    return slot_ < 0 || type_error(what);
  }
  // A float never fills a field, not even the size: "size": 12.0 fails with "expected u64".
  bool number_float(number_float_t, const string_t& text) override {
    return scalar("floating point `" + text + "`");
  }
  // Strings fill only slots 0 to 2; a string given for the size is a type error.
  bool string(string_t& v) override {
    const std::string what = "string \"" + v + "\"";
    if (!value_at_top(what)) return false;
    if (slot_ >= 0 && slot_ < 3) {
      strings_[static_cast<std::size_t>(slot_)] = v;
      return filled();
    }
    return slot_ < 0 || type_error(what);
  }
  bool binary(binary_t&) override { return scalar("bytes"); }

  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  // Only keys of the top-level object select a field. An unknown key leaves slot_ at -1, so its
  // value is skipped however deep it goes. seen_ is set once a value has filled the field, so the
  // same key coming again fails as a duplicate.
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    slot_ = -1;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (k == kFields[i]) slot_ = static_cast<int>(i);
    }
    if (slot_ >= 0 && seen_[static_cast<std::size_t>(slot_)]) {
      return fail("duplicate field `" + k + "`");
    }
    return true;
  }

  // Keeps nlohmann's message without its bracketed prefix. The lexer's text already names the line
  // and column, so fail() is not used here. Returning false stops the parse.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string what = ex.what();
    const auto close_bracket = what.find("] ");
    error_ = close_bracket == std::string::npos ? what : what.substr(close_bracket + 2);
    return false;
  }

  bool done() const { return complete_; }
  const std::string& error() const { return error_; }
  // Meaningful only once done() is true; the fields follow the kFields order.
  NativePreviewFileResponse result() const {
    return {strings_[0], strings_[1], strings_[2], size_};
  }

 private:
  // The element of an array form that comes next selects the field.
  void next_array_slot() {
    // Elements after the fourth get slot -1 and are skipped, but they are still counted, so
    // close() reports the true length: five elements give "invalid length 5".
    if (depth_ == 1 && array_form_) {
      slot_ = count_ < 4 ? static_cast<int>(count_) : -1;
      ++count_;
    }
  }

  // The first container chooses between the object and array forms. A nested container at depth 1
  // is allowed only where no field is selected; where a field is expected, it fails as a "map" or
  // a "sequence".
  bool open(bool object) {
    if (depth_ == 0) {
      array_form_ = !object;
      depth_ = 1;
      slot_ = -1;
      return true;
    }
    if (depth_ == 1) {
      next_array_slot();
      if (slot_ >= 0) return type_error(object ? "map" : "sequence");
    }
    ++depth_;
    return true;
  }

  // Going back to depth 1 clears slot_, so the next value needs its own key or array position.
  // Closing the top requires exactly four elements in array form, or all four fields seen in
  // object form.
  bool close() {
    --depth_;
    if (depth_ > 0) {
      if (depth_ == 1) slot_ = -1;
      return true;
    }
    if (array_form_) {
      if (count_ != 4) {
        return fail("invalid length " + std::to_string(count_) + ", expected " +
                    std::string(kRecord) + " with 4 elements");
      }
    } else {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (!seen_[i]) return fail("missing field `" + std::string(kFields[i]) + "`");
      }
    }
    complete_ = true;
    return true;
  }

  // Selects the slot of a scalar value; false when the whole text is a scalar.
  bool value_at_top(const std::string& what) {
    // A text that is one scalar, such as `42`, fails here as "invalid type: integer `42`, expected
    // struct NativePreviewFileResponse".
    if (depth_ == 0) return fail("invalid type: " + what + ", expected " + std::string(kRecord));
    if (depth_ == 1) {
      next_array_slot();
    } else {
      // A scalar inside a nested container never fills a field.
      slot_ = -1;  // inside a value that is skipped
    }
    return true;
  }

  bool scalar(const std::string& what) {
    if (!value_at_top(what)) return false;
    return slot_ < 0 || type_error(what);
  }

  bool type_error(const std::string& what) {
    return fail("invalid type: " + what + ", expected " + (slot_ == 3 ? "u64" : "a string"));
  }

  bool filled_size(std::uint64_t v) {
    size_ = v;
    return filled();
  }

  // Clears slot_, so in object form the next value needs a new key before it can fill anything.
  bool filled() {
    seen_[static_cast<std::size_t>(slot_)] = true;
    slot_ = -1;
    return true;
  }

  bool fail(const std::string& message) {
    std::size_t pos = *last_read_ ? static_cast<std::size_t>(*last_read_ - body_.data()) : 0;
    if (pos >= body_.size()) pos = body_.empty() ? 0 : body_.size() - 1;
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < pos; ++i) {
      if (body_[i] == '\n') ++line, line_start = i + 1;
    }
    error_ = message + " at line " + std::to_string(line) + " column " +
             std::to_string(pos - line_start + 1);
    return false;
  }

  std::string_view body_;
  const char** last_read_;
  std::size_t depth_ = 0;
  bool array_form_ = false;
  std::size_t count_ = 0;
  int slot_ = -1;  // field the next value fills; -1: a value that is skipped
  // Indexed by slot; close() checks them only in the object form, where the array form relies on
  // count_.
  std::array<bool, 4> seen_{};
  std::array<std::string, 3> strings_;
  std::uint64_t size_ = 0;
  bool complete_ = false;
  std::string error_;
};

// Closes the socket on every path.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

bool connect_loopback(int fd, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  // Any error other than an interruption fails at once, and errno is kept for the caller's
  // message.
  if (errno != EINTR) return false;
  // An interrupted connect goes on in the background: wait for its outcome.
  pollfd p{fd, POLLOUT, 0};
  // Waits with no time limit, going on after each interrupted poll.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return false;
  // Moves the connect error into errno, so last_os_error_text describes why the connection failed.
  if (so_error != 0) {
    errno = so_error;
    return false;
  }
  return true;
}

// "" on success, else the write failure's description.
std::string write_all(int fd, std::string_view data) {
  // Sends in a loop to cover partial writes. A send of zero bytes counts as a failure, so the loop
  // cannot spin forever.
  while (!data.empty()) {
    // MSG_NOSIGNAL: a server that hung up must not end the whole shell with SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::last_os_error_text();
    if (n == 0) return "failed to write whole buffer";
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// Kind 42 for kEditImage gives "/api/photo-editor/source/42". An unknown kind gives nullopt, which
// resolve_native_file reports as an unknown endpoint kind.
std::optional<std::string> native_file_request_path(std::string_view kind, std::uint64_t file_id) {
  if (kind == kEditImage) return "/api/photo-editor/source/" + std::to_string(file_id);
  if (kind == kEditVideo) return "/api/video-editor/source/" + std::to_string(file_id);
  return std::nullopt;
}

// Connection: close makes the server end the stream after its reply, and resolve_native_file reads
// until it sees that end.
std::string build_resolver_request(const std::string& request_path, std::uint16_t port,
                                   const std::string& token) {
  return "GET " + request_path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Tovrin-Token: " + token + "\r\nConnection: close\r\n\r\n";
}

// A leading byte order mark is refused by hand, with the same message as a missing value at the
// start.
std::optional<NativePreviewFileResponse> parse_native_preview_file_response(std::string_view body,
                                                                            std::string* error) {
  // nlohmann skips a byte order mark; a JSON text never starts with one.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    if (error) *error = "expected value at line 1 column 1";
    return std::nullopt;
  }
  const char* last_read = nullptr;
  RecordReader reader(body, &last_read);
  TrackingIter first{body.data(), &last_read};
  TrackingIter last{body.data() + body.size(), &last_read};
  bool ok = false;
  // Anything sax_parse throws is reported with its own text, without a line or column from the
  // reader.
  try {
    ok = json::sax_parse(first, last, &reader, json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  // Covers a failed callback and a record left incomplete; when no message was recorded, the text
  // is "invalid JSON".
  if (!ok || !reader.done()) {
    if (error) *error = reader.error().empty() ? "invalid JSON" : reader.error();
    return std::nullopt;
  }
  return reader.result();
}

std::optional<NativePreviewFileResponse> interpret_resolver_response(std::string_view response,
                                                                     std::string* error) {
  auto failed = [&](std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  // The whole response, headers included, must be valid UTF-8 before any part of it is looked at.
  if (!platform::is_valid_utf8(response)) {
    return failed("Could not read resolver response: stream did not contain valid UTF-8");
  }
  // Only a 200 status on HTTP/1.1 or 1.0 is accepted. Any other reply gives its body, the text
  // after the first blank line, as the rejection text, or nothing when there is no blank line.
  const bool ok_status = response.size() >= 13 && (response.substr(0, 13) == "HTTP/1.1 200 " ||
                                                   response.substr(0, 13) == "HTTP/1.0 200 ");
  const auto blank = response.find("\r\n\r\n");
  if (!ok_status) {
    const std::string_view body =
        blank == std::string_view::npos ? std::string_view() : response.substr(blank + 4);
    return failed("Resolver rejected native preview: " + std::string(body));
  }
  if (blank == std::string_view::npos) return failed("Malformed resolver response");
  std::string reason;
  auto record = parse_native_preview_file_response(response.substr(blank + 4), &reason);
  if (!record) return failed("Could not parse resolver response: " + reason);
  return record;
}

std::optional<NativePreviewFileResponse> resolve_native_file(std::string_view kind,
                                                             std::uint64_t file_id,
                                                             std::string* error,
                                                             const ResolverOptions& options) {
  auto failed = [&](std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  // A data folder given in the options overrides the app's own when finding the port and the
  // token.
  const auto data_folder = options.data_folder ? *options.data_folder : app::data_dir();
  const auto port = app::read_backend_port(data_folder);
  if (!port.ok) return failed(port.error);
  const auto token = app::read_session_token(data_folder);
  if (!token.ok) return failed(token.error);

  Socket sock;
  sock.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock.fd < 0 || !connect_loopback(sock.fd, port.port)) {
    return failed("Could not connect to local resolver: " + platform::last_os_error_text());
  }
  // A zero time-out would mean none at all.
  const auto limit = std::max(options.receive_timeout, std::chrono::milliseconds(1));
  // Splits the limit into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. A recv that
  // waits past it fails with an error.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return failed("Could not set resolver timeout: " + platform::last_os_error_text());
  }
  const auto request_path = native_file_request_path(kind, file_id);
  if (!request_path) return failed("Unknown native preview endpoint kind: " + std::string(kind));
  const std::string written =
      write_all(sock.fd, build_resolver_request(*request_path, port.port, token.token));
  if (!written.empty()) return failed("Could not write resolver request: " + written);

  // Reads until the server closes the stream; an interruption retries, and a time-out or any other
  // error ends the call with the OS text.
  std::string response;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("Could not read resolver response: " + platform::last_os_error_text());
    if (n == 0) break;
    response.append(buf, static_cast<std::size_t>(n));
  }
  return interpret_resolver_response(response, error);
}

}  // namespace tovrin::editing
