// Archives and disk files for the virtual file system tests.
#include "tests/vfs/vfs_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "platform/host_fs.h"

namespace xan::testing {

// The inner block releases the writing archive's handle before the file is opened again for
// reading.
TObjectPtr<TDataBigFile> VfsTest::MakeArchive(const std::string& file_name,
                                              const std::vector<TFileSpec>& files) {
  const std::string path = dir_.File(file_name);
  {
    TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(path));
    for (const TFileSpec& file : files) {
      if (file.deletion) {
        // A deletion entry is a bare TFileInfo carrying only the name and age, added straight to
        // the table.
        auto* entry = new TFileInfo();
        entry->SetFileName(file.name);
        entry->SetXanFichierAge(file.age);
        archive->GetFatComponent()->AddEntry(entry);
        continue;
      }
      const TXanMemoryStreamPtr content = MemoryStreamFromBytes(file.content);
      // Entries are stored unencrypted, with the checksum taken from the content.
      archive->AddFile(file.name, *content, false, file.age, content->Checksum(), etcNoCryptage, false);
    }
    archive->SaveFat();
  }
  return TObjectPtr<TDataBigFile>(new TDataBigFile(path));
}

std::string VfsTest::WriteDiskFile(const std::string& relative, const std::string& content, uint32_t age) {
  std::string host_relative = relative;
  // Backslashes become "/" so the name forms a host path under dir_.
  for (char& c : host_relative) c = c == '\\' ? '/' : c;
  const std::string path = dir_.File(host_relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileBytes(path, content);
  // With age 0 the file keeps its real write time; otherwise both access and modification times
  // are set to the unpacked DOS time.
  if (age != 0) {
    const timespec when{host::UnpackDosDateTime(age), 0};
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
  }
  return path;
}

}  // namespace xan::testing
