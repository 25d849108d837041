// The patch driver against real archives in temporary folders: folder
// checks, the already-patched tests, backups into Old, Old2, Old3..., the
// replacement of each file, and what stops a patch.
#include "installer/patch_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/collector.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_ui.h"
#include "tests/support/patch_fixture.h"

namespace xan {
namespace {

using testing::ReadFileBytes;
using testing::TPatchFixture;
using testing::WriteFileBytes;

class TTestView : public IPatchWindowView {
 public:
  std::string folder;
  int readmes_loaded = 0;
  std::string FolderText() const override { return folder; }
  void LoadRichText(std::string_view) override { ++readmes_loaded; }
};

class PatchDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.folder = fixture_.install_dir();
    previous_ = host::SetMessageBoxHandler(
        [this](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons) {
          messages_.emplace_back(text);
          return host::MessageResult::kOk;
        });
    host::SetBusyCursorHandler([this](bool busy) { busy_ = busy; });
  }
  void TearDown() override {
    host::SetMessageBoxHandler(std::move(previous_));
    host::SetBusyCursorHandler({});
    DisposeAllCollected();
  }

  // Presses the button; answers how the run ended: "applied", "stopped" or the error text.
  std::string Press(TfmMainForm& form) {
    messages_.clear();
    std::string outcome;
    try {
      form.BtPatcherClick();
      outcome = !messages_.empty() && messages_.back() == patch_texts::kApplied ? "applied" : "stopped";
    } catch (const EAbort&) {
      outcome = "stopped";
    } catch (const EXanError& error) {
      outcome = error.what();
    }
    EXPECT_FALSE(busy_) << "busy cursor left on";
    return outcome;
  }
  std::string Installed(const std::string& name) const { return fixture_.Installed(name); }
  std::string TempArchive(const char* name) const { return fixture_.exe_dir() + "/" + name; }

  TPatchFixture fixture_;
  TTestView view_;
  std::vector<std::string> messages_;
  host::MessageBoxHandler previous_;
  bool busy_ = false;
};

TEST_F(PatchDriverTest, PatchesAnUnpatchedInstallationAndBacksUpIntoOld) {
  fixture_.MakeUnpatchedInstallation();
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "applied");
  EXPECT_EQ(messages_, (std::vector<std::string>{patch_texts::kApplied}));
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), fixture_.content().new_exe);
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), fixture_.content().new_data1);
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch002.dat")), fixture_.content().new_data2);
  EXPECT_EQ(ReadFileBytes(Installed("Old/The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
  EXPECT_EQ(ReadFileBytes(Installed("Old/DataZPatch001.dat")), TPatchFixture::OldData1());
  EXPECT_FALSE(host::FileExists(Installed("Old/DataZPatch002.dat")));  // it was absent
  EXPECT_FALSE(host::FileExists(TempArchive("_patch.info")));
  EXPECT_FALSE(host::FileExists(TempArchive("_patchMulti.info")));
}

TEST_F(PatchDriverTest, FileOfTheEntrySizeIsLeftAloneWithoutBackup) {
  fixture_.MakeUnpatchedInstallation();
  const std::string same_size(fixture_.content().new_data1.size(), 'z');
  WriteFileBytes(Installed("DataZPatch001.dat"), same_size);
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "applied");
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), same_size);
  EXPECT_FALSE(host::FileExists(Installed("Old/DataZPatch001.dat")));
}

TEST_F(PatchDriverTest, BackupRotationSkipsOtherVersionsAndReusesASameSizeCopy) {
  fixture_.MakeUnpatchedInstallation();
  const std::string exe = TPatchFixture::UnpatchedExe();
  ASSERT_TRUE(host::CreateDirectories(Installed("Old")));
  ASSERT_TRUE(host::CreateDirectories(Installed("Old2")));
  ASSERT_TRUE(host::CreateDirectories(Installed("Old3")));
  WriteFileBytes(Installed("Old/The Tarvolians.exe"), "another version");
  WriteFileBytes(Installed("Old2/The Tarvolians.exe"), "yet another one");
  WriteFileBytes(Installed("Old3/The Tarvolians.exe"), std::string(exe.size(), 'o'));
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "applied");
  EXPECT_EQ(ReadFileBytes(Installed("Old/The Tarvolians.exe")), "another version");
  EXPECT_EQ(ReadFileBytes(Installed("Old2/The Tarvolians.exe")), "yet another one");
  EXPECT_EQ(ReadFileBytes(Installed("Old3/The Tarvolians.exe")), exe);  // same size: reused
  EXPECT_FALSE(host::DirectoryExists(Installed("Old4")));
}

