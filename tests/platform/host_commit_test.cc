// The steps of a crash-safe update: new files only at free names, never
// through a link; renames, links and removals of names; what a name holds;
// free space found from the nearest existing folder.
#include "platform/host_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/errors.h"
#include "platform/host_faults.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::ReadFileBytes;
using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

TEST(HostCommitTest, NewFilesOnlyAtFreeNamesAndNeverThroughALink) {
  TTempDir dir;
  WriteFileBytes(dir.File("victim"), "victim");
  // planted is a symbolic link to an existing file. CreateNewFile must refuse it with EEXIST, just
  // as it refuses the regular file taken, rather than follow it and write into victim.
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("planted").c_str()), 0);
  WriteFileBytes(dir.File("taken"), "taken");
  for (const char* name : {"planted", "taken"}) {
    SCOPED_TRACE(name);
    try {
      CreateNewFile(dir.File(name));
      ADD_FAILURE() << "created over an existing name";
    } catch (const EPlatformError& error) {
      EXPECT_EQ(error.error_number(), EEXIST);
    }
  }
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
  // Opening for reading also refuses to pass through the link.
  EXPECT_THROW(OpenForReading(dir.File("planted")), EPlatformError);

  THostFile file = CreateNewFile(dir.File("new"));
  file.Write("abc", 3);
  // FlushFile takes the permission bits to give the file, and the entry check below expects
  // exactly 0640.
  FlushFile(file, 0640);
  file.Close();
  TEntryInfo info;
  ASSERT_TRUE(EntryInfo(dir.File("new"), info));
  EXPECT_TRUE(info.exists && info.is_regular);
  EXPECT_EQ(info.size, 3u);
  EXPECT_EQ(info.mode, 0640u);
}

TEST(HostCommitTest, NamesComeAndGo) {
  TTempDir dir;
  WriteFileBytes(dir.File("a"), "content");
  // LinkEntry adds a second name for the same file, so both names report the same identity through
  // SameFile.
  ASSERT_TRUE(LinkEntry(dir.File("a"), dir.File("b")));
  TEntryInfo a;
  TEntryInfo b;
  ASSERT_TRUE(EntryInfo(dir.File("a"), a) && EntryInfo(dir.File("b"), b));
  EXPECT_TRUE(SameFile(a, b));
  ASSERT_TRUE(RenameEntry(dir.File("b"), dir.File("c")));
  EXPECT_EQ(ReadFileBytes(dir.File("c")), "content");
  ASSERT_TRUE(RemoveEntry(dir.File("c")));
  // Removing a name that is gone returns false and leaves ENOENT in errno. CreateFolder on an
  // existing folder likewise returns false with EEXIST.
  EXPECT_FALSE(RemoveEntry(dir.File("c")));
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(CreateFolder(dir.File("Old")));
  EXPECT_FALSE(CreateFolder(dir.File("Old")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(SyncFolder(dir.File("Old")));
  EXPECT_TRUE(SyncFile(dir.File("a")));

  TEntryInfo missing;
  // A missing path, even one whose parent is missing, still returns true. The absence is reported
  // through exists rather than as a failure.
  ASSERT_TRUE(EntryInfo(dir.File("absent/deeper"), missing));
  EXPECT_FALSE(missing.exists);
  ASSERT_TRUE(EntryInfo(dir.File("Old"), missing));
  EXPECT_TRUE(missing.is_directory && !missing.is_regular);
}

TEST(HostCommitTest, FreeSpaceOfAFolderStillToBeMade) {
  TTempDir dir;
  TDiskSpace here;
  TDiskSpace below;
  ASSERT_TRUE(DiskSpaceOf(dir.path(), here));
  // Old/Old2 does not exist yet, so the figures come from the nearest existing folder above it,
  // and the file system matches the temp folder's.
  ASSERT_TRUE(DiskSpaceOf(dir.File("Old/Old2"), below));
  EXPECT_EQ(here.file_system, below.file_system);
  EXPECT_GT(here.block_size, 0u);
  // The fault seam caps the reported free bytes at 12345. The cap is cleared right after the call
  // so it cannot reach later code, while the figure already read keeps it.
  faults::LimitFreeSpace(12345);
  ASSERT_TRUE(DiskSpaceOf(dir.path(), here));
  faults::LimitFreeSpace(std::nullopt);
  EXPECT_EQ(here.free_bytes, 12345u);
}

}  // namespace
}  // namespace xan::host
