// Replacing files in one step: content, permissions, what is refused, what
// an abandoned replacement leaves, and links planted where a guessable
// temporary name used to be.
#include "platform/host_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_resources.h"
#include "tests/support/temp_dir.h"

namespace xan::host {
namespace {

using xan::testing::ReadFileBytes;
using xan::testing::TTempDir;
using xan::testing::WriteFileBytes;

// Lists the bare names in a folder, so a test can show that no temporary file was left beside the
// target.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Gives the permission bits of the path itself, because lstat does not follow a link. Returns 0
// when the path cannot be examined.
uint32_t ModeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(HostReplaceTest, CommitReplacesContentKeepsTheModeAndLeavesNothingElse) {
  TTempDir dir;
  const std::string target = dir.File("save.dat");
  WriteFileBytes(target, "old content, longer than the new one");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The new content is shorter than the old, so no tail of the old bytes may remain. The 0640 mode
  // set above must survive the replacement.
  ReplaceFileContent(target, "new", 3);
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"save.dat"}));

  // A target that did not exist before gets DefaultFileMode, since there is no earlier mode to
  // keep.
  ReplaceFileContent(dir.File("fresh.dat"), "x", 1);
  EXPECT_EQ(ModeOf(dir.File("fresh.dat")), DefaultFileMode());
}

TEST(HostReplaceTest, AnAbandonedReplacementLeavesTheTargetAsItWas) {
  TTempDir dir;
  const std::string target = dir.File("game.exe");
  WriteFileBytes(target, "old");
  {
    // The replacement writes into a file of its own. Dropping it without Commit must remove that
    // file and leave the target's bytes as they were.
    TReplacement replacement(target);
    replacement.file().Write("half of the new", 15);
    // No Commit: an error stopped the writer.
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"game.exe"}));
}

TEST(HostReplaceTest, RefusesWhatCannotBeReplacedNamingTheTarget) {
  TTempDir dir;
  WriteFileBytes(dir.File("read-only"), "kept");
  ASSERT_TRUE(SetReadOnly(dir.File("read-only"), true));
  ASSERT_TRUE(CreateDirectories(dir.File("folder")));
  WriteFileBytes(dir.File("held"), "held");
  // Keeping this file open for the whole test is what the EBUSY case depends on.
  THostFile holder = THostFile::Open(dir.File("held"), FileAccess::kRead, FileShare::kDenyNone);
  struct Case {
    const char* name;
    std::string target;
    int error_number;
  };
  // Each case pairs a target with the errno that both ReplacementProblem and the TReplacement
  // constructor must report.
  const Case cases[] = {{"read-only file", dir.File("read-only"), EACCES},
                        {"folder", dir.File("folder"), EISDIR},
                        {"file another opener holds", dir.File("held"), EBUSY},
                        {"missing folder", dir.File("absent/x"), ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ReplacementProblem only reports the number. The constructor must throw EPlatformError
    // carrying the same number and the target's exact path.
    EXPECT_EQ(ReplacementProblem(c.target), c.error_number);
    try {
      TReplacement replacement(c.target);
      ADD_FAILURE() << "accepted";
    } catch (const EPlatformError& error) {
      EXPECT_EQ(error.path(), c.target);
      EXPECT_EQ(error.error_number(), c.error_number);
    }
  }
  EXPECT_EQ(ReadFileBytes(dir.File("read-only")), "kept");
  // A name that does not exist yet, in a folder that does, is no problem: 0.
  EXPECT_EQ(ReplacementProblem(dir.File("new-name")), 0);
}

TEST(HostReplaceTest, ALinkInThePlaceOfTheTargetIsReplacedNotWrittenThrough) {
  TTempDir dir;
  WriteFileBytes(dir.File("victim"), "victim");
  // The target's name is a symbolic link. After the replacement it must be a regular file holding
  // the new bytes, and the linked file must be unchanged.
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("target").c_str()), 0);
  ReplaceFileContent(dir.File("target"), "new", 3);
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("target")));
  EXPECT_EQ(ReadFileBytes(dir.File("target")), "new");
}

// Whoever can write to a folder could once plant a link at the name a
// writer used beside its target, and have another file of the user's
// overwritten.
TEST(HostReplaceTest, WritersNeverWriteThroughALinkBesideTheirTarget) {
  struct Case {
    const char* name;
    std::string planted_suffix;  // after the target's path
    void (*write)(const std::string& source, const std::string& target);
  };
  // The first writer is checked against a link at the target plus ".xantmp" and this process id.
  // The second is checked against a link at the target plus ".tmp".
  const Case cases[] = {
      {"copy with overwrite", ".xantmp" + std::to_string(::getpid()),
       [](const std::string& source, const std::string& target) {
         ASSERT_TRUE(CopyFile(source, target, false));
       }},
      {"program with resources", ".tmp",
       [](const std::string& source, const std::string& target) {
         WriteExecutableWithResources(source, {{"R", "resource"}}, target);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    WriteFileBytes(dir.File("victim"), "victim");
    WriteFileBytes(dir.File("source"), "source");
    const std::string target = dir.File("target");
    ASSERT_EQ(::symlink(dir.File("victim").c_str(), (target + c.planted_suffix).c_str()), 0);
    c.write(dir.File("source"), target);
    EXPECT_EQ(ReadFileBytes(dir.File("victim")), "victim");
    // Only the first six bytes are compared, because the program writer's output can hold more
    // than the source's bytes.
    EXPECT_EQ(ReadFileBytes(target).substr(0, 6), "source");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
  }
}

TEST(HostReplaceTest, UnpredictableNamesDifferEachTime) {
  std::set<std::string> names;
  // A hundred calls with the prefix ".~xan" must give a hundred different names.
  for (int i = 0; i < 100; ++i) names.insert(UnpredictableName(".~xan"));
  EXPECT_EQ(names.size(), 100u);
  // Every name is the 5-character prefix followed by 12 more characters.
  EXPECT_EQ(names.begin()->size(), 5u + 12u);
}

}  // namespace
}  // namespace xan::host
