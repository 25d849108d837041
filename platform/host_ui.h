// What the framework needs of a user interface, without one: modal message
// boxes and the busy cursor. A window installs handlers; without one,
// messages are written to the terminal (headless mode).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xan::host {

enum class MessageIcon { kNone, kInformation, kWarning, kError };
enum class MessageButtons { kOk, kAbortIgnore, kAbortRetryIgnore, kAbortRetry };
enum class MessageResult { kOk, kAbort, kRetry, kIgnore };

// Texts are Windows-1252; handlers convert at their edge.
using MessageBoxHandler = std::function<MessageResult(std::string_view text, std::string_view caption,
                                                      MessageIcon icon, MessageButtons buttons)>;

// Shows a modal message. Headless: an OK box is printed on standard output;
// a question box goes to standard error and answers Ignore (Abort when
// Ignore is not offered).
MessageResult ShowMessage(std::string_view text, std::string_view caption = {},
                          MessageIcon icon = MessageIcon::kNone,
                          MessageButtons buttons = MessageButtons::kOk);

// Installs a handler and returns the previous one (empty = headless).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

using BusyCursorHandler = std::function<void(bool busy)>;
// Whether standard error is a terminal someone watches (progress lines).
bool StandardErrorIsTerminal();

BusyCursorHandler SetBusyCursorHandler(BusyCursorHandler handler);

// Shows the busy cursor for its lifetime, whatever way the scope is left.
class TBusyCursorScope {
 public:
  TBusyCursorScope();
  ~TBusyCursorScope();
  TBusyCursorScope(const TBusyCursorScope&) = delete;
  TBusyCursorScope& operator=(const TBusyCursorScope&) = delete;
};

}  // namespace xan::host
