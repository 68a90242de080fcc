/*
 * Implements a multicast DNS responder that probes for a service's instance and host names,
 * announces its records, answers queries, and defends or renames on conflict. The caller feeds
 * packets to handle_packet and calls handle_timers at next_wakeup(), and both end in
 * flush_pending, which sends multicast answers that are due. Each link keeps its own records, a
 * last-multicast time per record, and one pending response into which answers to several queries
 * are merged. Its state runs idle, probing, announcing, announced, stopped. start must come first,
 * and a conflict sends it back to probing.
 */
#include "mdns_responder.h"

#include <algorithm>

namespace tovrin::announcer {

namespace {

using namespace std::chrono_literals;

// A response or probe being assembled section by section; pack turns it into wire messages.
struct Outgoing {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<DnsQuestion> questions;
  std::vector<ResourceRecord> answers;
  std::vector<ResourceRecord> authorities;
  std::vector<ResourceRecord> additionals;
};

// Packs into as many messages as needed (split) or into one with the truncation flag set.
// Additional records are dropped when they do not fit.
std::vector<std::vector<std::uint8_t>> pack(const Outgoing& out, std::size_t max_size, bool split) {
  // pack returns the encoded messages in order; an Outgoing with no questions and no records that
  // fit yields no messages at all.
  std::vector<std::vector<std::uint8_t>> messages;
  // Every new message repeats all the questions, so each message of a split response is complete
  // on its own.
  const auto fresh = [&] {
    MessageWriter writer(out.id, out.flags, max_size);
    for (const auto& question : out.questions) writer.add_question(question);
    return writer;
  };
  MessageWriter writer = fresh();
  bool truncated = false;
  const auto add = [&](bool answer, const ResourceRecord& record) {
    // Once a non-split pack has truncated, all later answers and authorities are dropped.
    if (truncated) return;
    const auto put = [&] {
      return answer ? writer.add_answer(record) : writer.add_authority(record);
    };
    if (put()) return;
    // With split, a full message is closed and the record retried once in a fresh one; if the
    // current message holds no record yet, the record is skipped. Without split, the first record
    // that does not fit sets the TC flag and ends packing.
    if (split && writer.record_count() > 0) {
      messages.push_back(writer.finish());
      writer = fresh();
      put();  // a record too large for any message is left out
    } else if (!split) {
      truncated = true;
      writer.set_flags(out.flags | kFlagTruncated);
    }
  };
  for (const auto& record : out.answers) add(true, record);
  for (const auto& record : out.authorities) add(false, record);
  // After truncation no additionals are added, so a TC message carries only what fitted of answers
  // and authorities.
  if (!truncated) {
    for (const auto& record : out.additionals) writer.add_additional(record);
  }
  if (writer.record_count() > 0 || writer.question_count() > 0) messages.push_back(writer.finish());
  return messages;
}

// A record counts as known when the asker listed the same record with at least half our TTL; for
// example, our 4500 s PTR is suppressed by a known answer with TTL 2250 but not by one with 2249.
bool known_answer(const std::vector<ResourceRecord>& known, const ResourceRecord& record) {
  return std::any_of(known.begin(), known.end(), [&](const ResourceRecord& k) {
    return same_record(k, record) && k.ttl >= record.ttl / 2;
  });
}

// Orders records for the simultaneous-probe tie-break: class, then type, then raw rdata.
bool tie_break_less(const ResourceRecord& a, const ResourceRecord& b) {
  if (a.rrclass != b.rrclass) return a.rrclass < b.rrclass;
  if (a.type != b.type) return a.type < b.type;
  return a.rdata < b.rdata;
}

// Takes copies so it can sort both sets with tie_break_less. The first differing pair decides, and
// if one set is a prefix of the other, the longer set is greater. A result below zero means our
// data sorts earlier, 0 means identical.
int compare_record_sets(std::vector<ResourceRecord> ours, std::vector<ResourceRecord> theirs) {
  std::sort(ours.begin(), ours.end(), tie_break_less);
  std::sort(theirs.begin(), theirs.end(), tie_break_less);
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    if (tie_break_less(ours[i], theirs[i])) return -1;
    if (tie_break_less(theirs[i], ours[i])) return 1;
  }
  if (ours.size() == theirs.size()) return 0;
  return ours.size() > theirs.size() ? 1 : -1;
}

bool any_set(const std::vector<bool>& flags) {
  return std::find(flags.begin(), flags.end(), true) != flags.end();
}

}  // namespace

