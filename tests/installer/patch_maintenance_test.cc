// Undoing, verifying and repairing a patch, headless as support staff run
// them, and dry runs: what each prints, its exit status and the folder
// it leaves.
#include "installer/patch_maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "installer/update_records.h"
#include "platform/host_fs.h"
#include "tests/installer/patch_test_support.h"
#include "tests/support/patch_fixture.h"

namespace xan {
namespace {

using testing::ReadFileBytes;
using testing::RunCaptured;
using testing::Snapshot;
using testing::THeadlessRun;
using testing::TPatchFixture;
using testing::TScopedTmpdir;
using testing::TSnapshot;
using testing::TTempDir;
using testing::WriteFileBytes;

// The texts as printed (UTF-8).
constexpr const char* kApplied = "Patch appliqu\xC3\xA9.\n";
// Printed by a successful undo. Every text here is the UTF-8 form with its newline, because the
// tests compare the whole captured output, so an extra or missing line fails the comparison.
constexpr const char* kRestored = "Patch annul\xC3\xA9 : les fichiers d'origine sont remis en place.\n";
// Printed by verify when no patched file differs. It is used as the baseline check right after a
// patch.
constexpr const char* kAllMatch = "Tous les fichiers du patch sont conformes.\n";
// The last line of every dry run. It is checked as a suffix of the output, after the plan and the
// space line.
constexpr const char* kDryRunDone = "Simulation : aucun fichier n'a \xC3\xA9t\xC3\xA9 modifi\xC3\xA9.\n";

// Hands the string's bytes to ChecksumOf as a pointer and a length, so that a file read as text
// can be compared by checksum.
uint32_t ChecksumOfText(const std::string& bytes) {
  return ChecksumOf({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Each test starts from an unpatched installation in its own temporary folder. Tests that loop
// over cases build a fresh TPatchFixture for each case, so that no case sees another's files.
class PatchMaintenanceTest : public ::testing::Test {
 protected:
  // temporary_root_ is declared before tmpdir_, so its folder exists when tmpdir_ is built from
  // its path. Swapping the two fields would hand tmpdir_ the path of an object not yet
  // constructed.
  PatchMaintenanceTest() : tmpdir_(temporary_root_.path()) {}
  void SetUp() override { fixture_.MakeUnpatchedInstallation(); }

  // Runs one headless operation on the fixture's folder and returns its output, error text and
  // exit code. dry_run defaults to false, so a plain call really writes.
  THeadlessRun Run(THeadlessOperation operation, bool dry_run = false) {
    return RunCaptured(THeadlessRequest{fixture_.install_dir(), operation, dry_run});
  }
  std::string Installed(const std::string& name) const { return fixture_.Installed(name); }
  // The game as the patch leaves it: the new files, the old ones in Old.
  void ExpectPatched() const {
    EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), fixture_.content().new_exe);
    EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), fixture_.content().new_data1);
    EXPECT_EQ(ReadFileBytes(Installed("DataZPatch002.dat")), fixture_.content().new_data2);
  }
  // The game as it was before the patch, checked by checksum.
  void ExpectUnpatched() const {
    // The executable is matched against a fixed checksum. The data file is matched against the
    // checksum of the fixture's old content.
    EXPECT_EQ(ChecksumOfText(ReadFileBytes(Installed("The Tarvolians.exe"))), 0xBEB41AE0u);
    EXPECT_EQ(ChecksumOfText(ReadFileBytes(Installed("DataZPatch001.dat"))),
              ChecksumOfText(TPatchFixture::OldData1()));
    // DataZPatch002.dat did not exist before the patch, so a correct undo deletes it rather than
    // restoring it.
    EXPECT_FALSE(host::FileExists(Installed("DataZPatch002.dat")));
  }

