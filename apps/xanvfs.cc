// xanvfs: what the game will read. Mounts archives and data folders in the
// order given, as the multi-archive manager sees them, and answers for any
// file name which copy wins, whether it exists, and its bytes.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tool_support.h"
#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "core/new_string_list.h"
#include "persistence/object_database.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "qvl/qvl_database_load.h"
#include "startup/framework_startup.h"
#include "vfs/data_fat_component_ram_disk.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/virtual_directory.h"

namespace xan::tools {
namespace {

// Command-line tool that mounts archives and data folders into the shared multi-archive manager in
// command-line order, then answers one query about what the game would read. Main reads options up
// to the first non-option word and checks the command and its operands. Only then does it start
// the framework, remove the start-up manager's RAM and disk tables, and add one table per mount.
// The command runs against that manager: List resolves each listed name with FindNewest, Which
// prints every candidate and replays the supersession rule, Cat and test use OpenFile and
// FileExistsByKind, and ls-virtual loads a QVL file into the object database.
constexpr const char* kUsage =
    "Usage: xanvfs [--archive FILE | --folder DIR]... [--archives-only] COMMAND [ARG]\n"
    "\n"
    "Mounts each archive and data folder in the order given (later ones supersede\n"
    "earlier ones when a file's copies are equally old), then:\n"
    "  list [MASK]   every file that can be read (MASK as Data\\Cartes\\*.qvl, default *),\n"
    "                with its size and the table it comes from\n"
    "  test NAME     exit 0 when the file can be found (a .wav also through its\n"
    "                generated zzGen_0 or zzGen_1 .ogg), 1 when not\n"
    "  cat NAME      the file's bytes on standard output\n"
    "  which NAME    every table holding the name with its age, and which copy wins\n"
    "                and why (the newest; equal ages: the table mounted last; an\n"
    "                empty entry deletes the file)\n"
    "  ls-virtual FILE.qvl NAME\n"
    "                loads the QVL file (a path on disk) and prints, one a line, the\n"
    "                files of the virtual directory it registers under NAME\n"
    "\n"
    "--archives-only hides the data folders, as the game's archives-only switch does.\n"
    "Names are relative to the data root, folders separated by \\.\n"
    "\n"
    "Exit codes: 0 ok, 1 not found, 2 usage, 3 file error, 4 malformed archive, 5 other.\n";

// Names the source of a table for list and which output. The archive test comes first because an
// archive's table is a TDataFatComponent. A table with no archive attached prints "archive ?", a
// RAM-disk table prints "RAM cache", and anything else is reported as a folder by its root path.
std::string DescribeTable(const TSuperDataFatComponent* table) {
  if (table->IsArchive()) {
    const TDataBigFile* archive = static_cast<const TDataFatComponent*>(table)->archive();
    return "archive " + (archive != nullptr ? archive->FileName() : std::string("?"));
  }
  if (table->Is<TDataFatComponent_RamDisk>()) return "RAM cache";
  return "folder " + table->GetRootPath();
}

// Unpacks the age by its bit fields: the year offset from 1980 in bits 25 and up, month in 21-24,
// day in 16-20, hour in 11-15, minute in 5-10 and halved seconds in 0-4, so a low field of 29
// prints as 58 seconds. The raw value follows in hex, so a malformed age stays readable.
std::string DescribeAge(uint32_t age) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u (0x%08X)", (age >> 25) + 1980,
                (age >> 21) & 15, (age >> 16) & 31, (age >> 11) & 31, (age >> 5) & 63, (age & 31) * 2, age);
  return text;
}

int List(TNewMultiDat& multi_dat, std::string_view mask) {
  // Each name once, under the spelling of the first table listing it.
  std::map<std::string, std::string> names;
  // Names are gathered from every table before any is resolved, so a file held by several tables
  // prints once. Keying the map by the upper-cased name also sorts the output without regard to
  // case.
  for (int i = 0; i < multi_dat.TableCount(); ++i) {
    TObjectPtr<TNewStringList> listed(new TNewStringList());
    multi_dat.Table(i)->ListFiles(*listed, mask, true);
    for (int j = 0; j < listed->Count(); ++j) names.emplace(UpperCp1252(listed->Get(j)), listed->Get(j));
  }
  for (const auto& [key, name] : names) {
    TSuperDataFatComponent* table = nullptr;
    TSuperFileInfo* entry = nullptr;
    // The listing only says that a table holds the name; the winning copy comes from FindNewest,
    // and a name for which it finds none is left out of the output.
    if (!multi_dat.FindNewest(name, table, entry)) continue;
    char size[16];
    // The size is the winning entry's, read through the winning table, not through the table whose
    // spelling is printed.
    std::snprintf(size, sizeof size, "%10d", table->GetEntrySize(name, entry));
    PrintLine(std::string(size) + "  " + name + "  [" + DescribeTable(table) + "]");
  }
  return kExitOk;
}