// link_states_ is sized to links_, and the same index names the same link in both; the states stay
// empty until start builds records.
MdnsResponder::MdnsResponder(MdnsTransport& transport, RandomSource& random,
                             std::vector<MdnsLink> links)
    : transport_(transport),
      random_(random),
      links_(std::move(links)),
      link_states_(links_.size()) {}

void MdnsResponder::start(ServiceDescription service, TimePoint now) {
  service_ = std::move(service);
  // The new names are not announced yet, so a shut_down before announcing sends no goodbye.
  announced_current_names_ = false;
  rebuild_records();
  // A random start spreads the probes of hosts that power up together.
  begin_probing(now + random_.between(0ms, kProbeInterval));
}

// Rebuilds every link's records from service_ and that link's announced addresses. last_multicast
// is resized to match and cleared, and any pending response is dropped, since its flags index the
// old records.
void MdnsResponder::rebuild_records() {
  for (std::size_t i = 0; i < links_.size(); ++i) {
    auto& state = link_states_[i];
    state.records = service_records(service_, links_[i].announced);
    state.last_multicast.assign(state.records.size(), std::nullopt);
    state.pending = Pending{};
  }
}

// Resets both counters; the first probe goes out when handle_timers sees now >= at. Pending
// responses are dropped, and handle_query answers nothing while probing.
void MdnsResponder::begin_probing(TimePoint at) {
  state_ = State::probing;
  probes_sent_ = 0;
  announcements_sent_ = 0;
  next_probe_at_ = at;
  for (auto& state : link_states_) state.pending = Pending{};
}

// Keeps only the conflicts within kConflictWindow of now, so the deque's size is the recent
// conflict count used for the burst check.
void MdnsResponder::note_conflict(TimePoint now) {
  conflicts_.push_back(now);
  while (!conflicts_.empty() && conflicts_.front() + kConflictWindow < now) conflicts_.pop_front();
}

// Renames only the names that conflicted, rebuilds the records, and probes again. The listener is
// called last, after the names have changed.
void MdnsResponder::rename(bool instance, bool host, TimePoint now) {
  if (instance) service_.instance_name = next_instance_name(service_.instance_name);
  if (host) service_.host_name = next_host_name(service_.host_name);
  announced_current_names_ = false;
  rebuild_records();
  note_conflict(now);
  // For example, the 15th conflict within 10 s makes the count 15, which reaches kConflictBurst,
  // so the next probe waits the full 5 s backoff instead of a random 0 to 250 ms.
  const bool burst = static_cast<int>(conflicts_.size()) >= kConflictBurst;
  begin_probing(burst ? now + kConflictBackoff : now + random_.between(0ms, kProbeInterval));
  if (rename_listener_) rename_listener_(service_);
}

// Gathers unique records with this name across all links, skipping ones same_record already
// matched, so a record shared by two links is returned once.
std::vector<ResourceRecord> MdnsResponder::unique_records_named(const DnsName& name) const {
  std::vector<ResourceRecord> records;
  for (const auto& state : link_states_) {
    for (const auto& own : state.records) {
      if (!own.unique() || !(own.record.name == name)) continue;
      const bool seen = std::any_of(records.begin(), records.end(), [&](const ResourceRecord& r) {
        return same_record(r, own.record);
      });
      if (!seen) records.push_back(own.record);
    }
  }
  return records;
}

void MdnsResponder::handle_packet(const ReceivedPacket& packet, TimePoint now) {
  // Packets are ignored before start and after shut_down.
  if (state_ == State::idle || state_ == State::stopped) return;
  // A link index outside links_ would overrun link_states_, so such packets are dropped.
  if (packet.link >= links_.size()) return;
  // Only the local link may speak to us (RFC 6762 section 11).
  if (!sender_on_link(links_[packet.link], packet.source)) return;
  const auto message = parse_dns_message(packet.data);
  // Only standard-opcode messages with a zero response code are handled.
  if (!message || message->opcode() != 0 || message->rcode() != 0) return;
  if (message->is_response()) {
    // Responses from any port but 5353 are ignored.
    if (packet.source_port != kMdnsPort) return;
    handle_response(packet.link, *message, now);
  } else {
    handle_query(packet, *message, now);
  }
  // Flushing after every packet sends at once any pending answer that is already due, such as a
  // probe defence.
  flush_pending(now);
}

