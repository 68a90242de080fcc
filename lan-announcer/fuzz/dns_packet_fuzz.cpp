// libFuzzer entry: hostile bytes through the parser, the writer and the responder.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dns_packet.h"
#include "mdns_responder.h"

namespace {

using namespace tovrin::announcer;
using namespace std::chrono_literals;

// Stands in for the network: every message the responder would send is parsed back instead, and a
// parse failure traps so the fuzzer records a crash.
class NullTransport : public MdnsTransport {
 public:
  void send_multicast(std::size_t, std::span<const std::uint8_t> message) override {
    check(message);
  }
  void send_unicast(std::size_t, const IpAddress&, std::uint16_t,
                    std::span<const std::uint8_t> message) override {
    check(message);
  }

 private:
  // Whatever the responder sends must read back.
  static void check(std::span<const std::uint8_t> message) {
    if (!parse_dns_message(message)) __builtin_trap();
  }
};

// Always returns the lowest allowed delay, so every timer deadline follows from the fixed clock
// steps below and each run repeats exactly.
class FixedRandom : public RandomSource {
 public:
  std::chrono::milliseconds between(std::chrono::milliseconds low,
                                    std::chrono::milliseconds) override {
    return low;
  }
};

// Round trip: a message that parsed is written out again section by section, and the writer's
// output must parse as well.
void rewrite(const DnsMessage& message) {
  MessageWriter writer(message.id, message.flags);
  for (const auto& q : message.questions) writer.add_question(q);
  for (const auto& r : message.answers) writer.add_answer(r);
  for (const auto& r : message.authorities) writer.add_authority(r);
  for (const auto& r : message.additionals) writer.add_additional(r);
  if (!parse_dns_message(writer.finish())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Only input that parses goes through the writer round trip; all input, parsed or not, still
  // reaches the responder below.
  if (const auto message = parse_dns_message(bytes)) rewrite(*message);

  NullTransport transport;
  FixedRandom random;
  MdnsLink link;
  link.interface_index = 1;
  link.interface_addresses = {{IpAddress::v4(192, 168, 1, 10), 24}};
  link.announced = {IpAddress::v4(192, 168, 1, 10)};
  MdnsResponder responder(transport, random, {link});
  // A fixed starting time, so each run moves only by the steps written here.
  auto now = std::chrono::steady_clock::time_point{} + 1000s;
  responder.start(
      {"_tovrin._tcp.local.", "Studio", "desk.local.", link.announced, 8080, {{"a", "1"}}}, now);
  // Once while probing, then announced: as a query or response, and as a legacy query.
  ReceivedPacket packet{0, IpAddress::v4(192, 168, 1, 77), 5353, true, bytes};
  responder.handle_packet(packet, now);
  // Eight steps of 500 ms carry the clock 4 s past the start and run the responder's timers at
  // each step.
  for (int i = 0; i < 8; ++i) {
    now += 500ms;
    responder.handle_timers(now);
  }
  responder.handle_packet(packet, now);
  // Only the source port changes from 5353, so any difference in handling comes from the port
  // alone.
  packet.source_port = 40000;
  responder.handle_packet(packet, now);
  now += 1s;
  responder.handle_timers(now);
  // Shutting down last sends its messages through check as well.
  responder.shut_down();
  return 0;
}
