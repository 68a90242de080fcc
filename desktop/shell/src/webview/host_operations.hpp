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

#define TOVRIN_HOST_OPERATION_ENTRY(g, n) Entry{#g ":" #n, &g##_##n},
inline constexpr std::array kEntries = {TOVRIN_HOST_OPERATIONS(TOVRIN_HOST_OPERATION_ENTRY)};
#undef TOVRIN_HOST_OPERATION_ENTRY

namespace detail {
constexpr bool every_entry_handled() {
  if (kEntries.size() != webview::kHostOperationNames.size()) return false;
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    if (kEntries[i].handler == nullptr ||
        kEntries[i].name != webview::kHostOperationNames[i].full) {
      return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::every_entry_handled(), "a host operation has no handler");

}  // namespace tovrin::host_ops
