// Debug log destination and the fatal report.
#include "platform/host_debug.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host_fs.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"

namespace xan::host {
namespace {

struct DebugSink {
  // file stays null for "-" (stderr) and for "".
  std::string destination;  // "-" stderr, "" dropped, else a UTF-8 path
  FILE* file = nullptr;
};

// The folder is taken from XDG_STATE_HOME when it is non-empty, else from HOME/.local/state. An
// empty result, with no home or a folder that cannot be made, drops logging.
std::string StateFolderLog() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    base = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  const std::string folder = base + "/tarvolians";
  if (!CreateDirectories(FromHostPath(folder))) return "";
  return folder + "/XanDebug.log";
}

DebugSink& Sink() {
  // The destination is chosen once, on first use: XAN_DEBUG_LOG ("off" drops logging); stderr when
  // it is a terminal; the executable's folder when writable; otherwise the state folder.
  static DebugSink sink = [] {
    DebugSink chosen;
    const char* forced = std::getenv("XAN_DEBUG_LOG");
    if (forced != nullptr && *forced != '\0') {
      const std::string value = forced;
      if (value == "off") return chosen;
      chosen.destination = value;
    } else if (::isatty(STDERR_FILENO)) {
      chosen.destination = "-";
    } else {
      const std::string exe = ToHostPath(ExecutablePath());
      const size_t slash = exe.rfind('/');
      // "/opt/x/bin/tool" gives "/opt/x/bin"; a path with no slash gives ".".
      const std::string folder = slash == std::string::npos ? "." : exe.substr(0, slash);
      chosen.destination = ::access(folder.c_str(), W_OK) == 0 ? folder + "/XanDebug.log" : StateFolderLog();
    }
    if (!chosen.destination.empty() && chosen.destination != "-") {
      chosen.file = std::fopen(chosen.destination.c_str(), "a");
      // Opened for appending; if the open fails, the destination is cleared so that later lines
      // are dropped rather than going to stderr.
      if (chosen.file == nullptr) chosen.destination.clear();
    }
    return chosen;
  }();
  return sink;
}

}  // namespace

void WriteDebugLine(std::string_view text) {
  DebugSink& sink = Sink();
  if (sink.destination.empty()) return;
  const std::string line = Cp1252ToUtf8(text);
  FILE* out = sink.file != nullptr ? sink.file : stderr;
  std::fprintf(out, "%s\n", line.c_str());
  // Each line is flushed at once, so the log is complete up to an abrupt exit.
  std::fflush(out);
}

std::string DebugLogDestination() { return Sink().destination; }

void FatalReport(std::string_view caption, std::string_view text, int exit_code) {
  // stdout is flushed first so that earlier output comes before the report.
  std::fflush(stdout);
  const std::string utf8_caption = Cp1252ToUtf8(caption);
  const std::string utf8_text = Cp1252ToUtf8(text);
  std::fprintf(stderr, "%s:%s\n", utf8_caption.c_str(), utf8_text.c_str());
  std::fflush(stderr);
  // A window shows it too; the headless default already printed it above.
  MessageBoxHandler handler = SetMessageBoxHandler({});
  if (handler) handler(text, caption, MessageIcon::kError, MessageButtons::kOk);
  // _Exit runs no atexit handlers and flushes no streams, which is why both streams were flushed
  // above.
  std::_Exit(exit_code);
}

}  // namespace xan::host
