// The installer without a window: its exit status and the UTF-8 lines it
// prints, and the program's command line.
#include "installer/headless_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_fs.h"
#include "tests/installer/patch_test_support.h"
#include "tests/support/patch_fixture.h"

namespace xan {
namespace {

using testing::THeadlessRun;
using testing::TPatchFixture;
using testing::WriteFileBytes;
using TAction = TPatchCommandLine::TAction;

// The request names only the folder, and the first run in the next test shows that such a run
// applies the patch.
THeadlessRun RunCaptured(const std::string& folder) { return testing::RunCaptured(THeadlessRequest{folder}); }

// The three runs depend on their order. The first patches the fresh installation. The second finds
// that same folder already patched. The third aims at a folder that was never made.
TEST(HeadlessRunnerTest, ExitStatusAndTheLinesShown) {
  TPatchFixture fixture;
  fixture.MakeUnpatchedInstallation();
  const std::string absent = fixture.install_dir() + "/absent";

  const THeadlessRun applied = RunCaptured(fixture.install_dir());
  EXPECT_EQ(applied.exit_code, 0);
  EXPECT_EQ(applied.out, "Patch appliqu\xC3\xA9.\n");

  // A refusal ends with status 1 and a line on standard output. This differs from an error, which
  // gives status 2.
  const THeadlessRun refused = RunCaptured(fixture.install_dir());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "The Tarvolians.exe a d\xC3\xA9j\xC3\xA0 \xC3\xA9t\xC3\xA9 patch\xC3\xA9.\n");

  const THeadlessRun missing = RunCaptured(absent);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "Le r\xC3\xA9pertoire \"" + absent + "\" n'existe pas.\n");
  // A refusal writes nothing to standard error.
  EXPECT_EQ(missing.err, "");
}

TEST(HeadlessRunnerTest, AnErrorEndsWithStatusTwoAndItsMessageOnStandardError) {
  TPatchFixture fixture;
  fixture.MakeUnpatchedInstallation();
  // The archive's bytes are changed and put back as the resource before the run reads them.
  std::string corrupt = fixture.ArchiveBytes("PatchDat");
  corrupt[300] ^= 0x5A;  // inside an entry's bytes
  fixture.SetArchiveResource("PatchDat", corrupt);
  const THeadlessRun run = RunCaptured(fixture.install_dir());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  // The failure must name _patch.info on standard error and print nothing on standard output.
  EXPECT_NE(run.err.find("_patch.info"), std::string::npos) << run.err;
}

TEST(HeadlessRunnerTest, CommandLine) {
  using TOperation = THeadlessOperation;
  // The operation and dry_run fields have defaults (patch, no dry run), so most rows leave them
  // out. Because every field is compared, usage-error rows must also leave those defaults
  // untouched.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    TAction action;
    std::string argument;
    std::string error;
    TOperation operation = TOperation::kPatch;
    bool dry_run = false;
  };
  // The rules these rows fix: --install-dir takes exactly one DIR and appears once. An operation
  // needs a folder, and only one operation is allowed. --dry-run is refused with --verify. --help
  // accepts nothing after it. The folder is converted from UTF-8 to Windows-1252, so the bytes C3
  // A9 of "é" become the single byte E9.
  const Case cases[] = {
      {"no option: the window", {}, TAction::kWindow, "", ""},
      {"help", {"--help"}, TAction::kHelp, "", ""},
      {"short help", {"-h"}, TAction::kHelp, "", ""},
      {"version", {"--version"}, TAction::kVersion, "", ""},
      {"headless, folder converted to Windows-1252",
       {"--install-dir", "/jeux/\xC3\xA9t\xC3\xA9"},
       TAction::kHeadless,
       "/jeux/\xE9t\xE9",
       ""},
      {"headless without its folder",
       {"--install-dir"},
       TAction::kUsageError,
       "",
       "--install-dir needs one DIR"},
      {"headless with two folders",
       {"--install-dir", "a", "b"},
       TAction::kUsageError,
       "",
       "--install-dir needs one DIR"},
      {"screenshot", {"--screenshot", "w.png"}, TAction::kScreenshot, "w.png", ""},
      {"screenshot without its file",
       {"--screenshot"},
       TAction::kUsageError,
       "",
       "--screenshot needs one FILE.png"},
      {"unknown option", {"--patch"}, TAction::kUsageError, "", "unknown option '--patch'"},
      {"stray argument", {"C:\\Jeux"}, TAction::kUsageError, "", "unknown option 'C:\\Jeux'"},
      {"undo", {"--restore", "--install-dir", "D"}, TAction::kHeadless, "D", "", TOperation::kRestore},
      {"verify, folder first",
       {"--install-dir", "D", "--verify"},
       TAction::kHeadless,
       "D",
       "",
       TOperation::kVerify},
      {"repair, dry run",
       {"--repair", "--dry-run", "--install-dir", "D"},
       TAction::kHeadless,
       "D",
       "",
       TOperation::kRepair,
       true},
      {"patch, dry run",
       {"--install-dir", "D", "--dry-run"},
       TAction::kHeadless,
       "D",
       "",
       TOperation::kPatch,
       true},
      {"operation without a folder",
       {"--verify"},
       TAction::kUsageError,
       "",
       "--verify needs --install-dir DIR"},
      {"two operations",
       {"--restore", "--repair", "--install-dir", "D"},
       TAction::kUsageError,
       "",
       "--repair does not go with another operation"},
      {"folder twice",
       {"--install-dir", "D", "--install-dir", "E"},
       TAction::kUsageError,
       "",
       "--install-dir needs one DIR"},
      {"a dry run of a verification",
       {"--verify", "--dry-run", "--install-dir", "D"},
       TAction::kUsageError,
       "",
       "--dry-run does not go with --verify, which changes nothing"},
      {"help with more", {"--help", "--verify"}, TAction::kUsageError, "", "unknown option '--verify'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing is checked on its own, without starting any run.
    const TPatchCommandLine command = ParsePatchCommandLine(c.args);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.argument, c.argument);
    EXPECT_EQ(command.error, c.error);
    EXPECT_EQ(command.operation, c.operation);
    EXPECT_EQ(command.dry_run, c.dry_run);
  }
  // A usage error exits with 2, the same status a failed headless run gives.
  EXPECT_EQ(kPatchUsageExitCode, 2);
  // rfind at position 0 tests only that the usage text begins with this line.
  EXPECT_EQ(std::string(kPatchUsage).rfind("Usage: tarvolians-patch [OPTION]\n", 0), 0u);
}

}  // namespace
}  // namespace xan
