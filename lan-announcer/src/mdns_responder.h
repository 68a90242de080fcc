#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "dns_packet.h"
#include "mdns_records.h"
#include "mdns_transport.h"
#include "service_registration.h"

namespace tovrin::announcer {

// Multicast DNS responder for one service instance: probes for its names, announces, answers
// queries, defends and renames on conflicts, and says goodbye. Free of I/O and of the clock:
// the caller passes the time, delivers packets and calls handle_timers at next_wakeup().
class MdnsResponder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  enum class State { idle, probing, announcing, announced, stopped };

  static constexpr auto kProbeInterval = std::chrono::milliseconds(250);
  static constexpr int kProbeCount = 3;
  static constexpr auto kTieBreakLossDelay = std::chrono::seconds(1);
  static constexpr auto kAnnouncementInterval = std::chrono::seconds(1);
  static constexpr int kAnnouncementCount = 2;
  static constexpr auto kRecordRateLimit = std::chrono::seconds(1);
  static constexpr auto kProbeDefenseRateLimit = std::chrono::milliseconds(250);
  static constexpr int kConflictBurst = 15;
  static constexpr auto kConflictWindow = std::chrono::seconds(10);
  static constexpr auto kConflictBackoff = std::chrono::seconds(5);
  static constexpr std::uint32_t kLegacyTtlCap = 10;

  MdnsResponder(MdnsTransport& transport, RandomSource& random, std::vector<MdnsLink> links);

  void start(ServiceDescription service, TimePoint now);
  void handle_packet(const ReceivedPacket& packet, TimePoint now);
  void handle_timers(TimePoint now);
  std::optional<TimePoint> next_wakeup() const;
  // Sends goodbyes (TTL 0) for what has been announced, then stays silent.
  void shut_down();

  State state() const { return state_; }
  const ServiceDescription& service() const { return service_; }
  const std::vector<MdnsLink>& links() const { return links_; }
  // Called with the new description after a name conflict made the responder pick new names.
  void set_rename_listener(std::function<void(const ServiceDescription&)> listener) {
    rename_listener_ = std::move(listener);
  }

 private:
  struct Pending {
    bool active = false;
    TimePoint due{};
    std::vector<bool> answers;
    std::vector<bool> additionals;
    bool defends_probe = false;
    std::optional<IpAddress> awaiting_known_answers_from;
  };
  struct LinkState {
    std::vector<OwnRecord> records;
    std::vector<std::optional<TimePoint>> last_multicast;
    Pending pending;
  };
  struct Selection {
    std::vector<bool> answers;
    std::vector<bool> additionals;
    bool any = false;
    bool only_unique = true;
  };

  void rebuild_records();
  void begin_probing(TimePoint at);
  void note_conflict(TimePoint now);
  void rename(bool instance, bool host, TimePoint now);
  std::vector<ResourceRecord> unique_records_named(const DnsName& name) const;

  void handle_query(const ReceivedPacket& packet, const DnsMessage& query, TimePoint now);
  void handle_response(std::size_t link, const DnsMessage& response, TimePoint now);
  void break_probe_tie(const DnsMessage& probe, TimePoint now);
  Selection select_answers(std::size_t link, const DnsMessage& query,
                           const std::vector<const DnsQuestion*>& questions) const;
  void send_legacy_answer(const ReceivedPacket& packet, const DnsMessage& query,
                          const Selection& selection);
  void send_unicast_answer(const ReceivedPacket& packet, const DnsMessage& query,
                           const Selection& selection);
  void schedule_multicast(std::size_t link, const Selection& selection, TimePoint due,
                          bool defends_probe);
  void suppress_known_answers(std::size_t link, const std::vector<ResourceRecord>& known);
  void flush_pending(TimePoint now);

  void send_probe();
  void send_announcement(TimePoint now);
  void send_goodbye();

  MdnsTransport& transport_;
  RandomSource& random_;
  std::vector<MdnsLink> links_;
  std::vector<LinkState> link_states_;
  ServiceDescription service_;
  State state_ = State::idle;
  int probes_sent_ = 0;
  TimePoint next_probe_at_{};
  int announcements_sent_ = 0;
  TimePoint next_announcement_at_{};
  // Set once the current names have been announced, so that a stop says goodbye.
  bool announced_current_names_ = false;
  std::deque<TimePoint> conflicts_;
  std::function<void(const ServiceDescription&)> rename_listener_;
};

}  // namespace tovrin::announcer
