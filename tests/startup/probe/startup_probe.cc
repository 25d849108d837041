// A program that runs a framework start-up in a fresh process and reports
// on it, for the tests that compare start-ups of different programs.
//
//   registry all|persistence|archive|vfs   starts so, prints RegistryListing
//   write binary|network ARCHIVE NAME CONTENT
//                                          whole start-up; writes an archive
//                                          whose FAT is in that binary format
//   read ARCHIVE NAME                      whole start-up; prints the entry
//   stepwise ARCHIVE NAME CONTENT          the table up to the stored graph
//                                          classes, where opening the archive
//                                          must fail, then the rest, where it
//                                          must work; checks what the start-up
//                                          made and that starting again
//                                          changes nothing
//
// Exit 0 on success; 1 with the reasons on standard error; 2 for a bad
// command line.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/data_big_file.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/serialization_codec.h"
#include "core/memory_stream.h"
#include "diagnostics/warning_channel.h"
#include "persistence/class_registry.h"
#include "persistence/object_database.h"
#include "persistence/qvlbin_helper.h"
#include "platform/errors.h"
#include "startup/framework_startup.h"
#include "startup/named_singletons.h"
#include "tests/support/startup_checks.h"
#include "vfs/cf_flags.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/pile_current_dir.h"

namespace xan {
namespace {

// Counts failed Check calls over the whole run; Run turns any nonzero count into exit code 1, so
// one failure fails the run without stopping the later checks.
int g_failures = 0;

// Records a failure instead of throwing, so every check still runs, and standard error lists each
// reason on its own "probe: " line.
void Check(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "probe: %s\n", what.c_str());
  ++g_failures;
}

// Maps the layer word of the registry command to a start-up. Any other word returns false, which
// Run turns into exit code 2 before anything is printed.
bool StartAsNamed(const std::string& name) {
  if (name == "all") {
    StartFramework();
  } else if (name == "persistence") {
    StartFrameworkUpTo(TStartupLayer::kPersistence);
  } else if (name == "archive") {
    StartFrameworkUpTo(TStartupLayer::kArchive);
  } else if (name == "vfs") {
    StartFrameworkUpTo(TStartupLayer::kVfs);
  } else {
    return false;
  }
  return true;
}

// Sets the codec on the process-wide archive configuration before the archive is created. The FAT
// is then written with the network codec when network is true, and with the non-optimised binary
// one otherwise.
void WriteArchive(bool network, const std::string& path, const std::string& name,
                  const std::string& content) {
  // The cast gives both branches of the conditional one pointer type.
  TDataBigFileConfiguration::Get().SetEncodingCodec(
      network ? static_cast<TQVLDatabaseCodec*>(TQVLDatabaseCodec_QVLBin_Reseau::Instance())
              : TQVLDatabaseCodec_QVLBin_NonOptim::Instance());
  TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(path));
  const TXanMemoryStreamPtr stream = MemoryStreamFromBytes(content);
  archive->AddFile(name, *stream, true, 0, stream->Checksum(), etcNoCryptage, false);
}

// The name of the step that registers the classes a FAT block holds, and of the step before it.
const char* kStoredGraphStep = "stored graph classes";

// Walks the table from its second entry and returns the name just before the first match: with
// steps a, b, c and step_name "c", it returns "b". When step_name is the first step or is absent,
// it returns the first step's name.
const char* StepBefore(const char* step_name) {
  const std::span<const TStartupStep> steps = StartupSteps();
  for (size_t index = 1; index < steps.size(); ++index) {
    if (std::string(steps[index].name) == step_name) return steps[index - 1].name;
  }
  return steps[0].name;
}

// Starts only through the step before the stored graph classes, then checks that those classes are
// absent and that opening the archive throws ECorruptData naming TDataFatComponent. If the
// constructor returns, Check(false) records it; any other exception type leaves through Run to
// main.
void OpenBeforeTheStoredGraphClasses(const std::string& archive_path) {
  StartFrameworkThrough(StepBefore(kStoredGraphStep));
  Check(!StartupStepDone(kStoredGraphStep), "the stored graph classes were registered too early");
  Check(ClassByName("TDataFatComponent") == nullptr, "TDataFatComponent was registered too early");
  try {
    TObjectPtr<TDataBigFile> archive(new TDataBigFile(archive_path));
    Check(false, "the archive opened before its classes were registered");
  } catch (const ECorruptData& error) {
    Check(std::string(error.what()).find("TDataFatComponent") != std::string::npos,
          std::string("the object reader should name the unknown class: ") + error.what());
  }
}