int Which(TNewMultiDat& multi_dat, std::string_view name) {
  // One candidate for each table that holds the name.
  const std::vector<TNewMultiDat::TCandidate> candidates = multi_dat.Candidates(name);
  if (candidates.empty()) {
    PrintLine(std::string(name) + ": in no table");
    return kExitFailed;
  }
  // Winner search: a later candidate replaces the current winner when Supersedes says so. tie
  // records only whether the last replacement was between equal ages. If equal ages supersede,
  // ages 5, 5, 7 end with winner 2 and tie false.
  size_t winner = 0;
  bool tie = false;
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (TNewMultiDat::Supersedes(candidates[i].age, candidates[winner].age)) {
      tie = candidates[i].age == candidates[winner].age;
      winner = i;
    }
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const TNewMultiDat::TCandidate& candidate = candidates[i];
    // A candidate without an entry is never shown as a deletion.
    const bool deleted = candidate.entry != nullptr && candidate.entry->IsDeletionMarker();
    PrintLine(std::string(i == winner ? "* " : "  ") + DescribeAge(candidate.age) + "  " +
              DescribeTable(candidate.table) + (deleted ? "  (empty entry: deletes the file)" : ""));
  }
  const TNewMultiDat::TCandidate& chosen = candidates[winner];
  // A winning deletion marker makes the name unreadable, so this exits like a missing file, as
  // test does.
  if (chosen.entry != nullptr && chosen.entry->IsDeletionMarker()) {
    PrintLine("The winning copy is an empty entry: the file counts as deleted.");
    return kExitFailed;
  }
  if (candidates.size() == 1) {
    PrintLine("Only one table holds it.");
  } else if (tie) {
    PrintLine("Newest age shared: the table mounted last wins.");
  } else {
    PrintLine("The newest copy wins.");
  }
  return kExitOk;
}

int Cat(TNewMultiDat& multi_dat, std::string_view name) {
  // The whole file is in memory before any byte is written.
  const TXanMemoryStreamPtr stream = multi_dat.OpenFile(name);
  // A short write throws, so the run never exits 0 with truncated output.
  if (std::fwrite(stream->Memory(), 1, stream->Size(), stdout) != stream->Size()) {
    // Impossible d'écrire sur la sortie standard
    throw EPlatformError("Impossible d'\xE9"
                         "crire sur la sortie standard");
  }
  return kExitOk;
}

// Message boxes of the load answered Ignore (Abort when Ignore is not
// offered) and printed on standard error.
host::MessageResult AnswerHeadless(std::string_view text, std::string_view, host::MessageIcon,
                                   host::MessageButtons buttons) {
  PrintError("warning: " + std::string(text));
  if (buttons == host::MessageButtons::kOk) return host::MessageResult::kOk;
  return buttons == host::MessageButtons::kAbortRetry ? host::MessageResult::kAbort
                                                      : host::MessageResult::kIgnore;
}

