// Default handlers until the diagnostics channel takes over.
#include "core/debug_hook.h"

#include <string>

#include "platform/host_debug.h"

namespace xan {

// A function-local static, so the hooks exist before any start-up code sets them.
TDebugHooks& DebugHooks() {
  static TDebugHooks hooks;
  return hooks;
}

void CoreDebugLine(std::string_view text) {
  if (DebugHooks().debug_line != nullptr) {
    DebugHooks().debug_line(text);
  } else {
    host::WriteDebugLine(text);
  }
}

void CoreAssert(bool condition, std::string_view message) {
  if (condition) return;
  // If the handler returns, the host's fatal report still ends the process.
  if (DebugHooks().assert_failed != nullptr) DebugHooks().assert_failed(message);
  std::string caption = "Assert Failed";
  if (!message.empty()) caption += " (" + std::string(message) + ")";
  host::FatalReport(caption, "\nat location 00000000", 2);
}

}  // namespace xan
