/*
 * Reads and writes DNS messages in the wire format used by multicast DNS. parse_dns_message checks
 * the header counts against the data size, then reads the questions and the three record sections
 * in order through read_name and read_record. Names inside PTR, CNAME, NS and SRV rdata are
 * expanded, so same_record compares records regardless of how the sender compressed them.
 * MessageWriter appends to a buffer whose first twelve bytes are kept for the header, compresses
 * names against suffixes already written, undoes any entry that would not fit, and fills in the
 * header only in finish.
 */
#include "dns_packet.h"

#include <algorithm>

namespace tovrin::announcer {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Big-endian read with no bound check of its own; callers must already know that pos + 1 lies
// inside data.
std::uint16_t get16(Bytes data, std::size_t pos) {
  return static_cast<std::uint16_t>((data[pos] << 8) | data[pos + 1]);
}

std::uint32_t get32(Bytes data, std::size_t pos) {
  return (static_cast<std::uint32_t>(get16(data, pos)) << 16) | get16(data, pos + 2);
}

// Reads a possibly compressed name at pos and moves pos past its inline part. A pointer must
// lead strictly before the segment it leaves, so every chain ends; chains and the name's wire
// length are capped as well.
bool read_name(Bytes data, std::size_t& pos, DnsName& out) {
  std::vector<std::string> labels;
  std::size_t cursor = pos;
  std::size_t segment_start = pos;
  // Starts at 1 to count the closing root byte, so a name of one 3-byte label measures 5 and the
  // 255 cap matches the size of the expanded name on the wire.
  std::size_t wire_length = 1;
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (cursor >= data.size()) return false;
    const std::uint8_t length = data[cursor];
    if ((length & 0xc0) == 0xc0) {
      if (cursor + 1 >= data.size()) return false;
      const std::size_t target =
          static_cast<std::size_t>(((length & 0x3f) << 8) | data[cursor + 1]);
      // Only the first pointer fixes where the caller resumes, because its two bytes end the
      // inline part; later jumps land elsewhere in the message.
      if (!jumped) pos = cursor + 2;
      jumped = true;
      // Each target must lie below the start of the segment just left, so offsets fall on every
      // jump: a name at 40 may point to 12, but the text at 12 may then only point below 12.
      if (target >= segment_start || ++jumps > kMaxPointerJumps) return false;
      segment_start = target;
      cursor = target;
      continue;
    }
    if ((length & 0xc0) != 0) return false;  // extended label types are obsolete
    if (length == 0) {
      if (!jumped) pos = cursor + 1;
      break;
    }
    // cursor is below data.size() here, so the subtraction cannot wrap; a label running past the
    // end is refused.
    if (length > data.size() - cursor - 1) return false;
    wire_length += 1u + length;
    if (wire_length > kMaxNameWireLength) return false;
    labels.emplace_back(reinterpret_cast<const char*>(data.data() + cursor + 1), length);
    cursor += 1u + length;
  }
  out = DnsName(std::move(labels));
  return true;
}

bool has_name_rdata(std::uint16_t type) {
  return type == dns_type::PTR || type == dns_type::CNAME || type == dns_type::NS;
}

bool read_record(Bytes data, std::size_t& pos, ResourceRecord& record, ParseError& error) {
  if (!read_name(data, pos, record.name)) {
    error = ParseError::bad_name;
    return false;
  }
  if (data.size() - pos < 10) {
    error = ParseError::truncated_record;
    return false;
  }
  record.type = get16(data, pos);
  const std::uint16_t rrclass = get16(data, pos + 2);
  record.rrclass = rrclass & ~kClassTopBit;
  record.cache_flush = (rrclass & kClassTopBit) != 0;
  record.ttl = get32(data, pos + 4);
  const std::size_t rdlength = get16(data, pos + 8);
  pos += 10;
  if (rdlength > data.size() - pos) {
    error = ParseError::truncated_record;
    return false;
  }
  const std::size_t rdata_end = pos + rdlength;
  // Names inside rdata are expanded so that rdata compares without regard to compression.
  if (has_name_rdata(record.type) || record.type == dns_type::SRV) {
    std::size_t name_pos = pos;
    record.rdata.clear();
    if (record.type == dns_type::SRV) {
      // Priority, weight and port take six bytes and the target name needs at least its root byte,
      // so fewer than seven bytes cannot hold an SRV.
      if (rdlength < 7) {
        error = ParseError::bad_rdata;
        return false;
      }
      record.rdata.assign(data.begin() + static_cast<long>(pos),
                          data.begin() + static_cast<long>(pos + 6));
      name_pos += 6;
    }
    DnsName target;
    // Cutting the view at rdata_end keeps the target inside its own rdata while pointers back into
    // earlier parts of the message still resolve; the name must also end exactly at rdata_end,
    // with no trailing bytes.
    if (!read_name(data.first(rdata_end), name_pos, target) || name_pos != rdata_end) {
      error = ParseError::bad_rdata;
      return false;
    }
    // Stored uncompressed, so rdata_name and MessageWriter can decode it later without the message
    // it came from.
    target.append_wire(record.rdata);
  } else {
    record.rdata.assign(data.begin() + static_cast<long>(pos),
                        data.begin() + static_cast<long>(rdata_end));
  }
  pos = rdata_end;
  return true;
}

