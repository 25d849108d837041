// The patch driver against real archives in temporary folders: folder
// checks, the already-patched tests, backups into Old, Old2, Old3..., the
// replacement of each file, what stops a patch, the folder's lock, and the
// run's temporary files. Player-facing texts are pinned as literal bytes.
#include "installer/patch_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/data_big_file.h"
#include "core/collector.h"
#include "core/file_utils.h"
#include "installer/headless_runner.h"
#include "platform/errors.h"
#include "platform/host_faults.h"
#include "platform/host_fs.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "startup/framework_startup.h"
#include "tests/installer/patch_test_support.h"
#include "tests/support/patch_fixture.h"
#include "tests/support/startup_checks.h"

namespace xan {
namespace {

using testing::Names;
using testing::ReadFileBytes;
using testing::Snapshot;
using testing::TPatchFixture;
using testing::TScopedTmpdir;
using testing::TTempDir;
using testing::WriteFileBytes;

// The player's texts, byte for byte (Windows-1252).
constexpr const char* kApplied = "Patch appliqu\xE9.";
constexpr const char* kAlreadyPatched = "The Tarvolians.exe a d\xE9j\xE0 \xE9t\xE9 patch\xE9.";
constexpr const char* kAlreadyRunning = "Le patch est d\xE9j\xE0 en cours d'ex\xE9"
                                        "cution pour ce r\xE9pertoire.";
std::string FolderMissing(const std::string& folder) {
  return "Le r\xE9pertoire \"" + folder + "\" n'existe pas.";
}
std::string ExeMissing(const std::string& folder) {
  return "The Tarvolians.exe non trouv\xE9 dans le r\xE9pertoire d'installation \"" + folder + "\".";
}
std::string UpdateFailed(const std::string& path) {
  return "Erreur Grave, impossible de mettre \xE0 jour '" + path;
}

class TTestView : public IPatchWindowView {
 public:
  std::string folder;
  int readmes_loaded = 0;
  mutable int folder_reads = 0;
  std::string FolderText() const override {
    ++folder_reads;
    return folder;
  }
  void LoadRichText(std::string_view) override { ++readmes_loaded; }
};

class PatchDriverTest : public ::testing::Test {
 protected:
  PatchDriverTest() : tmpdir_(temporary_root_.path()) {}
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
      outcome = !messages_.empty() && messages_.back() == kApplied ? "applied" : "stopped";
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
  // Nothing of a run stays behind: no temporary archive beside the
  // installer or in the temporary folder, no lock or temporary file in
  // the game folder.
  void ExpectNoLeftovers() const {
    EXPECT_TRUE(std::filesystem::is_empty(fixture_.exe_dir())) << "beside the installer";
    EXPECT_EQ(RunFolders(), std::set<std::string>{}) << "in the temporary folder";
    for (const std::string& name : Names(fixture_.install_dir())) {
      EXPECT_NE(name.front(), '.') << name;
      EXPECT_EQ(name.find('~'), std::string::npos) << name;
    }
  }

  // The runs' private folders left in the temporary folder.
  std::set<std::string> RunFolders() const {
    std::set<std::string> found;
    for (const std::string& name : Names(temporary_root_.path())) {
      if (name.rfind("tarvolians-patch-", 0) == 0) found.insert(name);
    }
    return found;
  }