// Checks every section of another responder's message against our unique records for the instance
// and host names, prunes our pending answer by its answers, then renames or reprobes on conflict.
void MdnsResponder::handle_response(std::size_t link, const DnsMessage& response, TimePoint now) {
  const DnsName instance = service_.instance_full_name();
  const DnsName host = service_.host_dns_name();
  const auto ours_instance = unique_records_named(instance);
  const auto ours_host = unique_records_named(host);
  bool instance_conflict = false;
  bool host_conflict = false;
  const auto check = [&](const ResourceRecord& record) {
    if (record.rrclass != kClassIn || record.ttl == 0) return;  // a goodbye claims nothing
    // Pairs each of our record lists with the flag it sets, so the loop below handles both names
    // the same way.
    const std::pair<const std::vector<ResourceRecord>*, bool*> names[] = {
        {&ours_instance, &instance_conflict}, {&ours_host, &host_conflict}};
    for (const auto& [ours, conflict] : names) {
      // An empty list means this name claims nothing on any link; otherwise its front record gives
      // the name being checked.
      if (ours->empty() || !(ours->front().name == record.name)) continue;
      const bool identical = std::any_of(ours->begin(), ours->end(), [&](const ResourceRecord& o) {
        return same_record(o, record);
      });
      // A record identical to one of ours is a peer holding the same data or our own echo, not a
      // conflict.
      if (identical) continue;
      // Once announced, only a differing record of a type we also hold is a conflict; a record of
      // another type under our name is ignored.
      const bool same_type = std::any_of(ours->begin(), ours->end(), [&](const ResourceRecord& o) {
        return o.type == record.type;
      });
      // While probing, any other record with the name means someone holds it.
      if (state_ == State::probing || same_type) *conflict = true;
    }
  };
  for (const auto* section : {&response.answers, &response.authorities, &response.additionals}) {
    for (const auto& record : *section) check(record);
  }

  // Another responder already multicast what we were about to send (duplicate suppression).
  auto& state = link_states_[link];
  // Only the response's answer section suppresses our pending records, and only where its TTL is
  // at least half of ours.
  if (state.pending.active) {
    for (std::size_t i = 0; i < state.records.size(); ++i) {
      if (known_answer(response.answers, state.records[i].record)) {
        state.pending.answers[i] = false;
        state.pending.additionals[i] = false;
      }
    }
  }

  if (!instance_conflict && !host_conflict) return;
  if (state_ == State::probing) {
    // A conflict found while probing picks new names for whichever of the two names clashed.
    rename(instance_conflict, host_conflict, now);
  } else if (state_ == State::announcing || state_ == State::announced) {
    // RFC 6762 section 9: probe again; only a conflict found while probing renames.
    note_conflict(now);
    // Outside probing the names stay; the responder reprobes at once, or after the 5 s backoff
    // once conflicts reach the burst count.
    const bool burst = static_cast<int>(conflicts_.size()) >= kConflictBurst;
    begin_probing(burst ? now + kConflictBackoff : now);
  }
}

// Compares our unique records with the authority records of another host's simultaneous probe, one
// name at a time, and defers if ours sort earlier for either name.
void MdnsResponder::break_probe_tie(const DnsMessage& probe, TimePoint now) {
  bool lost = false;
  for (const DnsName& name : {service_.instance_full_name(), service_.host_dns_name()}) {
    std::vector<ResourceRecord> theirs;
    // A probe carries its proposed records only in the authority section.
    for (const auto& record : probe.authorities) {
      if (record.name == name) theirs.push_back(record);
    }
    const auto ours = unique_records_named(name);
    // A name only one side claims is not compared.
    if (theirs.empty() || ours.empty()) continue;
    // Identical data is our own probe come back, or a twin: no conflict.
    if (compare_record_sets(ours, theirs) < 0) lost = true;
  }
  // The earlier data defers: wait a second and probe again under the same names.
  if (lost) begin_probing(now + kTieBreakLossDelay);
}

