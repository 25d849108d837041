// What the virtual file system tests share: archives with chosen file ages
// and deletion entries, written in the test's temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/data_big_file.h"
#include "tests/archive/archive_test_support.h"

namespace xan::testing {

struct TFileSpec {
  std::string name;
  std::string content;
  int32_t age;
  // An empty entry (no position, no size, no checksum): deletes the name.
  bool deletion = false;
};

class VfsTest : public ArchiveTest {
 protected:
  // Writes an archive of `files` as dir_/`file_name` and opens it.
  TObjectPtr<TDataBigFile> MakeArchive(const std::string& file_name, const std::vector<TFileSpec>& files);
  // Writes a file under dir_ (folders made), with its last-write time set
  // to the packed DOS date-time `age` when it is not 0.
  std::string WriteDiskFile(const std::string& relative, const std::string& content, uint32_t age = 0);
};

// Packed DOS date-times: year, month, day, hour, minute (seconds 0).
constexpr uint32_t DosAge(uint32_t year, uint32_t month, uint32_t day, uint32_t hour = 12,
                          uint32_t minute = 0) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5);
}

}  // namespace xan::testing
