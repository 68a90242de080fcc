// Declarations of every host operation's handler, one per entry of the table.
// An entry without a definition fails the link of the shell: no granted
// operation can ship without its handler.
#pragma once

#include "webview/host_operation_table.hpp"
#include "webview/webview.hpp"

namespace tovrin::host_ops {

#define TOVRIN_DECLARE_HOST_OPERATION(g, n) \
  void g##_##n(webview::AppHandle& app, const webview::CommandCall& call, webview::ResponderPtr r);
TOVRIN_HOST_OPERATIONS(TOVRIN_DECLARE_HOST_OPERATION)
#undef TOVRIN_DECLARE_HOST_OPERATION

struct Entry {
  std::string_view name;  // "group:name"
  void (*handler)(webview::AppHandle&, const webview::CommandCall&, webview::ResponderPtr);
};

// Each entry takes its handler's address: without a definition the shell does not link.
#define TOVRIN_HOST_OPERATION_ENTRY(g, n) Entry{#g ":" #n, &g##_##n},
inline constexpr std::array kEntries = {TOVRIN_HOST_OPERATIONS(TOVRIN_HOST_OPERATION_ENTRY)};
#undef TOVRIN_HOST_OPERATION_ENTRY

}  // namespace tovrin::host_ops