// Picks records for the given questions on one link and returns per-record answer and additional
// flags aligned with that link's records.
MdnsResponder::Selection MdnsResponder::select_answers(
    std::size_t link, const DnsMessage& query,
    const std::vector<const DnsQuestion*>& questions) const {
  const auto& records = link_states_[link].records;
  Selection selection;
  selection.answers.assign(records.size(), false);
  selection.additionals.assign(records.size(), false);
  for (const DnsQuestion* question : questions) {
    // Questions of any class other than IN or ANY are skipped.
    if (question->qclass != kClassIn && question->qclass != kClassAny) continue;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& record = records[i].record;
      // A record answers when its name matches and the question type is ANY or equal to the
      // record's type.
      if (record.name == question->name &&
          (question->type == dns_type::ANY || question->type == record.type)) {
        selection.answers[i] = true;
      }
    }
  }
  // What a browser needs next rides along: SRV, TXT and addresses after PTR, addresses after SRV.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!selection.answers[i]) continue;
    const RecordKind kind = records[i].kind;
    for (std::size_t j = 0; j < records.size(); ++j) {
      const RecordKind other = records[j].kind;
      if ((kind == RecordKind::service_pointer &&
           (other == RecordKind::service || other == RecordKind::text ||
            other == RecordKind::address)) ||
          (kind == RecordKind::service && other == RecordKind::address)) {
        selection.additionals[j] = true;
      }
    }
  }
  // Records the querier already holds are removed from both lists, and a record already chosen as
  // an answer is not repeated as an additional.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (known_answer(query.answers, records[i].record)) {
      selection.answers[i] = false;
      selection.additionals[i] = false;
    }
    if (selection.answers[i]) selection.additionals[i] = false;
  }
  selection.any = any_set(selection.answers);
  // only_unique stays true only while every chosen answer is SRV, TXT or an address; it decides
  // whether handle_query delays the multicast reply.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (selection.answers[i] && !records[i].unique()) selection.only_unique = false;
  }
  return selection;
}

void MdnsResponder::handle_query(const ReceivedPacket& packet, const DnsMessage& query,
                                 TimePoint now) {
  const std::size_t link = packet.link;
  // A source port other than 5353 marks a one-shot legacy resolver, which is answered directly and
  // never delayed.
  const bool legacy = packet.source_port != kMdnsPort;
  // A query with authority records is treated as a probe.
  const bool probe = !query.authorities.empty();
  if (state_ == State::probing) {
    // While probing nothing is answered; a probe from a port-5353 peer may still make us defer
    // through the tie-break.
    if (probe && !legacy) break_probe_tie(query, now);
    return;
  }
  if (state_ != State::announcing && state_ != State::announced) return;

  auto& state = link_states_[link];
  // A packet without questions is only useful as a continuation of the known-answer list for the
  // response now awaiting it from that same sender.
  if (query.questions.empty()) {
    // The rest of a truncated query's known-answer list.
    if (state.pending.active && state.pending.awaiting_known_answers_from == packet.source) {
      suppress_known_answers(link, query.answers);
    }
    return;
  }

  std::vector<const DnsQuestion*> all;
  for (const auto& question : query.questions) all.push_back(&question);
  if (legacy) {
    const Selection selection = select_answers(link, query, all);
    if (selection.any) send_legacy_answer(packet, query, selection);
    return;
  }

  // Probes are answered by multicast so that every responder on the host sees the defence.
  std::vector<const DnsQuestion*> unicast;
  std::vector<const DnsQuestion*> multicast;
  for (const DnsQuestion* question : all) {
    // A query sent to a unicast address always gets unicast; in a multicast query only QU
    // questions that are not probes do.
    const bool wants_unicast =
        !packet.multicast_destination || (question->unicast_response && !probe);
    (wants_unicast ? unicast : multicast).push_back(question);
  }
  Selection by_unicast = select_answers(link, query, unicast);
  Selection by_multicast = select_answers(link, query, multicast);
  if (packet.multicast_destination) {
    // A QU answer goes by multicast when the record was not multicast within a quarter of its
    // TTL, to keep the other caches on the link fresh (RFC 6762 section 5.4).
    for (std::size_t i = 0; i < state.records.size(); ++i) {
      // For example, a 4500 s SRV record last multicast 1200 s ago is past its 1125 s quarter, so
      // it moves from the unicast reply to the multicast reply.
      if (!by_unicast.answers[i]) continue;
      const auto& last = state.last_multicast[i];
      const auto quarter = std::chrono::seconds(state.records[i].record.ttl / 4);
      if (!last || now - *last > quarter) {
        by_unicast.answers[i] = false;
        by_multicast.answers[i] = true;
        by_multicast.additionals[i] = false;
      }
    }
    by_unicast.any = any_set(by_unicast.answers);
    by_multicast.any = any_set(by_multicast.answers);
    // The answers have moved, so only_unique is worked out again from the final multicast answers.
    by_multicast.only_unique = true;
    for (std::size_t i = 0; i < state.records.size(); ++i) {
      if (by_multicast.answers[i] && !state.records[i].unique()) by_multicast.only_unique = false;
    }
    // When every answer moved to multicast, the unicast additionals go with them, except those
    // already sent as answers.
    if (by_multicast.any && !by_unicast.any) {
      for (std::size_t i = 0; i < state.records.size(); ++i) {
        if (by_unicast.additionals[i] && !by_multicast.answers[i])
          by_multicast.additionals[i] = true;
      }
    }
  }
  if (by_unicast.any) send_unicast_answer(packet, query, by_unicast);
  if (!by_multicast.any) return;

  // Probe defences and answers made only of unique records go out without delay.
  TimePoint due = now;
  if (probe) {
    due = now;
  } else if (query.truncated()) {
    // More known answers follow in the next packets.
    due = now + random_.between(400ms, 500ms);
  } else if (!by_multicast.only_unique) {
    // Shared records may be answered by others as well: a short random delay avoids collisions.
    due = now + random_.between(20ms, 120ms);
  }
  // The answer waits in the link's pending response; flush_pending sends it when due, after known
  // answers may have pruned it.
  schedule_multicast(link, by_multicast, due, probe);
  // Remembers the sender so that its following known-answer packets can prune this pending
  // response.
  if (query.truncated()) state.pending.awaiting_known_answers_from = packet.source;
}

