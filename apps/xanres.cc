// xanres: lists or sets the named data resources an executable carries
// (the archives and readmes of the installer), without rebuilding it.
#include <map>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "core/memory_stream.h"
#include "platform/host_resources.h"

namespace xan::tools {
namespace {

constexpr const char* kUsage =
    "Usage: xanres COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  list PROGRAM                       the resources PROGRAM carries (name and size)\n"
    "  set PROGRAM OUT NAME=FILE...       writes OUT: PROGRAM with these resources, replacing\n"
    "                                     those it carried under the same names and keeping\n"
    "                                     the others\n"
    "  extract PROGRAM NAME FILE          writes one resource to FILE\n"
    "\n"
    "The installer reads PatchDat, PatchDatMulti (archives made with xandat), ReadMePatch\n"
    "and ReadMePatchMulti (RTF documents).\n";

// Opens PROGRAM afresh on each call, reading with writes denied. It seeks to the entry's offset
// and reads exactly its size; a zero-size entry skips the read and returns an empty string.
std::string ReadResourceBytes(const std::string& program, const host::ResourceEntry& entry) {
  TFileStream file(program, host::FileAccess::kRead, host::FileShare::kDenyWrite);
  file.SetPosition(static_cast<int64_t>(entry.offset));
  std::string bytes(static_cast<size_t>(entry.size), '\0');
  if (!bytes.empty()) file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// Prints one line per resource, name then byte count, in the order ListResources returns.
int List(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"list needs PROGRAM"};
  for (const host::ResourceEntry& entry : host::ListResources(args[0])) {
    PrintLine(entry.name + "  " + std::to_string(entry.size));
  }
  return kExitOk;
}

int Set(const std::vector<std::string>& args) {
  // The arguments are PROGRAM, OUT and any number of pairs. With no pairs, OUT gets the resources
  // PROGRAM already carries.
  if (args.size() < 2) throw UsageError{"set needs PROGRAM OUT NAME=FILE..."};
  // The whole command line is checked before anything is read.
  for (size_t i = 2; i < args.size(); ++i) {
    // Splitting happens at the first '=', so a name cannot contain one but the FILE part can:
    // PatchDat=a=b.xan names PatchDat with file a=b.xan. An empty name is refused; an empty FILE
    // is not checked here.
    const size_t equals = args[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      throw UsageError{"expected NAME=FILE, got '" + args[i] + "'"};
    }
  }
  // The map is keyed by name. Existing resources are read first, so a pair with the same name
  // overwrites one, and if a name appears twice on the command line the later pair wins.
  std::map<std::string, std::string> resources;
  for (const host::ResourceEntry& entry : host::ListResources(args[0])) {
    resources[entry.name] = ReadResourceBytes(args[0], entry);
  }
  for (size_t i = 2; i < args.size(); ++i) {
    const size_t equals = args[i].find('=');
    TXanMemoryStreamPtr content = MakeMemoryStream();
    content->LoadFromFile(args[i].substr(equals + 1));
    resources[args[i].substr(0, equals)] = StreamBytes(*content);
  }
  // The map passes the resources to the writer in name order.
  host::WriteExecutableWithResources(args[0], resources, args[1]);
  return kExitOk;
}

int Extract(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError{"extract needs PROGRAM NAME FILE"};
  for (const host::ResourceEntry& entry : host::ListResources(args[0])) {
    // The match is exact and case-sensitive; the first entry with that name is written.
    if (entry.name == args[1]) {
      MemoryStreamFromBytes(ReadResourceBytes(args[0], entry))->SaveToFileForcingFolders(args[2]);
      return kExitOk;
    }
  }
  // A missing name is reported as a failure, not as a usage error.
  PrintError("xanres: no resource named '" + args[1] + "' in " + args[0]);
  return kExitFailed;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing COMMAND"};
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "--help" || args[0] == "-h") {
    Print(kUsage);
    return kExitOk;
  }
  if (args[0] == "--version") {
    PrintLine("xanres 1.0");
    return kExitOk;
  }
  if (args[0] == "list") return List(rest);
  if (args[0] == "set") return Set(rest);
  if (args[0] == "extract") return Extract(rest);
  throw UsageError{"unknown command '" + args[0] + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("xanres", argc, argv, xan::tools::Main); }