  TTempDir temporary_root_;
  TScopedTmpdir tmpdir_;
  TPatchFixture fixture_;
};

TEST_F(PatchMaintenanceTest, UndoGivesBackTheOriginalFilesOnceAndThePatchCanBeAppliedAgain) {
  // This is an ASSERT because every later step assumes a patched folder.
  ASSERT_EQ(Run(THeadlessOperation::kPatch).out, kApplied);
  const THeadlessRun undo = Run(THeadlessOperation::kRestore);
  EXPECT_EQ(undo.exit_code, 0);
  EXPECT_EQ(undo.out, kRestored);
  ExpectUnpatched();
  // The backups stay; the manifest goes with the patch it described.
  EXPECT_EQ(ReadFileBytes(Installed("Old/The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
  // With the manifest gone, the second undo below finds nothing to undo.
  EXPECT_FALSE(host::FileExists(Installed("Old/tarvolians-patch.manifest")));

  // A second undo exits 1 with a message naming the folder, and leaves the files as the first undo
  // left them.
  const THeadlessRun again = Run(THeadlessOperation::kRestore);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out,
            "Aucun patch appliqu\xC3\xA9 par ce programme n'a \xC3\xA9t\xC3\xA9 trouv\xC3\xA9 dans \"" +
                fixture_.install_dir() + "\" : rien \xC3\xA0 annuler.\n");
  ExpectUnpatched();

  // A restored folder accepts the patch again, and a second undo restores it once more, so the
  // cycle can repeat.
  EXPECT_EQ(Run(THeadlessOperation::kPatch).out, kApplied);
  ExpectPatched();
  EXPECT_EQ(Run(THeadlessOperation::kRestore).exit_code, 0);
  ExpectUnpatched();
}

// Each case spoils a patched folder in a different way. Undo must refuse with exit 1 and the
// case's exact message.
TEST_F(PatchMaintenanceTest, UndoRefusesWhatItCannotGiveBackWhole) {
  struct Case {
    const char* name;
    void (*spoil)(const TPatchFixture& fixture);
    std::string message;
  };
  const Case cases[] = {
      {"a patched file changed since",
       [](const TPatchFixture& fixture) { WriteFileBytes(fixture.Installed("DataZPatch002.dat"), "edited"); },
       "Le fichier \"DataZPatch002.dat\" a chang\xC3\xA9 depuis le patch : le patch ne peut pas \xC3\xAAtre "
       "annul\xC3\xA9.\n"},
      {"a backup changed",
       [](const TPatchFixture& fixture) {
         WriteFileBytes(fixture.Installed("Old/DataZPatch001.dat"), "edited");
       },
       "La sauvegarde \"Old\\DataZPatch001.dat\" manque ou a chang\xC3\xA9 : le patch ne peut pas "
       "\xC3\xAAtre "
       "annul\xC3\xA9.\n"},
      {"a backup missing",
       [](const TPatchFixture& fixture) {
         ASSERT_TRUE(host::DeleteFile(fixture.Installed("Old/The Tarvolians.exe")));
       },
       "La sauvegarde \"Old\\The Tarvolians.exe\" manque ou a chang\xC3\xA9 : le patch ne peut pas "
       "\xC3\xAAtre "
       "annul\xC3\xA9.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPatchFixture fixture;
    fixture.MakeUnpatchedInstallation();
    // A request naming only the folder is the patch run that the undo then works against.
    ASSERT_EQ(RunCaptured(THeadlessRequest{fixture.install_dir()}).exit_code, 0);
    c.spoil(fixture);
    // The snapshot is taken after the spoil, so the comparison proves that the refused undo wrote
    // nothing at all.
    const TSnapshot before = Snapshot(fixture.install_dir());
    const THeadlessRun undo =
        RunCaptured(THeadlessRequest{fixture.install_dir(), THeadlessOperation::kRestore});
    EXPECT_EQ(undo.exit_code, 1);
    EXPECT_EQ(undo.out, c.message);
    EXPECT_EQ(Snapshot(fixture.install_dir()), before);
  }
}

// The manifest names a file outside the patch. Undo treats this as an error, not a refusal.
TEST_F(PatchMaintenanceTest, AManifestThatIsNotOursIsAnError) {
  ASSERT_EQ(Run(THeadlessOperation::kPatch).exit_code, 0);
  const std::vector<uint8_t> foreign = EncodeManifest({{"Autre.dll", "", {}, {1, 1}}});
  WriteFileBytes(Installed("Old/tarvolians-patch.manifest"), std::string(foreign.begin(), foreign.end()));
  const TSnapshot before = Snapshot(fixture_.install_dir());
  const THeadlessRun undo = Run(THeadlessOperation::kRestore);
  // Exit code 2 marks an error, unlike the 1 of a refused undo in the previous test. The folder
  // must still be left unchanged.
  EXPECT_EQ(undo.exit_code, 2);
  EXPECT_NE(undo.err.find("Autre.dll"), std::string::npos) << undo.err;
  EXPECT_EQ(Snapshot(fixture_.install_dir()), before);
}

// The game folder may be writable by others: a journal or manifest far
// larger than the format allows is refused without being read (a sparse
// file, so that reading it would take a gigabyte of memory).
TEST_F(PatchMaintenanceTest, RecordFilesLargerThanTheirFormatAllowsAreRefusedUnread) {
  struct Case {
    const char* name;
    const char* file;
    // The manifest only exists after a patch, so that case patches first and then restores. The
    // journal case patches an unpatched folder.
    bool patched_first;
    THeadlessOperation operation;
    const char* error;  // how the run's error starts
  };
  const Case cases[] = {
      {"journal", ".tarvolians-patch.journal", false, THeadlessOperation::kPatch, "Journal \""},
      {"manifest", "Old/tarvolians-patch.manifest", true, THeadlessOperation::kRestore, "Manifeste \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPatchFixture fixture;
    fixture.MakeUnpatchedInstallation();
    if (c.patched_first) {
      ASSERT_EQ(RunCaptured(THeadlessRequest{fixture.install_dir()}).exit_code, 0);
    }
    const std::string exe_before = ReadFileBytes(fixture.Installed("The Tarvolians.exe"));
    WriteFileBytes(fixture.Installed(c.file), "");
    // The file is emptied and then extended to 1 << 30 = 1073741824 bytes without writing data.
    // The error text must quote exactly that size.
    std::filesystem::resize_file(fixture.Installed(c.file), uint64_t{1} << 30);
    const THeadlessRun run = RunCaptured(THeadlessRequest{fixture.install_dir(), c.operation});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("fichier de 1073741824 octets, au plus "), std::string::npos) << run.err;
    // An unchanged executable shows that the run stopped before touching any game file.
    EXPECT_EQ(ReadFileBytes(fixture.Installed("The Tarvolians.exe")), exe_before);
  }
}

// For each kind of damage: verify lists the file and exits 1, repair rewrites it and exits 0, and
// verify then passes. The damaged bytes must survive in some backup, and undo must still work.
TEST_F(PatchMaintenanceTest, VerifyAndRepairFindAndMendDamagedFiles) {
  struct Case {
    const char* name;
    const char* file;
    void (*damage)(const std::string& path);
    const char* listed;  // the line --verify prints
  };
  const Case cases[] = {
      {"truncated", "The Tarvolians.exe",
       [](const std::string& path) { std::filesystem::resize_file(path, 1000); },
       "The Tarvolians.exe : diff\xC3\xA9rent\n"},
      {"one byte changed, same size", "DataZPatch001.dat",
       [](const std::string& path) {
         std::string bytes = ReadFileBytes(path);
         bytes[100] ^= 1;
         WriteFileBytes(path, bytes);
       },
       "DataZPatch001.dat : diff\xC3\xA9rent\n"},
      {"deleted", "DataZPatch002.dat", [](const std::string& path) { ASSERT_TRUE(host::DeleteFile(path)); },
       "DataZPatch002.dat : absent\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPatchFixture fixture;
    fixture.MakeUnpatchedInstallation();
    const auto run = [&](THeadlessOperation operation) {
      return RunCaptured(THeadlessRequest{fixture.install_dir(), operation});
    };
    ASSERT_EQ(run(THeadlessOperation::kPatch).exit_code, 0);
    // Right after the patch, verify must report that everything matches. This gives the baseline
    // that the damage then breaks.
    EXPECT_EQ(run(THeadlessOperation::kVerify).out, kAllMatch);
    const std::string damaged_path = fixture.Installed(c.file);
    c.damage(damaged_path);
    // A deleted file has no content to keep, so its case records an empty string and skips the
    // kept check below. The truncated file still holds 1000 bytes.
    const std::string damaged = host::FileExists(damaged_path) ? ReadFileBytes(damaged_path) : "";

    const THeadlessRun verify = run(THeadlessOperation::kVerify);
    EXPECT_EQ(verify.exit_code, 1);
    // The listed line comes first, then the count line, which points to --repair.
    EXPECT_EQ(verify.out,
              std::string(c.listed) + "1 fichier(s) \xC3\xA0 r\xC3\xA9parer : relancez avec --repair.\n");

    const THeadlessRun repair = run(THeadlessOperation::kRepair);
    EXPECT_EQ(repair.exit_code, 0);
    EXPECT_EQ(repair.out, std::string(c.listed) + "R\xC3\xA9paration termin\xC3\xA9"
                                                  "e : 1 fichier(s) r\xC3\xA9\xC3\xA9"
                                                  "crit(s).\n");
    EXPECT_EQ(run(THeadlessOperation::kVerify).exit_code, 0);
    // Nothing lost: the damaged file went to a backup folder like any other.
    if (!damaged.empty()) {
      bool kept = false;
      // The whole folder is searched for the damaged bytes, because the test does not pin which
      // backup folder receives them.
      for (const auto& [name, content] : Snapshot(fixture.install_dir())) kept = kept || content == damaged;
      EXPECT_TRUE(kept);
    }
    // The patch still undoes to the original files.
    EXPECT_EQ(run(THeadlessOperation::kRestore).exit_code, 0);
    // After repair, undo still gives back the executable with the same checksum that
    // ExpectUnpatched checks.
    EXPECT_EQ(ChecksumOfText(ReadFileBytes(fixture.Installed("The Tarvolians.exe"))), 0xBEB41AE0u);
  }
}

TEST_F(PatchMaintenanceTest, DryRunsShowThePlanAndTouchNothing) {
  struct Case {
    const char* name;
    THeadlessOperation operation;
    bool patched_first;
    void (*damage)(const TPatchFixture& fixture);
    // Each entry is one output line, in order, without its newline.
    std::vector<std::string> plan;  // the lines before the space line
  };
  // In the repair case "short" is 5 bytes long, which is why its plan reads 5 -> 70000.
  const Case cases[] = {
      {"patch",
       THeadlessOperation::kPatch,
       false,
       nullptr,
       {"Sauvegarde : The Tarvolians.exe -> Old\\The Tarvolians.exe",
        "Remplacement : The Tarvolians.exe (1376256 -> 1377280 octets)",
        "Sauvegarde : DataZPatch001.dat -> Old\\DataZPatch001.dat",
        "Remplacement : DataZPatch001.dat (40000 -> 50000 octets)",
        "Ajout : DataZPatch002.dat (70000 octets)", "Ajout : Old\\tarvolians-patch.manifest (195 octets)"}},
      {"undo",
       THeadlessOperation::kRestore,
       true,
       nullptr,
       {"Remplacement : The Tarvolians.exe (1377280 -> 1376256 octets)",
        "Remplacement : DataZPatch001.dat (50000 -> 40000 octets)", "Suppression : DataZPatch002.dat",
        "Suppression : Old\\tarvolians-patch.manifest"}},
      {"repair",
       THeadlessOperation::kRepair,
       true,
       [](const TPatchFixture& fixture) { WriteFileBytes(fixture.Installed("DataZPatch002.dat"), "short"); },
       {"DataZPatch002.dat : diff\xC3\xA9rent", "Sauvegarde : DataZPatch002.dat -> Old\\DataZPatch002.dat",
        "Remplacement : DataZPatch002.dat (5 -> 70000 octets)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPatchFixture fixture;
    fixture.MakeUnpatchedInstallation();
    if (c.patched_first) {
      ASSERT_EQ(RunCaptured(THeadlessRequest{fixture.install_dir()}).exit_code, 0);
    }
    if (c.damage != nullptr) c.damage(fixture);
    const TSnapshot before = Snapshot(fixture.install_dir());
    const THeadlessRun dry = RunCaptured(THeadlessRequest{fixture.install_dir(), c.operation, true});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    std::string expected;
    for (const std::string& line : c.plan) expected += line + "\n";
    // Only the plan is compared line for line. For the space line that follows, only the label is
    // pinned and its amount is not checked.
    EXPECT_EQ(dry.out.substr(0, expected.size()), expected);
    const std::string space_line = "Espace n\xC3\xA9"
                                   "cessaire : ";
    EXPECT_EQ(dry.out.substr(expected.size(), space_line.size()), space_line);
    // The done line is checked as the very end of the output, whatever the space line holds.
    EXPECT_EQ(dry.out.substr(dry.out.size() - std::string(kDryRunDone).size()), kDryRunDone);
    // Not even a lock file.
    EXPECT_EQ(Snapshot(fixture.install_dir()), before);
  }
}

// A dry run neither recovers nor removes an interrupted update's journal:
// it says that the next run will.
TEST_F(PatchMaintenanceTest, ADryRunLeavesAnInterruptedUpdateToTheNextRun) {
  // An encoded default TJournal at the journal's name makes the folder look as if an update had
  // been interrupted.
  const std::vector<uint8_t> journal = EncodeJournal(TJournal());
  WriteFileBytes(Installed(".tarvolians-patch.journal"), std::string(journal.begin(), journal.end()));
  const TSnapshot before = Snapshot(fixture_.install_dir());
  const THeadlessRun dry = Run(THeadlessOperation::kPatch, true);
  EXPECT_EQ(dry.exit_code, 0);
  // rfind with position 0 returns 0 only when the output starts with this line.
  EXPECT_EQ(dry.out.rfind("Une op\xC3\xA9ration interrompue sera d'abord termin\xC3\xA9"
                          "e ou annul\xC3\xA9"
                          "e par la prochaine ex\xC3\xA9"
                          "cution.\n",
                          0),
            0u)
      << dry.out;
  // The journal is still in place and nothing else was written, since the dry run leaves recovery
  // to the next real run.
  EXPECT_EQ(Snapshot(fixture_.install_dir()), before);
}

}  // namespace
}  // namespace xan