  TTempDir temporary_root_;
  TScopedTmpdir tmpdir_;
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
  EXPECT_EQ(messages_, (std::vector<std::string>{kApplied}));
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), fixture_.content().new_exe);
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), fixture_.content().new_data1);
  EXPECT_EQ(ReadFileBytes(Installed("DataZPatch002.dat")), fixture_.content().new_data2);
  EXPECT_EQ(ReadFileBytes(Installed("Old/The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
  EXPECT_EQ(ReadFileBytes(Installed("Old/DataZPatch001.dat")), TPatchFixture::OldData1());
  EXPECT_FALSE(host::FileExists(Installed("Old/DataZPatch002.dat")));  // it was absent
  ExpectNoLeftovers();
}

// The folder is taken from the field once, when the button is pressed: a
// field edited meanwhile cannot split one run over two folders.
TEST_F(PatchDriverTest, TheFolderTextIsReadOnceWhenTheButtonIsPressed) {
  fixture_.MakeUnpatchedInstallation();
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  view_.folder_reads = 0;
  EXPECT_EQ(Press(form), "applied");
  EXPECT_EQ(view_.folder_reads, 1);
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
      EXPECT_EQ(messages_, (std::vector<std::string>{kAlreadyPatched}));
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
  struct Case {
    const char* name;
    std::string folder;
    std::string message;
  };
  const std::string absent = fixture_.install_dir() + "/absent";
  const Case cases[] = {
      {"missing folder", absent, FolderMissing(absent)},
      // The host would take an empty text for the current folder.
      {"empty folder text", "", "Le r\xE9pertoire \"\" n'existe pas."},
      {"folder without the game", fixture_.install_dir(), ExeMissing(fixture_.install_dir())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.folder = c.folder;
    EXPECT_EQ(Press(form), "stopped");
    EXPECT_EQ(messages_, (std::vector<std::string>{c.message}));
    EXPECT_TRUE(std::filesystem::is_empty(fixture_.install_dir()));  // nothing written
    ExpectNoLeftovers();
  }
}

// Every file is checked before the first one is replaced, so a file that
// cannot be replaced leaves the game as it was, not half patched.
TEST_F(PatchDriverTest, AFileThatCannotBeReplacedStopsThePatchBeforeAnyChange) {
  struct Case {
    const char* name;
    const char* file;
    void (*spoil)(const std::string& path);
  };
  const Case cases[] = {
      {"read-only data file", "DataZPatch001.dat",
       [](const std::string& path) { ASSERT_TRUE(host::SetReadOnly(path, true)); }},
      // The last file patched; without DataZPatch001.dat the network window patches.
      {"read-only last file", "DataZPatch002.dat",
       [](const std::string& path) {
         ASSERT_TRUE(host::DeleteFile(FolderPart(path) + "/DataZPatch001.dat"));
         WriteFileBytes(path, "old 2");
         ASSERT_TRUE(host::SetReadOnly(path, true));
       }},
      {"folder in the last file's place", "DataZPatch002.dat",
       [](const std::string& path) { ASSERT_TRUE(host::CreateDirectories(path)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPatchFixture fixture;
    view_.folder = fixture.install_dir();
    fixture.MakeUnpatchedInstallation();
    c.spoil(fixture.Installed(c.file));
    const auto before = Snapshot(fixture.install_dir());
    TfmMainForm_Patch1FRReseau form(view_);
    form.FormCreate();
    EXPECT_EQ(Press(form), "stopped");
    EXPECT_EQ(messages_, (std::vector<std::string>{UpdateFailed(fixture.install_dir() + "\\" + c.file)}));
    EXPECT_EQ(Snapshot(fixture.install_dir()), before);
    EXPECT_TRUE(std::filesystem::is_empty(fixture.exe_dir()));
    EXPECT_EQ(RunFolders(), std::set<std::string>{});
  }
  view_.folder = fixture_.install_dir();
}

TEST_F(PatchDriverTest, PressingTwiceRefusesAndLeavesNoTemporaryArchive) {
  fixture_.MakeUnpatchedInstallation();
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  ASSERT_EQ(Press(form), "applied");
  EXPECT_EQ(Press(form), "stopped");
  EXPECT_EQ(messages_, (std::vector<std::string>{kAlreadyPatched}));
  ExpectNoLeftovers();
}

TEST_F(PatchDriverTest, SecondWindowCreationDoesNothing) {
  TfmMainForm_Patch1FRReseau first(view_);
  first.FormCreate();
  WriteFileBytes(TempArchive("_patch.info"), "stale");
  const int readmes = view_.readmes_loaded;
  TfmMainForm_Patch1FRReseau second(view_);
  second.FormCreate();
  EXPECT_TRUE(FrameworkStarted());
  EXPECT_TRUE(host::FileExists(TempArchive("_patch.info")));
  EXPECT_EQ(view_.readmes_loaded, readmes);
}

// The installer must number classes as the programs and tests that start
// only what archives need, so that network streams cross between them.
TEST_F(PatchDriverTest, WindowCreationRegistersClassesAsAnArchiveOnlyStartUp) {
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  const testing::TProgramRun archive_only = testing::RunStartupProbe({"registry", "archive"});
  ASSERT_EQ(archive_only.exit_code, 0) << archive_only.err;
  EXPECT_EQ(testing::RegistryListing(), archive_only.out);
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
  // The base step's temporary archive goes too, although the network
  // archive failed before that step began.
  ExpectNoLeftovers();
}

TEST_F(PatchDriverTest, FailedBackupStopsBeforeTheFileIsReplaced) {
  fixture_.MakeUnpatchedInstallation();
  WriteFileBytes(Installed("Old"), "a file where the backup folder should be");
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "stopped");
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(),
            "Erreur grave, Impossible de copier 'The Tarvolians.exe' vers le r\xE9pertoire " +
                fixture_.install_dir() + "\\Old");
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
}

// A run in another process holds the folder: this one stops before it
// checks or writes anything, and patches once the other is gone.
TEST_F(PatchDriverTest, AFolderLockedByAnotherRunIsLeftAlone) {
  fixture_.MakeUnpatchedInstallation();
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t other_run = ::fork();
  ASSERT_GE(other_run, 0);
  if (other_run == 0) {
    const std::string lock_file = fixture_.install_dir() + "/.tarvolians-patch.lock";
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    if (::write(ready[1], &held, 1) != 1) ::_exit(3);
    char byte;
    if (::read(finish[0], &byte, 1) < 0) ::_exit(3);
    ::unlink(lock_file.c_str());
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  const auto before = Snapshot(fixture_.install_dir());
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "stopped");
  EXPECT_EQ(messages_, (std::vector<std::string>{kAlreadyRunning}));
  EXPECT_EQ(Snapshot(fixture_.install_dir()), before);
  EXPECT_TRUE(std::filesystem::is_empty(fixture_.exe_dir()));
  EXPECT_EQ(RunFolders(), std::set<std::string>{});

  const char byte = 0;
  ASSERT_EQ(::write(finish[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(other_run, &status, 0), other_run);
  EXPECT_EQ(Press(form), "applied");
  ExpectNoLeftovers();
  for (const int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

// Child processes of a test, killed and reaped on every way out of it.
struct TChildren {
  std::vector<pid_t> pids;
  ~TChildren() {
    for (const pid_t pid : pids) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Waits for a child to end and forgets it.
  int Reap(size_t index) {
    int status = 0;
    ::waitpid(pids[index], &status, 0);
    pids[index] = -1;
    return status;
  }
};

// Two installers started together on one folder, as two processes: in
// every trial one patches and the other stops at the lock, and the game
// ends up patched once. Each run halts at its first write, rename or
// folder creation, which only the holder of the lock reaches, until the
// other run has ended: the two runs always overlap, however loaded the
// machine.
TEST_F(PatchDriverTest, TwoRunsAtOnceNeverLoseAGameFile) {
  constexpr int kTrials = 8;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    testing::EmptyFolder(fixture_.install_dir());
    fixture_.MakeUnpatchedInstallation();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    TChildren runs;
    int outputs[2];
    for (int i = 0; i < 2; ++i) {
      int output[2];
      ASSERT_EQ(::pipe(output), 0);
      const pid_t run = ::fork();
      ASSERT_GE(run, 0);
      if (run == 0) {
        ::close(go[1]);
        ::close(output[0]);
        ::dup2(output[1], STDOUT_FILENO);
        char byte;
        if (::read(go[0], &byte, 1) < 0) ::_exit(3);
        host::faults::Arm(1, 0, host::faults::Action::kStop);
        ::_exit(RunHeadless(fixture_.install_dir()));
      }
      runs.pids.push_back(run);
      ::close(output[1]);
      outputs[i] = output[0];
    }
    ::close(go[0]);
    ::close(go[1]);  // both start at once
    // One run halts holding the lock; the other ends meanwhile.
    size_t holder = 2;
    size_t other = 2;
    int other_status = 0;
    for (int event = 0; event < 2; ++event) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WUNTRACED);
      ASSERT_TRUE(pid == runs.pids[0] || pid == runs.pids[1]) << pid;
      const size_t index = pid == runs.pids[0] ? 0 : 1;
      if (WIFSTOPPED(status)) {
        ASSERT_EQ(holder, 2u) << "both runs went past the lock";
        holder = index;
      } else {
        ASSERT_EQ(other, 2u) << "neither run held the lock";
        other = index;
        other_status = status;
        runs.pids[index] = -1;
      }
    }
    ASSERT_EQ(::kill(runs.pids[holder], SIGCONT), 0);
    const int holder_status = runs.Reap(holder);
    const auto read_all = [](int fd) {
      std::string lines;
      char buffer[256];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) lines.append(buffer, got);
      ::close(fd);
      return lines;
    };
    const std::string holder_lines = read_all(outputs[holder]);
    const std::string other_lines = read_all(outputs[other]);
    ASSERT_TRUE(WIFEXITED(holder_status) && WIFEXITED(other_status));
    EXPECT_EQ(WEXITSTATUS(holder_status), 0);
    EXPECT_EQ(holder_lines, "Patch appliqu\xC3\xA9.\n");
    EXPECT_EQ(WEXITSTATUS(other_status), 1);
    EXPECT_EQ(other_lines, Cp1252ToUtf8(kAlreadyRunning) + "\n");
    EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), fixture_.content().new_exe);
    EXPECT_EQ(ReadFileBytes(Installed("DataZPatch001.dat")), fixture_.content().new_data1);
    EXPECT_EQ(ReadFileBytes(Installed("DataZPatch002.dat")), fixture_.content().new_data2);
    EXPECT_EQ(ReadFileBytes(Installed("Old/The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
    EXPECT_EQ(Names(fixture_.install_dir()),
              (std::set<std::string>{"The Tarvolians.exe", "DataZPatch001.dat", "DataZPatch002.dat", "Old"}));
    ExpectNoLeftovers();
  }
}

// Links planted at every name the writers once used beside their targets
// (the game folder and Old are writable by others on shared machines):
// the patch writes its files and nothing else.
TEST_F(PatchDriverTest, LinksPlantedBesideTheGameFilesAreNeverWrittenThrough) {
  fixture_.MakeUnpatchedInstallation();
  TTempDir elsewhere;
  WriteFileBytes(elsewhere.File("victim"), "victim");
  ASSERT_TRUE(host::CreateDirectories(Installed("Old")));
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> planted = {"The Tarvolians.exe.~new",
                                            "The Tarvolians.exe.~new.~xan" + pid,
                                            "The Tarvolians.exe.~xan" + pid,
                                            "DataZPatch001.dat.~new.~xan" + pid,
                                            "Old/The Tarvolians.exe.xantmp" + pid,
                                            "Old/DataZPatch001.dat.xantmp" + pid};
  for (const std::string& name : planted) {
    ASSERT_EQ(::symlink(elsewhere.File("victim").c_str(), Installed(name).c_str()), 0) << name;
  }
  TfmMainForm_Patch1FRReseau form(view_);
  form.FormCreate();
  EXPECT_EQ(Press(form), "applied");
  EXPECT_EQ(ReadFileBytes(elsewhere.File("victim")), "victim");
  EXPECT_EQ(ReadFileBytes(Installed("The Tarvolians.exe")), fixture_.content().new_exe);
  EXPECT_EQ(ReadFileBytes(Installed("Old/The Tarvolians.exe")), TPatchFixture::UnpatchedExe());
}

// A write that fails after every check passed (here: a file-size limit
// that only the last, largest file exceeds) names the game file and leaves
// the game as it was: no file is replaced before every new one is written.
TEST_F(PatchDriverTest, AFailedWriteNamesTheFileAndLeavesTheGameAsItWas) {
  // Small archives, the last file compressed so that only its own
  // extraction exceeds the limit.
  const std::string big_data2(600000, 'z');
  fixture_.SetArchiveResource(
      "PatchDat", testing::MakeArchive(temporary_root_.path(),
                                       {{"The Tarvolians.exe", "new exe"}, {"DataZPatch001.dat", "new 1"}}));
  fixture_.SetArchiveResource("PatchDatMulti",
                              testing::MakeArchive(temporary_root_.path(), {{"DataZPatch002.dat", big_data2}},
                                                   /*compress=*/true));
  WriteFileBytes(Installed("The Tarvolians.exe"), "the old exe");
  const auto before = Snapshot(fixture_.install_dir());
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto* form = new TfmMainForm_Patch1FRReseau(view_);  // the process ends without freeing
    form->FormCreate();
    const std::string outcome = Press(*form);
    if (::write(report[1], outcome.data(), outcome.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  EXPECT_EQ(outcome,
            "Erreur grave, impossible de mettre \xE0 jour \"" + fixture_.install_dir() +
                "\\DataZPatch002.dat\" : fichier trop grand. Le patch n'a pas \xE9t\xE9 appliqu\xE9 ;"
                " aucun fichier du jeu n'a \xE9t\xE9 modifi\xE9.");
  EXPECT_EQ(Snapshot(fixture_.install_dir()), before);
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace xan
