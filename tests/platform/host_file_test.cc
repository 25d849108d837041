// Share rules, the read-only attribute and Windows delete semantics.
#include "platform/host_file.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

TEST(HostFileTest, ShareRulesFollowWindows) {
  TTempDir dir;
  const std::string path = dir.File("shared.bin");
  WriteFileBytes(path, "abc");
  // One pairing of two opens of the same file, with whether the second is expected to succeed
  // while the first is held.
  struct Case {
    const char* name;
    FileAccess first_access;
    FileShare first_share;
    FileAccess second_access;
    FileShare second_share;
    bool second_opens;
  };
  // The second open fails whenever either side denies an access the other asked for. A deny-write
  // reader and a writer block each other in either order, and deny-all blocks everything, while
  // compatible shares coexist.
  const Case cases[] = {
      {"two readers denying write", FileAccess::kRead, FileShare::kDenyWrite, FileAccess::kRead,
       FileShare::kDenyWrite, true},
      {"writer then deny-write reader", FileAccess::kReadWrite, FileShare::kDenyNone, FileAccess::kRead,
       FileShare::kDenyWrite, false},
      {"deny-write reader then writer", FileAccess::kRead, FileShare::kDenyWrite, FileAccess::kReadWrite,
       FileShare::kDenyNone, false},
      {"two sharing writers", FileAccess::kReadWrite, FileShare::kDenyNone, FileAccess::kReadWrite,
       FileShare::kDenyNone, true},
      {"exclusive holder", FileAccess::kRead, FileShare::kDenyAll, FileAccess::kRead, FileShare::kDenyNone,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // first goes out of scope at the end of each iteration, which releases it, so each case starts
    // with the file unheld.
    THostFile first = THostFile::Open(path, c.first_access, c.first_share);
    THostFile second;
    // TryOpen reports a refused open by returning false, whereas Open throws.
    EXPECT_EQ(
        THostFile::TryOpen(path, c.second_access, c.second_share, FileDisposition::kOpenExisting, second),
        c.second_opens);
  }
}

TEST(HostFileTest, ReadOnlyFileCannotBeDeletedOrOpenedForWriting) {
  TTempDir dir;
  const std::string path = dir.File("locked.txt");
  WriteFileBytes(path, "x");
  // The read-only attribute blocks both deletion and opening for writing until it is cleared
  // again.
  ASSERT_TRUE(SetReadOnly(path, true));
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_TRUE(FileExists(path));
  THostFile file;
  EXPECT_FALSE(THostFile::TryOpen(path, FileAccess::kReadWrite, FileShare::kDenyNone,
                                  FileDisposition::kOpenExisting, file));
  ASSERT_TRUE(SetReadOnly(path, false));
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
}

TEST(HostFileTest, OpenFileCannotBeDeleted) {
  TTempDir dir;
  const std::string path = dir.File("busy.txt");
  WriteFileBytes(path, "x");
  {
    // Even a handle that denies nothing blocks deletion. Leaving the block releases the handle,
    // after which deletion succeeds.
    THostFile held = THostFile::Open(path, FileAccess::kRead, FileShare::kDenyNone);
    EXPECT_FALSE(DeleteFile(path));
  }
  EXPECT_TRUE(DeleteFile(path));
}

TEST(HostFileTest, MissingFileRaisesPlatformErrorNamingIt) {
  TTempDir dir;
  try {
    THostFile::Open(dir.File("absent.bin"), FileAccess::kRead, FileShare::kDenyNone);
    FAIL() << "no error";
  } catch (const EPlatformError& error) {
    // The error message must contain the file's name so the failing path can be identified.
    EXPECT_NE(std::string(error.what()).find("absent.bin"), std::string::npos);
  }
}

}  // namespace
}  // namespace xan::host
