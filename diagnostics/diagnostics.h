// The diagnostics channel: debug lines (to the host's debug log, which is
// this system's debug viewer), the fatal assertion report, and the error
// log whose stale file start-up removes.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/singleton.h"

namespace xan {

// Text collected from debug lines while enabled (lines end with CR LF).
struct TDebugCapture {
  bool enabled = false;
  std::string text;
};

struct TDiagnosticsState {
  bool silence = false;              // DebugLine drops lines when set
  TDebugCapture* capture = nullptr;  // DebugLineAlways also appends here
  // When set, a failed assertion is handed to it (with the location text)
  // instead of ending the process.
  std::function<void(std::string_view location)> assertion_handler;
};
TDiagnosticsState& Diagnostics();

void DebugLine(std::string_view text);
void DebugLineAlways(std::string_view text);

// The record the debug viewer expects: 1, kind + 1 (always 3), the text, 0.
std::string DebugViewerMessage(std::string_view text);

// Nothing when the condition holds. Otherwise the handler, or the report
// "Assert Failed" (+ " (message)") with "\nat location XXXXXXXX" and the
// end of the process (exit code 2: a failed check is a failure).
void FrameworkAssert(bool condition, std::string_view message = {},
                     std::source_location where = std::source_location::current());

// The location text of a check: eight hexadecimal digits derived from its
// source position.
std::string AssertLocationText(const std::source_location& where);

class TNewStringList;

// The error log. Creating it removes a stale "LogError.txt" beside the
// executable, read-only or not.
class TXanLogger : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanLogger, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanLogger)

 public:
  TXanLogger();
  TNewStringList* lines() const { return lines_; }
  void DestroyContent() override;

 private:
  TNewStringList* lines_ = nullptr;
};

// Routes the core's debug lines and checks through this channel.
void InstallDiagnostics();

}  // namespace xan
