// What every command-line tool shares: arguments converted from UTF-8 to
// the framework's Windows-1252, output converted back, and one place that
// turns errors into a message on standard error and an exit code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xan::tools {

// Exit codes, one per kind of failure.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,    // the tool ran and found a problem it reports (bad entries...)
  kExitUsage = 2,     // bad command line
  kExitFile = 3,      // a file could not be opened, read or written
  kExitCorrupt = 4,   // input data is malformed
  kExitInternal = 5,  // anything else
};

// Raised by tools for a bad command line; main prints the usage hint.
struct UsageError {
  std::string message;
};

// Runs `body` with the arguments (Windows-1252) and maps exceptions to
// exit codes; messages go to standard error in UTF-8, prefixed by the tool.
int RunTool(const char* tool_name, int argc, char** argv,
            const std::function<int(const std::vector<std::string>& args)>& body);

// A JSON string of the text, quotes, backslashes and control bytes escaped;
// other bytes are left for Print to convert.
std::string JsonString(std::string_view text);

// Prints Windows-1252 text as UTF-8.
void Print(std::string_view text);
void PrintLine(std::string_view text);
// Prints text that is UTF-8 already (a JSON document made in UTF-8), as is.
void PrintUtf8Line(std::string_view text);
void PrintError(std::string_view text);

}  // namespace xan::tools
