#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dns_name.h"

namespace tovrin::announcer {

namespace dns_type {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t NS = 2;
inline constexpr std::uint16_t CNAME = 5;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t OPT = 41;
inline constexpr std::uint16_t ANY = 255;
}  // namespace dns_type

inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;
// Top bit of the class: cache-flush in records, unicast-response in questions.
inline constexpr std::uint16_t kClassTopBit = 0x8000;

inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
inline constexpr std::uint16_t kFlagTruncated = 0x0200;

// Largest multicast DNS message we send or accept.
inline constexpr std::size_t kMaxMessageSize = 9000;
inline constexpr std::size_t kHeaderSize = 12;
// A chain of compression pointers longer than this is refused.
inline constexpr int kMaxPointerJumps = 32;

struct DnsQuestion {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t qclass = kClassIn;
  bool unicast_response = false;
};

// Names inside PTR, CNAME, NS and SRV rdata are kept uncompressed, so rdata compares byte-wise.
struct ResourceRecord {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t rrclass = kClassIn;
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  std::vector<std::uint8_t> rdata;
};

// Same rdata, with ASCII case folded inside names.
bool same_rdata(const ResourceRecord& a, const ResourceRecord& b);
// Same name, type, class and rdata (TTL and cache-flush aside).
bool same_record(const ResourceRecord& a, const ResourceRecord& b);

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<DnsQuestion> questions;
  std::vector<ResourceRecord> answers;
  std::vector<ResourceRecord> authorities;
  std::vector<ResourceRecord> additionals;

  bool is_response() const { return (flags & kFlagResponse) != 0; }
  int opcode() const { return (flags >> 11) & 0xf; }
  int rcode() const { return flags & 0xf; }
  bool truncated() const { return (flags & kFlagTruncated) != 0; }
};

enum class ParseError {
  none,
  too_short,
  too_long,
  counts_exceed_data,
  bad_name,
  truncated_question,
  truncated_record,
  bad_rdata,
};

// Reads one message from untrusted bytes. Every read is bounded; nothing is allocated from a
// length field before it has been checked against the data.
std::optional<DnsMessage> parse_dns_message(std::span<const std::uint8_t> data,
                                            ParseError* error = nullptr);

// Decodes an uncompressed name held at the start of rdata (PTR, CNAME, NS) or after the six
// fixed bytes of SRV rdata.
std::optional<DnsName> rdata_name(const ResourceRecord& record);

// Builds one message with name compression, refusing what would not fit in max_size.
// Sections must be filled in order: questions, answers, authorities, additionals.
class MessageWriter {
 public:
  MessageWriter(std::uint16_t id, std::uint16_t flags, std::size_t max_size = kMaxMessageSize);

  bool add_question(const DnsQuestion& question);
  bool add_answer(const ResourceRecord& record) { return add_record(1, record); }
  bool add_authority(const ResourceRecord& record) { return add_record(2, record); }
  bool add_additional(const ResourceRecord& record) { return add_record(3, record); }

  std::size_t record_count() const { return counts_[1] + counts_[2] + counts_[3]; }
  std::size_t question_count() const { return counts_[0]; }
  void set_flags(std::uint16_t flags) { flags_ = flags; }
  std::vector<std::uint8_t> finish() const;

 private:
  struct Suffix {
    std::vector<std::string> folded_labels;
    std::uint16_t offset;
  };

  bool add_record(int section, const ResourceRecord& record);
  void write_name(const DnsName& name);
  void put16(std::uint16_t value);
  void put32(std::uint32_t value);

  std::uint16_t id_;
  std::uint16_t flags_;
  std::size_t max_size_;
  std::vector<std::uint8_t> buffer_;
  std::array<std::uint16_t, 4> counts_{};
  std::vector<Suffix> suffixes_;
  int section_ = 0;
};

}  // namespace tovrin::announcer
