// Updates of the game folder applied whole or not at all: a patch and an
// undo each failed at every one of their writes, flushes, renames, links
// and folder creations in turn, then killed at points spread over the run;
// each time the folder must hold exactly what it held before or exactly
// what a clean run leaves, at once or after the next run, with nothing of
// the update left behind. Also: backups made where there are no hard
// links, a shortage of space, and journals that cannot be trusted.
#include "installer/file_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "installer/patch_driver.h"
#include "platform/host_faults.h"
#include "tests/installer/patch_test_support.h"
#include "tests/support/patch_fixture.h"

namespace xan {
namespace {

namespace faults = host::faults;
using testing::EmptyFolder;
using testing::RunCaptured;
using testing::RunLeftovers;
using testing::Snapshot;
using testing::THeadlessRun;
using testing::TPatchFixture;
using testing::TScopedTmpdir;
using testing::TSnapshot;
using testing::TTempDir;
using testing::WriteFileBytes;
using testing::WriteSnapshot;

// The texts of a recovery, in UTF-8 as printed.
constexpr const char* kPatchFinished =
    "Un patch interrompu a \xC3\xA9t\xC3\xA9 termin\xC3\xA9 : le jeu est patch\xC3\xA9.\n";
constexpr const char* kPatchUndone = "Un patch interrompu a \xC3\xA9t\xC3\xA9 annul\xC3\xA9 : le jeu est "
                                     "revenu \xC3\xA0 son \xC3\xA9tat d'avant.\n";

struct TOperation {
  const char* name;
  THeadlessOperation operation;
  bool starts_patched;  // runs on a patched game (else on an unpatched one)
};

// A game folder made for one test, in a temporary folder of its own, and
// headless runs on it; the host's faults are cleared when it goes.
class TUpdateRun {
 protected:
  TUpdateRun() : tmpdir_(temporary_root_.path()) {}
  ~TUpdateRun() {
    faults::Reset();
    faults::LimitFreeSpace(std::nullopt);
  }

  std::string folder() const { return fixture_.install_dir(); }
  THeadlessRun Run(THeadlessOperation operation) {
    return RunCaptured(THeadlessRequest{folder(), operation});
  }

  TTempDir temporary_root_;
  TScopedTmpdir tmpdir_;
  TPatchFixture fixture_;
};

class FileUpdateTest : public ::testing::TestWithParam<TOperation>, protected TUpdateRun {
 protected:
  using TUpdateRun::Run;  // not the test's own Run
  void SetUp() override {
    faults::Reset();
    fixture_.MakeUnpatchedInstallation();
    if (GetParam().starts_patched) {
      ASSERT_EQ(Run(THeadlessOperation::kPatch).exit_code, 0);
    }
    before_ = Snapshot(folder());
    ASSERT_EQ(Run(GetParam().operation).exit_code, 0);
    after_ = Snapshot(folder());
    ASSERT_NE(before_, after_);
  }
  void Reinstall() {
    EmptyFolder(folder());
    WriteSnapshot(folder(), before_);
  }
  // The calls a clean run makes.
  uint64_t CountCalls() {
    Reinstall();
    faults::Arm(0, 0);
    EXPECT_EQ(Run(GetParam().operation).exit_code, 0);
    const uint64_t calls = faults::Count();
    faults::Reset();
    return calls;
  }
  // Exactly as before, or exactly as after a clean run, and nothing of a
  // run left; after a next run (a verification, which recovers first).
  void ExpectWholeAfterNextRun() {
    const THeadlessRun next = Run(THeadlessOperation::kVerify);
    EXPECT_NE(next.exit_code, 2) << next.err << next.out;
    const TSnapshot now = Snapshot(folder());
    EXPECT_TRUE(now == before_ || now == after_) << "the folder is half updated";
    EXPECT_EQ(RunLeftovers(folder()), std::vector<std::string>{});
  }

