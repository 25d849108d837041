// The fault-injection seam: each kind counted on its own, the armed call
// failing once with the chosen error, the calls after it running again.
#include "platform/host_faults.h"

#include <gtest/gtest.h>

#include <cerrno>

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

}  // namespace
}  // namespace xan::host