bool fold_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Length bytes of an uncompressed name are at most 63, below 'A', so folding is safe.
  auto fold = [](std::uint8_t c) -> std::uint8_t { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](std::uint8_t x, std::uint8_t y) { return fold(x) == fold(y); });
}

}  // namespace

bool same_rdata(const ResourceRecord& a, const ResourceRecord& b) {
  if (a.type != b.type) return false;
  if (has_name_rdata(a.type)) return fold_equal(a.rdata, b.rdata);
  if (a.type == dns_type::SRV) {
    // Rdata too short to hold the fixed SRV fields is compared byte for byte.
    if (a.rdata.size() < 6 || b.rdata.size() < 6) return a.rdata == b.rdata;
    return std::equal(a.rdata.begin(), a.rdata.begin() + 6, b.rdata.begin(), b.rdata.begin() + 6) &&
           fold_equal(std::span(a.rdata).subspan(6), std::span(b.rdata).subspan(6));
  }
  return a.rdata == b.rdata;
}

bool same_record(const ResourceRecord& a, const ResourceRecord& b) {
  // TTL and cache_flush are left out, so a record whose only change is its TTL still counts as the
  // same record.
  return a.type == b.type && a.rrclass == b.rrclass && a.name == b.name && same_rdata(a, b);
}

std::optional<DnsMessage> parse_dns_message(std::span<const std::uint8_t> data, ParseError* error) {
  ParseError local_error = ParseError::none;
  ParseError& err = error ? *error : local_error;
  err = ParseError::none;
  if (data.size() < kHeaderSize) {
    err = ParseError::too_short;
    return std::nullopt;
  }
  if (data.size() > kMaxMessageSize) {
    err = ParseError::too_long;
    return std::nullopt;
  }
  DnsMessage message;
  message.id = get16(data, 0);
  message.flags = get16(data, 2);
  const std::size_t qdcount = get16(data, 4);
  const std::size_t ancount = get16(data, 6);
  const std::size_t nscount = get16(data, 8);
  const std::size_t arcount = get16(data, 10);
  // A question takes at least 5 bytes and a record at least 11: counts that cannot fit are lies.
  if (qdcount * 5 + (ancount + nscount + arcount) * 11 > data.size() - kHeaderSize) {
    err = ParseError::counts_exceed_data;
    return std::nullopt;
  }
  std::size_t pos = kHeaderSize;
  message.questions.reserve(qdcount);
  for (std::size_t i = 0; i < qdcount; ++i) {
    DnsQuestion question;
    if (!read_name(data, pos, question.name)) {
      err = ParseError::bad_name;
      return std::nullopt;
    }
    if (data.size() - pos < 4) {
      err = ParseError::truncated_question;
      return std::nullopt;
    }
    question.type = get16(data, pos);
    const std::uint16_t qclass = get16(data, pos + 2);
    question.qclass = qclass & ~kClassTopBit;
    question.unicast_response = (qclass & kClassTopBit) != 0;
    pos += 4;
    message.questions.push_back(std::move(question));
  }
  // Sections are read in header order: answers, then authorities, then additionals, each
  // continuing from the previous pos.
  const std::pair<std::vector<ResourceRecord>*, std::size_t> sections[] = {
      {&message.answers, ancount},
      {&message.authorities, nscount},
      {&message.additionals, arcount}};
  for (const auto& [records, count] : sections) {
    records->reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      ResourceRecord record;
      if (!read_record(data, pos, record, err)) return std::nullopt;
      records->push_back(std::move(record));
    }
  }
  return message;
}

std::optional<DnsName> rdata_name(const ResourceRecord& record) {
  std::size_t pos = 0;
  if (record.type == dns_type::SRV) {
    pos = 6;
  } else if (!has_name_rdata(record.type)) {
    return std::nullopt;
  }
  // At least the six fixed SRV bytes must be present; empty rdata of the other types fails inside
  // read_name.
  if (record.rdata.size() < pos) return std::nullopt;
  DnsName name;
  const std::span<const std::uint8_t> rdata(record.rdata);
  // The name must use the whole rdata; any trailing bytes give an empty result.
  if (!read_name(rdata, pos, name) || pos != rdata.size()) return std::nullopt;
  return name;
}

