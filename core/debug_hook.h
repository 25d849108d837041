// Debug lines and internal checks from the core, which sits below the
// diagnostics channel: diagnostics installs its handlers at start-up;
// until then lines go straight to the host's debug log.
#pragma once

#include <string_view>

namespace xan {

struct TDebugHooks {
  void (*debug_line)(std::string_view text) = nullptr;
  // Reports a failed internal check and does not return.
  void (*assert_failed)(std::string_view message) = nullptr;
};
TDebugHooks& DebugHooks();

void CoreDebugLine(std::string_view text);
// Fails the process with the framework's assertion report when `condition`
// is false. Guards our own invariants, never input.
void CoreAssert(bool condition, std::string_view message = {});

}  // namespace xan