void OpenAfterTheWholeStartUp(const std::string& archive_path, const std::string& name,
                              const std::string& content) {
  // Finishes the partial start-up in this same process, then reads the entry back and compares it
  // with the content from the command line.
  StartFramework();
  Check(FrameworkStarted(), "FrameworkStarted is false after the whole start-up");
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(archive_path));
  Check(StreamBytes(*archive->CopyToMemoryStream(name)) == content, "the entry read back differs");
}

// Every step in the table must report done, and each process-wide object must exist with the
// settings the start-up gives it.
void CheckWhatTheStartUpMade() {
  for (const TStartupStep& step : StartupSteps()) {
    Check(StartupStepDone(step.name), std::string("step not run: ") + step.name);
  }
  Check(TNewMultiDat::Instance() != nullptr, "no multi-archive manager");
  Check(TPileCurrentDir::Instance() != nullptr, "no current-directory stack");
  Check(TCFFlags::Instance() != nullptr, "no configuration flag object");
  Check(TXanWarningChannel::Instance() != nullptr, "no warning channel");
  TDirectoryManager* manager = TDirectoryManager::Instance();
  Check(manager != nullptr, "no directory manager");
  // Stops here when there is no manager, because the checks below dereference it.
  if (manager == nullptr) return;
  Check(manager->DataRoot() == TDirectoryManager::DefaultDataRoot(),
        "the directory manager is not over the default data root");
  Check(!manager->StartUpSwitch(), "the directory manager's start-up switch is on");
  // The manager must be the object that the database's Find returns for the name
  // "DirectoryManager" with an empty second argument.
  Check(TQVLDatabase::Instance()->Find("DirectoryManager", "").object == manager,
        "the directory manager is not registered as \"DirectoryManager\"");
  Check(FrameworkStringDictionary() != nullptr, "no string dictionary");
  Check(TQVLSaveFilter::Instance() != nullptr && TQVLSaveFilter::Instance()->FirstSwitch(),
        "the save filter's first switch is off");
  Check(ClassByName("TDirectoryManager") != nullptr, "TDirectoryManager is not registered");
  const TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  Check(configuration.CryptageCodec() == TCryptageCodec_CaesarCode_DemoOnly::Instance() &&
            configuration.CryptageCodec2() == TNoCryptageCodec::Instance(),
        "the archive configuration's encryption codecs are not the demonstration substitution and the copy");
}

// Takes the listing, fingerprint included, and the manager pointer first. It then runs a whole
// start-up, a partial one, and a registration of two classes already registered. The listing must
// match text for text, and the manager must be the same object.
void CheckRepeatsChangeNothing() {
  const std::string listing = testing::RegistryListing();
  TDirectoryManager* manager = TDirectoryManager::Instance();
  StartFramework();
  StartFrameworkUpTo(TStartupLayer::kArchive);
  RegisterClasses({&TDataFatComponent::StaticClass(), &TFileInfo::StaticClass()});
  Check(testing::RegistryListing() == listing, "starting or registering again changed the registry");
  Check(TDirectoryManager::Instance() == manager, "starting again made another directory manager");
}

// Chooses the command by its first word and exact argument count, so "read ARCHIVE NAME" needs
// three words. Anything else prints the usage and returns 2.
int Run(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "registry") {
    if (!StartAsNamed(args[1])) return 2;
    std::fputs(testing::RegistryListing().c_str(), stdout);
  } else if (args.size() == 5 && args[0] == "write" && (args[1] == "binary" || args[1] == "network")) {
    StartFramework();
    WriteArchive(args[1] == "network", args[2], args[3], args[4]);
  } else if (args.size() == 3 && args[0] == "read") {
    StartFramework();
    TObjectPtr<TDataBigFile> archive(new TDataBigFile(args[1]));
    std::fputs(StreamBytes(*archive->CopyToMemoryStream(args[2])).c_str(), stdout);
  } else if (args.size() == 4 && args[0] == "stepwise") {
    // The order is needed: the first call runs only part of the table, the second finishes it in
    // the same process, and the last two check the finished state.
    OpenBeforeTheStoredGraphClasses(args[1]);
    OpenAfterTheWholeStartUp(args[1], args[2], args[3]);
    CheckWhatTheStartUpMade();
    CheckRepeatsChangeNothing();
  } else {
    std::fputs("usage: startup_probe registry|write|read|stepwise ... (see the source)\n", stderr);
    return 2;
  }
  // A command that finishes returns 0, or 1 when any Check failed.
  return g_failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace xan

int main(int argc, char** argv) {
  try {
    // Drops the program name from argv. An exception derived from std::exception becomes exit code
    // 1, with its message on standard error.
    return xan::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "probe: unexpected error: %s\n", error.what());
    return 1;
  }
}