int ListVirtual(const std::string& qvl_file, const std::string& name) {
  TXanMemoryStreamPtr content = MakeMemoryStream();
  content->LoadFromFile(qvl_file);
  const std::string text(reinterpret_cast<const char*>(content->Memory()), content->Size());
  // Installed before the load so that any message box it raises is printed and answered at once
  // instead of waiting for a user.
  host::SetMessageBoxHandler(&AnswerHeadless);
  // The objects live with the process.
  std::string error;
  // LoadText reports problems through the error string, so a non-empty string becomes ECorruptData
  // naming the file.
  EnsureSingleton<TQVLDatabase_Load>()->LoadText(text, nullptr, nullptr, nullptr, &error);
  if (!error.empty()) throw ECorruptData(qvl_file + " : " + error);
  // The name is looked up in the whole database; an object of another kind under that name is
  // reported like a missing one.
  TSuperXanObject* found = TQVLDatabase::Instance()->Find(name, {}).object;
  if (found == nullptr || !found->Is<TSuperVirtualDirectory>()) {
    PrintError(name + ": no virtual directory of that name in " + qvl_file);
    return kExitFailed;
  }
  // The list from GetFiles is held by TObjectPtr until the call returns.
  TObjectPtr<TNewStringList> files(static_cast<TSuperVirtualDirectory*>(found)->GetFiles());
  for (const TStringListEntry& entry : *files) PrintLine(entry.string);
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  struct TMount {
    bool archive;
    std::string path;
  };
  std::vector<TMount> mounts;
  bool archives_only = false;
  size_t at = 0;
  // Options are read only up to the first word that does not start with '-', or that is a lone
  // '-'. Everything after the command is an operand, so options placed after it are not
  // recognised. Example: --folder D test X gives one folder mount, the command test and the
  // operands {X}.
  for (; at < args.size() && args[at].size() > 1 && args[at][0] == '-'; ++at) {
    const std::string& option = args[at];
    if (option == "--help" || option == "-h") {
      Print(kUsage);
      return kExitOk;
    }
    if (option == "--archives-only") {
      archives_only = true;
      continue;
    }
    if (option != "--archive" && option != "--folder") throw UsageError{"unknown option '" + option + "'"};
    if (at + 1 >= args.size()) throw UsageError{option + " needs a value"};
    // Mounts keep command-line order, which decides the winner between equally old copies.
    mounts.push_back({option == "--archive", args[++at]});
  }
  if (at >= args.size()) throw UsageError{"no command"};
  const std::string& command = args[at++];
  const std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  // The whole command line is checked before anything is opened.
  if (command == "list") {
    if (operands.size() > 1) throw UsageError{"list takes at most one MASK"};
  } else if (command == "test" || command == "cat" || command == "which") {
    if (operands.size() != 1) throw UsageError{command + " takes one NAME"};
  } else if (command == "ls-virtual") {
    if (operands.size() != 2) throw UsageError{"ls-virtual takes FILE.qvl and NAME"};
  } else {
    throw UsageError{"unknown command '" + command + "'"};
  }

  // The framework starts only after the whole command line has passed its checks, so a usage error
  // never touches the data.
  StartFramework();
  TNewMultiDat& multi_dat = MultiDat();
  // Only what is mounted here: not the start-up manager's cache and folder.
  if (TDirectoryManager* manager = TDirectoryManager::Instance()) {
    multi_dat.RemoveTable(manager->RamTable());
    multi_dat.RemoveTable(manager->DiskTable());
  }
  multi_dat.SetArchivesOnly(archives_only);
  // These vectors own the archives and folder tables until Main returns. The manager only refers
  // to them as tables, so they must outlive every command run below.
  std::vector<TObjectPtr<TDataBigFile>> archives;
  std::vector<TObjectPtr<TDataFatComponent_RealDisk>> folders;
  for (const TMount& mount : mounts) {
    if (mount.archive) {
      archives.emplace_back(new TDataBigFile(mount.path));
      // An archive is mounted through its FAT component, which points back to the archive for
      // DescribeTable.
      multi_dat.AddTable(archives.back()->GetFatComponent());
    } else {
      folders.emplace_back(new TDataFatComponent_RealDisk(mount.path));
      multi_dat.AddTable(folders.back().get());
    }
  }
  if (command == "list") {
    // With no MASK given, every file is listed.
    return List(multi_dat, operands.empty() ? std::string_view("*") : std::string_view(operands[0]));
  }
  if (command == "ls-virtual") return ListVirtual(operands[0], operands[1]);
  const std::string& name = operands[0];
  if (command == "test") {
    const bool found = multi_dat.FileExistsByKind(name);
    PrintLine(name + (found ? ": found" : ": not found"));
    return found ? kExitOk : kExitFailed;
  }
  if (command == "cat") return Cat(multi_dat, name);
  // Only which is left here, because the command was validated before start-up.
  return Which(multi_dat, name);
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("xanvfs", argc, argv, xan::tools::Main); }