MessageWriter::MessageWriter(std::uint16_t id, std::uint16_t flags, std::size_t max_size)
    : id_(id), flags_(flags), max_size_(std::min(max_size, kMaxMessageSize)) {
  buffer_.resize(kHeaderSize);
}

void MessageWriter::put16(std::uint16_t value) {
  buffer_.push_back(static_cast<std::uint8_t>(value >> 8));
  buffer_.push_back(static_cast<std::uint8_t>(value));
}

void MessageWriter::put32(std::uint32_t value) {
  put16(static_cast<std::uint16_t>(value >> 16));
  put16(static_cast<std::uint16_t>(value));
}

// Compares each suffix of the name, ASCII-folded, with the suffixes already written and replaces
// the first match with a two-byte pointer. Example: _http._tcp.local written at 12 records
// suffixes at 12, 18 and 23, so a later x._http._tcp.local writes the label x and then pointer
// 0xc00c.
void MessageWriter::write_name(const DnsName& name) {
  const auto& labels = name.labels();
  std::vector<std::string> folded;
  folded.reserve(labels.size());
  for (const auto& label : labels) folded.push_back(ascii_lower(label));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::vector<std::string> rest(folded.begin() + static_cast<long>(i), folded.end());
    const auto known = std::find_if(suffixes_.begin(), suffixes_.end(),
                                    [&](const Suffix& s) { return s.folded_labels == rest; });
    if (known != suffixes_.end()) {
      put16(static_cast<std::uint16_t>(0xc000 | known->offset));
      return;
    }
    // Only offsets a pointer can hold are remembered.
    if (buffer_.size() < 0x4000) {
      suffixes_.push_back({rest, static_cast<std::uint16_t>(buffer_.size())});
    }
    buffer_.push_back(static_cast<std::uint8_t>(labels[i].size()));
    buffer_.insert(buffer_.end(), labels[i].begin(), labels[i].end());
  }
  buffer_.push_back(0);
}

bool MessageWriter::add_question(const DnsQuestion& question) {
  // Questions come first, so once any record has been added, no more questions are accepted.
  if (section_ != 0) return false;
  const std::size_t saved_size = buffer_.size();
  const std::size_t saved_suffixes = suffixes_.size();
  write_name(question.name);
  put16(question.type);
  put16(
      static_cast<std::uint16_t>(question.qclass | (question.unicast_response ? kClassTopBit : 0)));
  // Rolling back both the buffer and the suffix list stops later names from pointing into bytes
  // that were dropped.
  if (buffer_.size() > max_size_ || counts_[0] == 0xffff) {
    buffer_.resize(saved_size);
    suffixes_.resize(saved_suffixes);
    return false;
  }
  ++counts_[0];
  return true;
}

bool MessageWriter::add_record(int section, const ResourceRecord& record) {
  // Sections may repeat or move forward but never go back: after an additional has been added,
  // add_answer fails.
  if (section < section_) return false;
  const std::size_t saved_size = buffer_.size();
  const std::size_t saved_suffixes = suffixes_.size();
  write_name(record.name);
  put16(record.type);
  put16(static_cast<std::uint16_t>(record.rrclass | (record.cache_flush ? kClassTopBit : 0)));
  put32(record.ttl);
  const std::size_t length_at = buffer_.size();
  put16(0);
  const auto target = rdata_name(record);
  // If rdata_name fails on malformed name rdata, the else branch copies the rdata as raw bytes.
  if (target && record.type == dns_type::SRV) {
    // rdata_name succeeded for SRV, so the rdata holds at least the six fixed bytes copied here.
    buffer_.insert(buffer_.end(), record.rdata.begin(), record.rdata.begin() + 6);
    write_name(*target);
  } else if (target) {
    write_name(*target);
  } else {
    buffer_.insert(buffer_.end(), record.rdata.begin(), record.rdata.end());
  }
  const std::size_t rdlength = buffer_.size() - length_at - 2;
  if (buffer_.size() > max_size_ || rdlength > 0xffff || counts_[section] == 0xffff) {
    buffer_.resize(saved_size);
    suffixes_.resize(saved_suffixes);
    return false;
  }
  buffer_[length_at] = static_cast<std::uint8_t>(rdlength >> 8);
  buffer_[length_at + 1] = static_cast<std::uint8_t>(rdlength);
  // section_ advances only after a record fits, so a refused record leaves earlier sections open.
  section_ = section;
  ++counts_[section];
  return true;
}

std::vector<std::uint8_t> MessageWriter::finish() const {
  std::vector<std::uint8_t> out = buffer_;
  // The header order is id, flags, then the question, answer, authority and additional counts.
  const std::uint16_t header[6] = {id_, flags_, counts_[0], counts_[1], counts_[2], counts_[3]};
  for (int i = 0; i < 6; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(header[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(header[i]);
  }
  return out;
}

}  // namespace tovrin::announcer