  TSnapshot before_;
  TSnapshot after_;
};

TEST_P(FileUpdateTest, EveryCallFailingInTurnLeavesTheFolderWhole) {
  const uint64_t calls = CountCalls();
  ASSERT_GT(calls, 10u);
  for (uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    Reinstall();
    faults::Arm(n, EIO);
    const THeadlessRun failed = Run(GetParam().operation);
    ASSERT_TRUE(faults::Fired());
    faults::Reset();
    const TSnapshot now = Snapshot(folder());
    // Whole at once, unless the undo itself could not finish (the journal
    // then stays for the next run).
    if (failed.exit_code != 0 && now != before_) {
      EXPECT_FALSE(RunLeftovers(folder()).empty()) << failed.out << failed.err;
    }
    if (failed.exit_code == 0) {
      EXPECT_NE(now, before_);
    }
    ExpectWholeAfterNextRun();
  }
}

// Writes fail as on a full disk.
TEST_P(FileUpdateTest, EveryWriteFailingForLackOfSpaceLeavesTheFolderAsItWas) {
  Reinstall();
  faults::Arm(0, 0, faults::Action::kFail, faults::Op::kWrite);
  ASSERT_EQ(Run(GetParam().operation).exit_code, 0);
  const uint64_t writes = faults::Count();
  for (uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    Reinstall();
    faults::Arm(n, ENOSPC, faults::Action::kFail, faults::Op::kWrite);
    const THeadlessRun failed = Run(GetParam().operation);
    faults::Reset();
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_NE(failed.err.find("espace disque insuffisant"), std::string::npos) << failed.err;
    EXPECT_EQ(Snapshot(folder()), before_);
  }
}

TEST_P(FileUpdateTest, AKillAnywhereEndsWholeAfterTheNextRun) {
  const uint64_t calls = CountCalls();
  constexpr uint64_t kPoints = 24;
  uint64_t finished = 0;
  uint64_t undone = 0;
  for (uint64_t point = 0; point < std::min(kPoints, calls); ++point) {
    const uint64_t n = 1 + point * (calls - 1) / (std::min(kPoints, calls) - 1);
    SCOPED_TRACE("killed before call " + std::to_string(n) + " of " + std::to_string(calls));
    Reinstall();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      faults::Arm(n, 0, faults::Action::kKill);
      ::_exit(RunHeadless(THeadlessRequest{folder(), GetParam().operation}));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const THeadlessRun next = Run(THeadlessOperation::kVerify);
    const TSnapshot now = Snapshot(folder());
    EXPECT_TRUE(now == before_ || now == after_) << "the folder is half updated";
    EXPECT_EQ(RunLeftovers(folder()), std::vector<std::string>{});
    // The next run says what it did before anything else.
    if (GetParam().operation == THeadlessOperation::kPatch) {
      if (next.out.rfind(kPatchFinished, 0) == 0) {
        EXPECT_EQ(now, after_);
        ++finished;
      } else if (next.out.rfind(kPatchUndone, 0) == 0) {
        EXPECT_EQ(now, before_);
        ++undone;
      }
    }
  }
  if (GetParam().operation == THeadlessOperation::kPatch) {
    EXPECT_GT(finished, 0u);
    EXPECT_GT(undone, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FileUpdateTest,
                         ::testing::Values(TOperation{"Patch", THeadlessOperation::kPatch, false},
                                           TOperation{"Restore", THeadlessOperation::kRestore, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class FileUpdateCasesTest : public ::testing::Test, protected TUpdateRun {
 protected:
  using TUpdateRun::Run;  // not the test's own Run
  void SetUp() override { fixture_.MakeUnpatchedInstallation(); }
};

// Where a file system has no hard links (or Old is on another one), the
// backups are copies.
TEST_F(FileUpdateCasesTest, BackupsAreCopiesWhereHardLinksFail) {
  for (const int error_number : {EXDEV, EPERM}) {
    SCOPED_TRACE(error_number);
    EmptyFolder(folder());
    fixture_.MakeUnpatchedInstallation();
    faults::Arm(1, error_number, faults::Action::kFail, faults::Op::kLink);
    EXPECT_EQ(Run(THeadlessOperation::kPatch).exit_code, 0);
    EXPECT_TRUE(faults::Fired());
    faults::Reset();
    EXPECT_EQ(testing::ReadFileBytes(fixture_.Installed("Old/The Tarvolians.exe")),
              TPatchFixture::UnpatchedExe());
    EXPECT_EQ(Run(THeadlessOperation::kRestore).exit_code, 0);
    EXPECT_EQ(testing::ReadFileBytes(fixture_.Installed("The Tarvolians.exe")),
              TPatchFixture::UnpatchedExe());
  }
}

TEST_F(FileUpdateCasesTest, AShortageOfSpaceStopsBeforeAnythingIsWritten) {
  const TSnapshot before = Snapshot(folder());
  faults::LimitFreeSpace(1024 * 1024);
  const THeadlessRun run = Run(THeadlessOperation::kPatch);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.rfind("Espace disque insuffisant pour \"" + folder() + "\" : il faut ", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find(" Mo, il reste 1 Mo.\n"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(folder()), before);
}

TEST_F(FileUpdateCasesTest, AJournalThatCannotBeTrustedStopsTheRun) {
  struct Case {
    const char* name;
    std::vector<uint8_t> journal;
  };
  TJournal outside;
  outside.phase = TUpdatePhase::kCommitting;
  outside.steps.push_back(
      {"Other.dat", ".~xanx", "Old\\Other.dat", "Old\\.~xanb", true, true, false, {1, 1}, {2, 2}});
  TJournal not_temporary;
  not_temporary.steps.push_back(
      {"The Tarvolians.exe", "DataZPatch001.dat", "", "", false, false, false, {}, {1, 1}});
  std::vector<uint8_t> damaged = EncodeJournal(TJournal());
  damaged.back() ^= 1;
  const Case cases[] = {{"damaged", damaged},
                        {"a file the patch does not write", EncodeJournal(outside)},
                        {"a game file as the new content", EncodeJournal(not_temporary)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(fixture_.Installed(kJournalName), std::string(c.journal.begin(), c.journal.end()));
    const TSnapshot before = Snapshot(folder());
    const THeadlessRun run = Run(THeadlessOperation::kPatch);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("journal"), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(folder()), before);
  }
}

}  // namespace
}  // namespace xan
