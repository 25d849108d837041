// Folder locks: one holder at a time, between processes too; a dead
// holder's lock is free; the lock file goes with the lock and is never
// reached through a link.
#include "platform/host_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/errors.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::ReadFileBytes;
using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

// Name of the lock file inside the folder. Every test locks its own temporary folder under this
// one name.
constexpr const char* kLockName = ".lock";

TEST(HostLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock) {
  TTempDir dir;
  TFolderLock first;
  ASSERT_TRUE(TFolderLock::TryLock(dir.path(), kLockName, first));
  // Taking the lock creates its file in the folder. Release further down must remove that file
  // again.
  EXPECT_TRUE(std::filesystem::exists(dir.File(kLockName)));
  TFolderLock second;
  // A second lock object in the same process is refused too, and a refused TryLock leaves its
  // output object not held.
  EXPECT_FALSE(TFolderLock::TryLock(dir.path(), kLockName, second));
  EXPECT_FALSE(second.IsHeld());
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(dir.File(kLockName)));
  EXPECT_TRUE(TFolderLock::TryLock(dir.path(), kLockName, second));
}

TEST(HostLockTest, AnotherProcessWaitsUntilTheHolderDies) {
  TTempDir dir;
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  // The child takes the lock and reports through the ready pipe. It then blocks reading finish
  // until the parent lets it exit.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFolderLock lock;
    const char held = TFolderLock::TryLock(dir.path(), kLockName, lock) ? 1 : 0;
    if (::write(ready[1], &held, 1) != 1) ::_exit(3);
    char byte;
    if (::read(finish[0], &byte, 1) < 0) ::_exit(3);
    ::_exit(0);  // dies holding the lock: no release runs
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  TFolderLock lock;
  // While the child is alive, the parent's attempt fails, so the lock holds across processes and
  // not only across objects.
  EXPECT_FALSE(TFolderLock::TryLock(dir.path(), kLockName, lock));
  const char byte = 0;
  ASSERT_EQ(::write(finish[1], &byte, 1), 1);
  int status = 0;
  // Once waitpid returns, the child is gone and no Release ever ran. Its lock must still be free,
  // and the object that was refused earlier can take it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(TFolderLock::TryLock(dir.path(), kLockName, lock));
  for (const int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST(HostLockTest, ALinkAtTheLockFileIsRefused) {
  TTempDir dir;
  WriteFileBytes(dir.File("victim"), "victim");
  // The lock's name is made a symbolic link to another file. TryLock must throw instead of opening
  // through it, so the linked file keeps its bytes.
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File(kLockName).c_str()), 0);
  TFolderLock lock;
  EXPECT_THROW((void)TFolderLock::TryLock(dir.path(), kLockName, lock), EPlatformError);
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
}

}  // namespace
}  // namespace xan::host
