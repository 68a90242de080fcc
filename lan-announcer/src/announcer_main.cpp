/*
 * Runs the publisher from arguments to exit status. It parses the command line, derives the host
 * name, chooses addresses, plans links and starts the responder thread, then registers the service
 * and blocks until a stop arrives. The StopChannel is shared by the standard-input watcher, the
 * console control hook's thread and the main thread's wait. Any failure after the responder has
 * started goes through fail_after_start, so what was announced is withdrawn before the process
 * exits with status 1.
 */
#include "announcer_main.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "command_line.h"
#include "console_control.h"
#include "host_name.h"
#include "interface_addresses.h"
#include "link_plan.h"
#include "responder_thread.h"
#include "service_registration.h"
#include "stdin_watcher.h"
#include "stop_channel.h"

namespace tovrin::announcer {

namespace {

// Goodbyes leave at once on shut-down; this only bounds the wait if the thread is stuck.
constexpr auto kGoodbyeBound = std::chrono::milliseconds(1500);

// Flushes after each line, so a message appears at once even when the stream is a pipe.
void write_line(std::FILE* stream, const std::string& line) {
  std::fputs((line + "\n").c_str(), stream);
  std::fflush(stream);
}

// Returns 1 so callers can write return fail(...) as their exit status.
int fail(const std::string& message) {
  write_line(stderr, "Error: " + message);
  return 1;
}

// Stops the responder (with goodbyes for what it announced) before a failure exit.
int fail_after_start(std::unique_ptr<ResponderThread>& responder, const std::string& message) {
  responder->shut_down();
  // The result of the bounded wait is ignored because the exit is a failure either way.
  responder->wait_until_stopped(kGoodbyeBound);
  return fail(message);
}

}  // namespace

int announcer_main(const std::vector<std::string>& args) {
  // A closed standard output must show as a failed write, not end the process.
  signal(SIGPIPE, SIG_IGN);

  const auto parsed = parse_command_line(args);
  if (std::holds_alternative<UsageRequested>(parsed)) {
    write_line(stderr, std::string(kUsageLine));
    return 1;
  }
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) return fail(error->message);
  const auto& options = std::get<PublisherOptions>(parsed);

  const std::string label = host_label(options.txt, physical_dns_host_name());
  const std::string host_name = host_name_for(label);

  const auto adapters = list_adapters();
  std::vector<IpAddress> addresses;
  // An --interface address replaces the adapter choice. Without one and without an adapter list,
  // addresses stays empty, and the run continues after the warning.
  if (options.interface_address) {
    addresses.push_back(*options.interface_address);
  } else if (adapters) {
    addresses = choose_addresses(*adapters);
  }
  if (addresses.empty()) {
    write_line(stderr,
               "[tovrin-mdns] warning: no usable local IPs found; publishing with no addresses");
  }

  // When the adapters cannot be listed, links are planned from an empty adapter list.
  std::vector<MdnsLink> links = plan_links(adapters.value_or(std::vector<Adapter>{}), addresses);
  // The callback only reports the new names after a rename on conflict; the responder itself chose
  // them.
  auto started = ResponderThread::start(links, [](const ServiceDescription& renamed) {
    write_line(stderr, "[tovrin-mdns] name in use on the network; now announced as \"" +
                           renamed.instance_name + "\" on " + renamed.host_name);
  });
  if (const auto* error = std::get_if<std::string>(&started)) return fail(*error);
  auto responder = std::move(std::get<std::unique_ptr<ResponderThread>>(started));
  // No joined interface is only a warning, because the responder has already started.
  if (links.empty()) {
    write_line(stderr, "[tovrin-mdns] warning: no network interface joined the multicast group");
  }

  auto description = describe_service(options.service_type, options.instance_name, host_name,
                                      addresses, options.port, options.txt);
  if (const auto* error = std::get_if<std::string>(&description)) {
    return fail_after_start(responder, *error);
  }
  // register_service returns a reason only when it refuses the service.
  if (auto refusal = responder->register_service(std::get<ServiceDescription>(description))) {
    return fail_after_start(responder, *refusal);
  }

  // If the ready line cannot be written, the run fails and the service is withdrawn rather than
  // left announced.
  if (std::fputs("Name now registered and active\n", stdout) < 0 || std::fflush(stdout) != 0) {
    return fail_after_start(responder, "cannot write to standard output");
  }

  // The shared pointer keeps the channel alive for the detached threads that hold copies of it.
  auto stop = std::make_shared<StopChannel>();
  start_stdin_watcher(STDIN_FILENO, stop);
  if (auto error = install_console_control(stop)) return fail_after_start(responder, *error);

  // Blocks until the first stop from either source.
  stop->wait();

  // If shut_down reports an error, the process exits without waiting for the thread.
  if (auto error = responder->shut_down()) return fail(*error);
  // After 1.5 s without a stop, the ResponderThread is released so it is not destroyed while its
  // thread may still run.
  if (!responder->wait_until_stopped(kGoodbyeBound)) {
    // Leave the thread to the end of the process rather than wait on it.
    static_cast<void>(responder.release());
  }
  return 0;
}

}  // namespace tovrin::announcer
