// Opens an archive in a fresh process, first with the archive's codecs and
// the binary format but no class registered, then after the framework
// start-up. Exit 0 when opening failed in the object reader before and
// worked after, with the start-up's singletons in place and a second
// start-up and a second registration changing nothing; 1 with the reasons
// on standard error otherwise. Arguments: archive, entry name, its content.
#include <cstdio>
#include <string>

#include "archive/data_big_file.h"
#include "codecs/codec_registry.h"
#include "core/memory_stream.h"
#include "crypto/pass_phrase_cipher.h"
#include "installer/framework_startup.h"
#include "persistence/class_registry.h"
#include "persistence/object_database.h"
#include "persistence/qvlbin_helper.h"
#include "persistence/qvlbin_startup.h"
#include "platform/errors.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/pile_current_dir.h"

namespace xan {
namespace {

// Count of failed checks; main turns it into the exit status.
int g_failures = 0;

// Prints and counts each failure instead of stopping, so one run reports every failed check.
void Check(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "probe: %s\n", what.c_str());
  ++g_failures;
}

void OpenBeforeStartUp(const std::string& archive_path) {
  // What reading an archive needs, short of the classes.
  EnsureSingleton<TQVLDatabase>();
  EnsureSingleton<TQVLDatabaseCodec_Initialisation>();
  EnsureSingleton<TCompressionCodec_Initialisation>();
  EnsureSingleton<TCryptageCodec_Initialisation>();
  EnsureSingleton<TDataBigFileConfiguration>();
  InstallPassPhraseCipher();
  StartBinaryFormat();
  // The registry must be empty here, or the failure expected below would not show what is missing.
  Check(RegisteredClasses().empty(), "a class was registered before the start-up");
  try {
    TObjectPtr<TDataBigFile> archive(new TDataBigFile(archive_path));
    // Reached only when the constructor does not throw, which counts as a failure.
    Check(false, "the archive opened before the start-up");
  } catch (const ECorruptData& error) {
    // The archive's table is stored as a TDataFatComponent object, so the object reader's error
    // must name that class.
    Check(std::string(error.what()).find("TDataFatComponent") != std::string::npos,
          std::string("the object reader should name the unknown class: ") + error.what());
  }
}

void OpenAfterStartUp(const std::string& archive_path, const std::string& name, const std::string& content) {
  // The same archive is reopened after the start-up, and the entry must read back as the content
  // given on the command line.
  StartFramework();
  Check(FrameworkStarted(), "FrameworkStarted is false after the start-up");
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(archive_path));
  Check(StreamBytes(*archive->CopyToMemoryStream(name)) == content, "the entry read back differs");
}

void CheckSingletons() {
  Check(TNewMultiDat::Instance() != nullptr, "no multi-archive manager");
  Check(TPileCurrentDir::Instance() != nullptr, "no current-directory stack");
  Check(TDirectoryManager::Instance() != nullptr, "no directory manager");
  // The directory manager must be over the default data root with its start-up switch off.
  Check(TDirectoryManager::Instance()->DataRoot() == TDirectoryManager::DefaultDataRoot(),
        "the directory manager is not over the default data root");
  Check(!TDirectoryManager::Instance()->StartUpSwitch(), "the directory manager's start-up switch is on");
  // The object stored under "DirectoryManager" in the database must be the very instance
  // Instance() returns.
  Check(TQVLDatabase::Instance()->Find("DirectoryManager", "").object == TDirectoryManager::Instance(),
        "the directory manager is not registered as \"DirectoryManager\"");
  Check(FrameworkStringDictionary() != nullptr, "no string dictionary");
  Check(ClassByName("TDirectoryManager") != nullptr, "TDirectoryManager is not registered");
}

void CheckRepeatsChangeNothing() {
  // Registry size, numbered-class count and TFileInfo's number are recorded before the start-up
  // and registration are repeated; all three must be unchanged afterwards.
  const size_t classes = RegisteredClasses().size();
  const int32_t numbered = TQVLBinHelper::Instance()->ClassCount();
  const int32_t number = TQVLBinHelper::Instance()->ClassNumber(TFileInfo::StaticClass());
  StartFramework();
  // Both classes are registered again; the start-up has already registered them, since the archive
  // opened and TFileInfo has a number.
  RegisterClasses({&TDataFatComponent::StaticClass(), &TFileInfo::StaticClass()});
  Check(RegisteredClasses().size() == classes, "registering again changed the registry");
  Check(TQVLBinHelper::Instance()->ClassCount() == numbered, "registering again numbered a class");
  Check(TQVLBinHelper::Instance()->ClassNumber(TFileInfo::StaticClass()) == number,
        "registering again renumbered TFileInfo");
}

}  // namespace
}  // namespace xan

int main(int argc, char** argv) {
  // Four counts the program name plus the three arguments; a usage error exits 2, apart from the 1
  // used for failed checks.
  if (argc != 4) {
    std::fprintf(stderr, "usage: framework_startup_probe ARCHIVE NAME CONTENT\n");
    return 2;
  }
  try {
    // The steps must run in this order: the first needs a registry with no classes, and the later
    // ones check what StartFramework left.
    xan::OpenBeforeStartUp(argv[1]);
    xan::OpenAfterStartUp(argv[1], argv[2], argv[3]);
    xan::CheckSingletons();
    xan::CheckRepeatsChangeNothing();
  } catch (const std::exception& error) {
    // Any unexpected exception ends the run with exit 1 after printing its message.
    std::fprintf(stderr, "probe: unexpected error: %s\n", error.what());
    return 1;
  }
  return xan::g_failures == 0 ? 0 : 1;
}