void MdnsResponder::send_legacy_answer(const ReceivedPacket& packet, const DnsMessage& query,
                                       const Selection& selection) {
  // Answers a legacy resolver by unicast to its source port, echoing its id and questions in a
  // single message.
  const auto& records = link_states_[packet.link].records;
  Outgoing out;
  out.id = query.id;
  out.flags = kFlagResponse | kFlagAuthoritative;
  for (auto question : query.questions) {
    // The QU bit is cleared in the echoed questions.
    question.unicast_response = false;
    out.questions.push_back(std::move(question));
  }
  // Legacy resolvers get no cache-flush bit and a TTL of at most kLegacyTtlCap; for example, both
  // 4500 and 120 become 10.
  const auto legacy_copy = [](ResourceRecord record) {
    record.cache_flush = false;
    record.ttl = std::min(record.ttl, kLegacyTtlCap);
    return record;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (selection.answers[i]) out.answers.push_back(legacy_copy(records[i].record));
    if (selection.additionals[i]) out.additionals.push_back(legacy_copy(records[i].record));
  }
  // A classic resolver takes 512 bytes unless its EDNS record offers more.
  std::size_t max_size = 512;
  for (const auto& record : query.additionals) {
    if (record.type != dns_type::OPT) continue;
    // The OPT record's class field holds the offered UDP size, and the parser split its top bit
    // into cache_flush, so both are put back together. An offer of 200 is raised to 512.
    const std::size_t offered = record.rrclass | (record.cache_flush ? kClassTopBit : 0);
    max_size = std::clamp<std::size_t>(offered, 512, kMaxMessageSize);
  }
  // Without split this yields at most one message, with the TC flag set if records did not fit.
  for (const auto& message : pack(out, max_size, false)) {
    transport_.send_unicast(packet.link, packet.source, packet.source_port, message);
  }
}

