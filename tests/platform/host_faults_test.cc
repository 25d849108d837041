// The fault-injection seam: each kind counted on its own, the armed call
// failing once with the chosen error, the calls after it running again; a
// process stopped at the armed call.
#include "platform/host_faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/errors.h"
#include "platform/host_commit.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

TEST(HostFaultsTest, TheArmedCallFailsOnceWithItsError) {
  TTempDir dir;
  faults::Arm(2, ENOSPC, faults::Action::kFail, faults::Op::kLink);
  WriteFileBytes(dir.File("a"), "a");
  EXPECT_TRUE(LinkEntry(dir.File("a"), dir.File("b")));
  EXPECT_TRUE(RenameEntry(dir.File("b"), dir.File("c")));  // another kind: not counted
  EXPECT_FALSE(LinkEntry(dir.File("a"), dir.File("d")));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(faults::Fired());
  EXPECT_TRUE(LinkEntry(dir.File("a"), dir.File("d")));
  EXPECT_EQ(faults::Count(), 3u);

  faults::Arm(1, EIO);
  THostFile file = CreateNewFile(dir.File("e"));
  EXPECT_THROW(file.Write("x", 1), EPlatformError);
  faults::Reset();
  file.Write("x", 1);
  EXPECT_EQ(faults::Count(), 1u);
}

// A stopped process runs the call once continued.
TEST(HostFaultsTest, TheArmedCallStopsTheProcessUntilItIsContinued) {
  TTempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    faults::Arm(1, EIO, faults::Action::kStop);
    ::_exit(CreateFolder(dir.File("made")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_FALSE(std::filesystem::exists(dir.File("made")));
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("made")));
}

}  // namespace
}  // namespace xan::host
