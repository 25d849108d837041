// A run's private scratch folder: where it is made, who may read it, and
// its removal on every way out, an interrupt included.
#include "platform/host_scratch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

TEST(HostScratchTest, PrivateFolderUnderTmpdirRemovedWithItsFiles) {
  TTempDir root;
  // For this test, TScopedTmpdir points the temporary directory at root, so the scratch folder
  // must appear directly inside it.
  xan::testing::TScopedTmpdir tmpdir(root.path());
  std::string folder;
  {
    TScratchFolder scratch("run-");
    folder = scratch.path();
    // rfind from position 0 matches only at the start, so this checks that the path begins with
    // root plus "/run-".
    EXPECT_EQ(folder.rfind(root.path() + "/run-", 0), 0u) << folder;
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    THostFile file = scratch.CreateFile("_patch.info");
    file.Write("archive", 7);
    file.Close();
    WriteFileBytes(scratch.File("other"), "x");
    // CreateFile creates exclusively, so a second file of the same name throws instead of
    // truncating the first.
    EXPECT_THROW(scratch.CreateFile("_patch.info"), EPlatformError);  // exclusive
  }
  // Leaving the scope removes the folder together with both files written into it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(HostScratchTest, InterruptRemovesTheFolderAndStillEndsTheProcess) {
  TTempDir root;
  xan::testing::TScopedTmpdir tmpdir(root.path());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    TScratchFolder scratch("run-");
    THostFile file = scratch.CreateFile("_patchMulti.info");
    file.Write("scratch", 7);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    // The child stays blocked here, so only the handling of SIGINT can remove its folder.
    for (;;) ::pause();  // an interrupted run: the destructor never runs
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // Exactly one entry, the child's scratch folder, exists before the signal is sent.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
  ASSERT_EQ(::kill(child, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must end by SIGINT itself, not by a normal exit, and root must be empty afterwards.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 0);
}

}  // namespace
}  // namespace xan::host