void MdnsResponder::send_unicast_answer(const ReceivedPacket& packet, const DnsMessage& query,
                                        const Selection& selection) {
  // Unicast replies to mDNS queriers keep the query id and cache-flush bits, and are split over as
  // many messages as needed.
  const auto& records = link_states_[packet.link].records;
  Outgoing out;
  out.id = query.id;
  out.flags = kFlagResponse | kFlagAuthoritative;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (selection.answers[i]) out.answers.push_back(records[i].record);
    if (selection.additionals[i]) out.additionals.push_back(records[i].record);
  }
  for (const auto& message : pack(out, kMaxMessageSize, true)) {
    transport_.send_unicast(packet.link, packet.source, packet.source_port, message);
  }
}

// The first selection starts a pending response. Later ones merge into it: the earlier due time
// wins, probe defence sticks once set, and a record that becomes an answer is removed from
// additionals. For example, an SRV pending as an additional and now asked for directly ends up
// only as an answer.
void MdnsResponder::schedule_multicast(std::size_t link, const Selection& selection, TimePoint due,
                                       bool defends_probe) {
  auto& pending = link_states_[link].pending;
  // The pending flag vectors take their size from the selection, which select_answers always sizes
  // to the link's records.
  if (!pending.active) {
    pending = Pending{};
    pending.active = true;
    pending.due = due;
    pending.answers = selection.answers;
    pending.additionals = selection.additionals;
    pending.defends_probe = defends_probe;
    return;
  }
  // Aggregate into the response already waiting.
  pending.due = std::min(pending.due, due);
  pending.defends_probe = pending.defends_probe || defends_probe;
  for (std::size_t i = 0; i < selection.answers.size(); ++i) {
    pending.answers[i] = pending.answers[i] || selection.answers[i];
    pending.additionals[i] =
        (pending.additionals[i] || selection.additionals[i]) && !pending.answers[i];
  }
}

void MdnsResponder::suppress_known_answers(std::size_t link,
                                           const std::vector<ResourceRecord>& known) {
  auto& state = link_states_[link];
  // Clears both flags of each record the known list holds with at least half our TTL.
  for (std::size_t i = 0; i < state.records.size(); ++i) {
    if (known_answer(known, state.records[i].record)) {
      state.pending.answers[i] = false;
      state.pending.additionals[i] = false;
    }
  }
}

// For every link whose pending response is due, sends its answers by multicast unless a record was
// multicast too recently. The pending response is cleared in any case.
void MdnsResponder::flush_pending(TimePoint now) {
  for (std::size_t link = 0; link < link_states_.size(); ++link) {
    auto& state = link_states_[link];
    auto& pending = state.pending;
    if (!pending.active || pending.due > now) continue;
    // No record goes out by multicast more than once a second (four times for probe defence).
    const auto limit =
        pending.defends_probe
            ? std::chrono::duration_cast<std::chrono::milliseconds>(kProbeDefenseRateLimit)
            : std::chrono::duration_cast<std::chrono::milliseconds>(kRecordRateLimit);
    Outgoing out;
    out.flags = kFlagResponse | kFlagAuthoritative;
    for (std::size_t i = 0; i < state.records.size(); ++i) {
      if (!pending.answers[i]) continue;
      const auto& last = state.last_multicast[i];
      // For example, a record last multicast 600 ms ago is skipped under the 1 s limit but sent
      // under the 250 ms probe-defence limit.
      if (last && now - *last < limit) continue;
      out.answers.push_back(state.records[i].record);
      state.last_multicast[i] = now;
    }
    // Additionals are not rate limited and do not update last_multicast.
    for (std::size_t i = 0; i < state.records.size(); ++i) {
      if (pending.additionals[i] && !pending.answers[i]) {
        out.additionals.push_back(state.records[i].record);
      }
    }
    // Cleared even when records were skipped by the rate limit, so those records are not retried
    // later.
    pending = Pending{};
    // A response that would hold only additionals is not sent.
    if (out.answers.empty()) continue;
    for (const auto& message : pack(out, kMaxMessageSize, true)) {
      transport_.send_multicast(link, message);
    }
  }
}

