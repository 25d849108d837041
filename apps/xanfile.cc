// xanfile: small checks of the framework's file-level pieces from a shell.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "core/file_utils.h"
#include "core/memory_stream.h"

namespace xan::tools {
namespace {

constexpr const char* kUsage =
    "Usage: xanfile COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  crc FILE...       checksum register (8 hex digits, no final inversion) and size\n"
    "  normalize PATH    the path with its . and .. segments resolved\n"
    "  --help            this text\n"
    "  --version         the version\n";

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

int Crc(const std::vector<std::string>& files) {
  if (files.empty()) throw UsageError{"crc needs at least one FILE"};
  for (const std::string& file : files) {
    TXanMemoryStreamPtr stream = MakeMemoryStream();
    stream->LoadFromFile(file);
    PrintLine(Hex32(stream->Checksum()) + "  " + std::to_string(stream->Size()) + "  " + file);
  }
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing COMMAND"};
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h") {
    Print(kUsage);
    return kExitOk;
  }
  if (command == "--version") {
    PrintLine("xanfile 1.0");
    return kExitOk;
  }
  if (command == "crc") return Crc(rest);
  if (command == "normalize") {
    if (rest.size() != 1) throw UsageError{"normalize needs one PATH"};
    PrintLine(NormalizePath(rest[0]));
    return kExitOk;
  }
  throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("xanfile", argc, argv, xan::tools::Main); }