TEST_F(PatchDriverTest, NetworkWindowPatchesUnlessBothDataFilesArePresent) {
  struct Case {
    const char* name;
    bool data1;
    bool data2;
    bool patches;
  };
  const Case cases[] = {{"neither data file", false, false, true},
                        {"only DataZPatch001.dat", true, false, true},
                        {"both data files", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPatchFixture fixture;
    view_.folder = fixture.install_dir();
    // Any executable will do: this window does not test it.
    WriteFileBytes(fixture.Installed("The Tarvolians.exe"), "patched already?");
    if (c.data1) WriteFileBytes(fixture.Installed("DataZPatch001.dat"), "old 1");
    if (c.data2) WriteFileBytes(fixture.Installed("DataZPatch002.dat"), "old 2");
    TfmMainForm_Patch1FRReseau form(view_);
    form.FormCreate();
    EXPECT_EQ(Press(form), c.patches ? "applied" : "stopped");
    if (!c.patches) {
      EXPECT_EQ(messages_, (std::vector<std::string>{patch_texts::kAlreadyPatched}));
    }
  }
  view_.folder = fixture_.install_dir();
}

TEST_F(PatchDriverTest, BaseWindowAcceptsOnlyTheKnownUnpatchedExecutable) {
  const std::string unpatched = TPatchFixture::UnpatchedExe();
  std::string same_size_other = unpatched;
  same_size_other[100] ^= 1;
  struct Case {
    const char* name;
    std::string exe;
    bool accepted;
  };
  const Case cases[] = {{"the unpatched executable", unpatched, true},
                        {"same size, other content", same_size_other, false},
                        {"other size", unpatched + "x", false}};
  TfmMainForm form(view_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    WriteFileBytes(Installed("The Tarvolians.exe"), c.exe);
    EXPECT_EQ(form.CanPatch(), c.accepted);
    EXPECT_EQ(messages_.size(), c.accepted ? 0u : 1u);
  }
}

TEST_F(PatchDriverTest, FolderChecksShowTheirMessages) {
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  view_.folder = fixture_.install_dir() + "/absent";
  EXPECT_EQ(Press(form), "stopped");
  EXPECT_EQ(messages_, (std::vector<std::string>{patch_texts::FolderMissing(view_.folder)}));
  view_.folder = fixture_.install_dir();
  EXPECT_EQ(Press(form), "stopped");
  EXPECT_EQ(messages_, (std::vector<std::string>{patch_texts::ExeMissing(view_.folder)}));
  EXPECT_FALSE(host::FileExists(TempArchive("_patch.info")));  // nothing written
}

TEST_F(PatchDriverTest, ReadOnlyGameFileStopsThePatchWithItsMessage) {
  fixture_.MakeUnpatchedInstallation();
  ASSERT_TRUE(host::SetReadOnly(Installed("DataZPatch001.dat"), true));
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "stopped");
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), patch_texts::UpdateFailed(form.InstallDirPath() + "DataZPatch001.dat"));
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), TPatchFixture::OldData1());
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), fixture_.content().new_exe);
  EXPECT_FALSE(host::FileExists(TempArchive("_patch.info")));
  EXPECT_TRUE(host::FileExists(TempArchive("_patchMulti.info")));
}

TEST_F(PatchDriverTest, PressingTwiceRefusesAndLeavesTheTemporaryArchives) {
  fixture_.MakeUnpatchedInstallation();
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  ASSERT_EQ(Press(form), "applied");
  EXPECT_EQ(Press(form), "stopped");
  EXPECT_EQ(messages_, (std::vector<std::string>{patch_texts::kAlreadyPatched}));
  EXPECT_TRUE(host::FileExists(TempArchive("_patch.info")));
  EXPECT_TRUE(host::FileExists(TempArchive("_patchMulti.info")));
}

TEST_F(PatchDriverTest, SecondWindowCreationDoesNothing) {
  TfmMainForm_Patch1FRReseau first(view_);
  first.FormCreate();
  WriteFileBytes(TempArchive("_patch.info"), "stale");
  const int readmes = view_.readmes_loaded;
  TfmMainForm_Patch1FRReseau second(view_);
  second.FormCreate();
  EXPECT_TRUE(TfmMainForm::FrameworkStarted());
  EXPECT_TRUE(host::FileExists(TempArchive("_patch.info")));
  EXPECT_EQ(view_.readmes_loaded, readmes);
}

TEST_F(PatchDriverTest, CorruptArchiveStopsBeforeAnyGameFileIsTouched) {
  fixture_.MakeUnpatchedInstallation();
  std::string corrupt = fixture_.ArchiveBytes("PatchDatMulti");
  corrupt[200] ^= 0x5A;  // inside DataZPatch002.dat's bytes
  fixture_.SetArchiveResource("PatchDatMulti", corrupt);
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  const std::string outcome = Press(form);
  EXPECT_NE(outcome, "applied");
  EXPECT_NE(outcome, "stopped");  // the archive's own error
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), TPatchFixture::OldData1());
  EXPECT_FALSE(host::DirectoryExists(Installed("Old")));
}

TEST_F(PatchDriverTest, FailedBackupStopsBeforeTheFileIsReplaced) {
  fixture_.MakeUnpatchedInstallation();
  WriteFileBytes(Installed("Old"), "a file where the backup folder should be");
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "stopped");
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().rfind("Erreur grave, Impossible de copier 'The Tarvolians.exe'", 0), 0u);
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
}

}  // namespace
}  // namespace xan