void MdnsResponder::handle_timers(TimePoint now) {
  // Probes go out 250 ms apart. The wake-up after the third probe switches to announcing and sends
  // the first announcement, and the second follows a second later. From t0: probes at t0, +250 ms
  // and +500 ms, announcements at +750 ms and +1750 ms, then announced.
  if (state_ == State::probing && now >= next_probe_at_) {
    if (probes_sent_ < kProbeCount) {
      send_probe();
      ++probes_sent_;
      next_probe_at_ = now + kProbeInterval;
    } else {
      state_ = State::announcing;
      // From here on, a shut_down sends goodbyes for these names.
      announced_current_names_ = true;
      send_announcement(now);
      announcements_sent_ = 1;
      next_announcement_at_ = now + kAnnouncementInterval;
    }
  } else if (state_ == State::announcing && now >= next_announcement_at_) {
    send_announcement(now);
    ++announcements_sent_;
    next_announcement_at_ = now + kAnnouncementInterval;
  }
  // Checked after sending, so the state becomes announced in the same call that sends the last
  // announcement.
  if (state_ == State::announcing && announcements_sent_ >= kAnnouncementCount) {
    state_ = State::announced;
  }
  flush_pending(now);
}

// Returns the earliest of the next probe, the next announcement and any pending response due. It
// is empty when idle or stopped, and when announced with nothing pending.
std::optional<MdnsResponder::TimePoint> MdnsResponder::next_wakeup() const {
  std::optional<TimePoint> next;
  const auto consider = [&](TimePoint at) {
    if (!next || at < *next) next = at;
  };
  if (state_ == State::probing) consider(next_probe_at_);
  if (state_ == State::announcing) consider(next_announcement_at_);
  if (state_ == State::announcing || state_ == State::announced) {
    for (const auto& state : link_states_) {
      if (state.pending.active) consider(state.pending.due);
    }
  }
  return next;
}

void MdnsResponder::send_probe() {
  // A probe has no response flag; it asks ANY for each claimed name and proposes our records in
  // the authority section.
  Outgoing out;
  const DnsName instance = service_.instance_full_name();
  const DnsName host = service_.host_dns_name();
  // Probes ask by multicast (QM): unicast answers to port 5353 would reach only one of the
  // responders that share the port on a host.
  for (const DnsName& name : {instance, host}) {
    auto records = unique_records_named(name);
    if (records.empty()) continue;  // a host name without addresses is not claimed
    out.questions.push_back({name, dns_type::ANY, kClassIn, false});
    for (auto& record : records) {
      // Records proposed in a probe go without the cache-flush bit.
      record.cache_flush = false;
      out.authorities.push_back(std::move(record));
    }
  }
  // The probe is built from the records of every link and sent unchanged on each link.
  for (std::size_t link = 0; link < links_.size(); ++link) {
    for (const auto& message : pack(out, kMaxMessageSize, true)) {
      transport_.send_multicast(link, message);
    }
  }
}

// Multicasts every record of each link as an answer and stamps last_multicast, which the rate
// limit and the QU rule both read.
void MdnsResponder::send_announcement(TimePoint now) {
  for (std::size_t link = 0; link < links_.size(); ++link) {
    auto& state = link_states_[link];
    Outgoing out;
    out.flags = kFlagResponse | kFlagAuthoritative;
    for (std::size_t i = 0; i < state.records.size(); ++i) {
      out.answers.push_back(state.records[i].record);
      state.last_multicast[i] = now;
    }
    for (const auto& message : pack(out, kMaxMessageSize, true)) {
      transport_.send_multicast(link, message);
    }
  }
}

// Repeats every record of each link with TTL 0, so listening caches drop it; all other fields are
// kept.
void MdnsResponder::send_goodbye() {
  for (std::size_t link = 0; link < links_.size(); ++link) {
    Outgoing out;
    out.flags = kFlagResponse | kFlagAuthoritative;
    for (const auto& own : link_states_[link].records) {
      ResourceRecord record = own.record;
      record.ttl = 0;
      out.answers.push_back(std::move(record));
    }
    for (const auto& message : pack(out, kMaxMessageSize, true)) {
      transport_.send_multicast(link, message);
    }
  }
}

void MdnsResponder::shut_down() {
  if (state_ == State::idle || state_ == State::stopped) return;
  // Goodbyes go only when the current names finished probing and were announced.
  if (announced_current_names_) send_goodbye();
  state_ = State::stopped;
  // Pending responses are dropped so that nothing more is sent after stopping.
  for (auto& state : link_states_) state.pending = Pending{};
}

}  // namespace tovrin::announcer
