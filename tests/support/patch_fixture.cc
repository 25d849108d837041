// The installer tests' patch.
#include "tests/support/patch_fixture.h"

#include <random>
#include <utility>
#include <vector>

#include "archive/data_big_file.h"
#include "core/checksum.h"
#include "core/file_utils.h"
#include "core/memory_stream.h"
#include "platform/host_fs.h"
#include "platform/host_resources.h"
#include "startup/framework_startup.h"

namespace xan::testing {
namespace {

// Fills size bytes from seed, the same way for the same seed. Of every seven positions, the first
// three hold letters 'A' + i % 23 and the other four the top byte of the next mt19937 output. So i
// = 0, 1, 2 give 'A', 'B', 'C', and i = 7 gives 'H'.
std::string Pattern(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (i % 7 < 3) ? static_cast<char>('A' + i % 23) : static_cast<char>(random() >> 24);
  }
  return bytes;
}

constexpr const char* kReadMe = "{\\rtf1\\ansi Patch de d\\'e9monstration.\\par}";

}  // namespace

std::string MakeArchive(const std::string& folder,
                        const std::vector<std::pair<std::string, std::string>>& files, bool compress) {
  // As far as archives go: the window's creation runs the rest.
  StartFrameworkUpTo(TStartupLayer::kArchive);
  // The archive is built in a file inside folder, read back as bytes and then deleted. A failed
  // delete throws.
  const std::string path = folder + "/archive.tmp";
  {
    // The inner block ends the archive object's life after CommitFile, before its file is read.
    TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(path));
    for (const auto& [name, bytes] : files) {
      TXanMemoryStreamPtr content = MemoryStreamFromBytes(bytes);
      archive->AddFile(name, *content, false, 0, 0, etcSimpleCryptage, compress);
    }
    archive->CommitFile();
  }
  const std::string bytes = ReadFileBytes(path);
  if (!host::DeleteFile(path)) throw std::runtime_error("cannot delete " + path);
  return bytes;
}

std::string TPatchFixture::UnpatchedExe() {
  std::string exe = Pattern(1, 0x150000);
  // The last four bytes are set, low byte first, to the tail that ChecksumTailFor computes from
  // the checksum of the bytes before them and the value 0xBEB41AE0.
  const uint32_t before = UpdateChecksum(kChecksumStart, exe.data(), exe.size() - 4);
  const uint32_t tail = ChecksumTailFor(before, 0xBEB41AE0u);
  for (int i = 0; i < 4; ++i) exe[exe.size() - 4 + i] = static_cast<char>(tail >> (8 * i));
  return exe;
}

std::string TPatchFixture::OldData1() { return Pattern(5, 40000); }

// Folders come first, then both archives (each MakeArchive runs the start-up up to the archive
// layer), then the resource program that packs them. Last, the exe-folder override is pointed at
// the fixture's installer folder.
TPatchFixture::TPatchFixture() {
  content_.new_exe = Pattern(2, 0x150400);
  content_.new_data1 = Pattern(3, 50000);
  content_.new_data2 = Pattern(4, 70000);
  if (!host::CreateDirectories(install_dir()) || !host::CreateDirectories(exe_dir())) {
    throw std::runtime_error("cannot create the fixture's folders");
  }
  patch_dat_ = MakeArchive(
      root_.path(), {{"The Tarvolians.exe", content_.new_exe}, {"DataZPatch001.dat", content_.new_data1}});
  patch_dat_multi_ = MakeArchive(root_.path(), {{"DataZPatch002.dat", content_.new_data2}});
  WriteResourceFile();
  SetExeFolderPathOverride(exe_dir());
}

TPatchFixture::~TPatchFixture() {
  // Clears both overrides with empty strings, so later tests do not see this fixture's files.
  SetExeFolderPathOverride("");
  host::SetModuleResourceFile("");
}

// Packs both archives and the readme under four resource names into installer.bin, built from a
// small base file, and makes that file the module's resource file. It runs again whenever an
// archive is replaced.
void TPatchFixture::WriteResourceFile() {
  const std::string base = root_.path() + "/program.bin";
  WriteFileBytes(base, "program bytes");
  host::WriteExecutableWithResources(base,
                                     {{"PatchDat", patch_dat_},
                                      {"PatchDatMulti", patch_dat_multi_},
                                      {"ReadMePatch", kReadMe},
                                      {"ReadMePatchMulti", kReadMe}},
                                     root_.path() + "/installer.bin");
  host::SetModuleResourceFile(root_.path() + "/installer.bin");
}

void TPatchFixture::SetArchiveResource(const std::string& resource_name, const std::string& archive_bytes) {
  (resource_name == "PatchDat" ? patch_dat_ : patch_dat_multi_) = archive_bytes;
  WriteResourceFile();
}

const std::string& TPatchFixture::ArchiveBytes(const std::string& resource_name) const {
  // Returns the bytes held now, so after SetArchiveResource it gives the replacement.
  return resource_name == "PatchDat" ? patch_dat_ : patch_dat_multi_;
}

// Only the exe and the first data file are written; there is no second data file before the patch.
void TPatchFixture::MakeUnpatchedInstallation() const {
  WriteFileBytes(Installed("The Tarvolians.exe"), UnpatchedExe());
  WriteFileBytes(Installed("DataZPatch001.dat"), OldData1());
}

}  // namespace xan::testing
