// Debug lines, the assertion report and the error log.
#include "diagnostics/diagnostics.h"

#include <cstdio>

#include "core/checksum.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "core/new_string_list.h"
#include "platform/host_debug.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanLogger)

TDiagnosticsState& Diagnostics() {
  // Created on first use and shared by every caller, so a handler or capture installed through one
  // reference is seen by every function below.
  static TDiagnosticsState state;
  return state;
}

// The silence flag is ignored here. The capture only grows while it is both installed and enabled,
// but the host debug log receives the line in every case.
void DebugLineAlways(std::string_view text) {
  TDebugCapture* capture = Diagnostics().capture;
  if (capture != nullptr && capture->enabled) {
    capture->text.append(text);
    capture->text.append("\r\n");
  }
  host::WriteDebugLine(text);
}

// Silence drops only the lines sent through here; DebugLineAlways still writes them.
void DebugLine(std::string_view text) {
  if (Diagnostics().silence) return;
  DebugLineAlways(text);
}

std::string DebugViewerMessage(std::string_view text) {
  std::string message;
  // Three framing bytes surround the text: two before it and a zero after it, which the string
  // keeps as a real character.
  message.reserve(text.size() + 3);
  message.push_back('\x01');
  message.push_back('\x03');
  message.append(text);
  message.push_back('\0');
  return message;
}

std::string AssertLocationText(const std::source_location& where) {
  const std::string position = std::string(where.file_name()) + ":" + std::to_string(where.line());
  const uint32_t code = ~UpdateChecksum(kChecksumStart, position.data(), position.size());
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", code);
  return std::string("\nat location ") + digits;
}

void FrameworkAssert(bool condition, std::string_view message, std::source_location where) {
  if (condition) return;
  const std::string location = AssertLocationText(where);
  // A handler receives only the hexadecimal location, not the message, and no debug line is
  // written on this path.
  if (Diagnostics().assertion_handler) {
    Diagnostics().assertion_handler(location);
    return;
  }
  std::string caption = "Assert Failed";
  if (!message.empty()) caption += " (" + std::string(message) + ")";
  host::WriteDebugLine(caption + " " + where.file_name() + ":" + std::to_string(where.line()));
  host::FatalReport(caption, location, 2);
}

TXanLogger::TXanLogger() : lines_(new TNewStringList()) { DeleteFileForce(ExeFolderPath() + "LogError.txt"); }

void TXanLogger::DestroyContent() {
  ::xan::FreeObject(lines_);
  // Cleared so that lines() answers null after destruction instead of a freed list.
  lines_ = nullptr;
  TSuperXanObjectSingleton::DestroyContent();
}

namespace {

void ChannelDebugLine(std::string_view text) { DebugLine(text); }

[[noreturn]] void ChannelAssertFailed(std::string_view message) {
  FrameworkAssert(false, message);
  // An installed handler returned: the core's check still cannot go on.
  host::FatalReport("Assert Failed", "\nat location 00000000", 2);
}

}  // namespace

void InstallDiagnostics() {
  // ChannelDebugLine goes through DebugLine, so the core's lines obey the silence flag.
  DebugHooks().debug_line = &ChannelDebugLine;
  DebugHooks().assert_failed = &ChannelAssertFailed;
}

}  // namespace xan
