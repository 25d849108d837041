// Where debug lines end up on this host. There is no debug viewer here:
// lines go to standard error when it is a terminal, otherwise they are
// appended to "XanDebug.log" beside the executable (or, when that folder is
// not writable, under $XDG_STATE_HOME/tarvolians, default
// ~/.local/state/tarvolians). XAN_DEBUG_LOG names another file, "-" meaning
// standard error and "off" dropping the lines.
#pragma once

#include <string>
#include <string_view>

namespace xan::host {

// Appends one line (Windows-1252, converted to UTF-8) to the debug log.
void WriteDebugLine(std::string_view text);

// Path of the log file in use, or "-" for standard error, "" when dropped.
std::string DebugLogDestination();

// Shows a fatal report (through the message-box hook, else on standard
// error) and ends the process at once, without clean-up.
[[noreturn]] void FatalReport(std::string_view caption, std::string_view text, int exit_code);

}  // namespace xan::host
