// Message-box and busy-cursor hooks with the headless defaults.
#include "platform/host_ui.h"

#include <unistd.h>

#include <cstdio>

#include "platform/text_encoding.h"

namespace xan::host {
namespace {

// Function-local statics are built on first use; an empty handler means headless mode.
MessageBoxHandler& CurrentMessageHandler() {
  static MessageBoxHandler handler;
  return handler;
}

BusyCursorHandler& CurrentBusyHandler() {
  static BusyCursorHandler handler;
  return handler;
}

// Nesting depth of TBusyCursorScope: only the outermost scope calls the handler, so two nested
// scopes give one true and one false.
int g_busy_depth = 0;

// kAbortIgnore and kAbortRetryIgnore answer Ignore; kAbortRetry, which does not offer Ignore,
// answers Abort.
MessageResult ShowHeadless(std::string_view text, MessageButtons buttons) {
  const std::string line = Cp1252ToUtf8(text);
  if (buttons == MessageButtons::kOk) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    return MessageResult::kOk;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return buttons == MessageButtons::kAbortRetry ? MessageResult::kAbort : MessageResult::kIgnore;
}

}  // namespace

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                          MessageButtons buttons) {
  if (const MessageBoxHandler& handler = CurrentMessageHandler()) {
    return handler(text, caption, icon, buttons);
  }
  return ShowHeadless(text, buttons);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // The current handler is moved out before the new one is stored, so the caller gets it back
  // intact.
  MessageBoxHandler previous = std::move(CurrentMessageHandler());
  CurrentMessageHandler() = std::move(handler);
  return previous;
}

BusyCursorHandler SetBusyCursorHandler(BusyCursorHandler handler) {
  BusyCursorHandler previous = std::move(CurrentBusyHandler());
  CurrentBusyHandler() = std::move(handler);
  return previous;
}

TBusyCursorScope::TBusyCursorScope() {
  // The handler is looked up at each edge, so one installed while busy receives only the closing
  // false.
  if (g_busy_depth++ == 0 && CurrentBusyHandler()) CurrentBusyHandler()(true);
}

TBusyCursorScope::~TBusyCursorScope() {
  if (--g_busy_depth == 0 && CurrentBusyHandler()) CurrentBusyHandler()(false);
}

}  // namespace xan::host
