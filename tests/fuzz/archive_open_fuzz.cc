// Arbitrary bytes as an archive file: opening must raise a framework error
// or succeed, and then every entry must extract with its size and checksum
// verified or raise a framework error; nothing may touch memory outside
// what the input justifies.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/data_big_file.h"
#include "core/debug_hook.h"
#include "platform/errors.h"
#include "startup/framework_startup.h"

namespace {

// The archive is read from a file: one scratch file per process.
const std::string& ScratchFile() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("xan_archive_fuzz_" + std::to_string(::getpid()) + ".dat"))
          .string();
  return path;
}

void StartOnce() {
  static const bool started = [] {
    xan::ObjectSwitches().free_immediately = true;
    xan::StartFrameworkUpTo(xan::TStartupLayer::kArchive);
    xan::DebugHooks().debug_line = [](std::string_view) {};
    // The name first: it must outlive the exit handler that uses it.
    ScratchFile();
    std::atexit([] { std::filesystem::remove(ScratchFile()); });
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  try {
    xan::TObjectPtr<xan::TDataBigFile> archive(new xan::TDataBigFile(ScratchFile()));
    xan::TDataFatComponent& fat = *archive->GetFatComponent();
    for (int i = 0; i < fat.EntryCount(); ++i) {
      try {
        const xan::TSuperFileInfo& entry = *fat.Entry(i);
        const xan::TXanMemoryStreamPtr content = archive->CopyEntryToMemoryStream(entry);
        if (content->Size() != static_cast<size_t>(entry.SizeNonCompressed())) std::abort();
        if (entry.HasCRC() && content->Checksum() != entry.XanorCRC()) std::abort();
        // Stored names need not be canonical (a dictionary folder spelt
        // out, lower case): a lookup may miss, but must not fail.
        (void)archive->LookupFileInfo(entry.GetFullFileName());
      } catch (const xan::EXanError&) {
        // A damaged entry: reported, the others still read.
      }
    }
  } catch (const xan::EXanError&) {
    // Rejected archive: the expected outcome for most inputs.
  }
  return 0;
}
