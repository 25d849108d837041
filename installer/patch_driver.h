// The installer's main window logic, apart from any toolkit: the folder
// check, the archives written from the executable's resources, the
// already-patched tests, the backups into Old, Old2, Old3... and the
// replacement of each game file. A window (or the headless runner) gives
// it the folder text and shows the readme; messages go through the host's
// message box.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_stream.h"
#include "platform/host_lock.h"
#include "platform/host_scratch.h"

namespace xan {

class TDataBigFile;

// What the logic needs of its window.
class IPatchWindowView {
 public:
  virtual ~IPatchWindowView() = default;
  // The folder text (Windows-1252).
  virtual std::string FolderText() const = 0;
  // Replaces the read-only rich text area's content with an RTF document.
  virtual void LoadRichText(std::string_view rtf) = 0;
};

class TfmMainForm {
 public:
  explicit TfmMainForm(IPatchWindowView& view);
  virtual ~TfmMainForm();
  TfmMainForm(const TfmMainForm&) = delete;
  TfmMainForm& operator=(const TfmMainForm&) = delete;

  virtual std::string Caption() const;

  // Window creation: the framework start-up, the stale temporary archive,
  // the readme. Runs once per process, with the start-up.
  void FormCreate();
  // The patch button. The folder text is read once, when it is pressed, and
  // the folder is locked against other runs for the whole run. Errors of
  // the archive and file layers propagate to the caller (the GUI's default
  // handler); a stop after a message is an EAbort.
  void BtPatcherClick();
  void Button1Click() {}
  void BtPatch1FRMultiClick() {}

  // The four overridable steps.
  virtual bool CanPatch();
  virtual void LoadReadMe();
  virtual void ApplyPatch();
  virtual void ExtractPatchArchives();

  bool CheckInstallDir();
  // The folder text followed by "\".
  std::string InstallDirPath() const;
  // True when this folder took the backup (or nothing needed it).
  bool BackupFile(const std::string& source_path, const std::string& backup_folder);
  // Brings one game file to the archive's version: the new content
  // replaces the file in one step, so the old file stays whole until the
  // new one is on disk.
  void PatchFile(TDataBigFile& archive, const std::string& file_name);
  // Writes a resource as a temporary archive of the run. Temporary archives
  // live in a private folder of the run (not beside the executable, which
  // may be read-only or shared), removed on every way out of the run.
  void ExtractResourceToExeFolder(const std::string& file_name, const std::string& resource_name);
  // Where the run keeps its temporary archive `file_name`.
  std::string PatchArchivePath(const std::string& file_name);
  void LoadReadMeResource(const std::string& resource_name);

 protected:
  // Before anything of the installation is touched: checks that the file
  // can be replaced (a folder in its place, a read-only file, a file in use
  // or a folder that cannot be written stop the patch with UpdateFailed's
  // message), then extracts and verifies its new content. Nothing is
  // kept for a file already up to date.
  void PrepareFile(TDataBigFile& archive, const std::string& file_name);
  // Opens a temporary archive of the run.
  TDataBigFile* OpenPatchArchive(const std::string& file_name);
  // The folder text: as read when the button was pressed, during a run.
  std::string FolderText() const;

  IPatchWindowView& view_;

 private:
  friend class TPatchRun;
  // Whether the target already has the entry's size (counts as up to date).
  bool IsUpToDate(TDataBigFile& archive, const std::string& file_name, const std::string& target);
  bool InstallDirExists() const;
  // Takes the installation folder's lock; false (after its message) when
  // another run holds it.
  bool LockInstallDir();
  host::TScratchFolder& ScratchFolder();

  std::map<std::string, TXanMemoryStreamPtr> prepared_;
  std::optional<std::string> folder_text_;  // during a run
  host::TFolderLock install_lock_;
  std::unique_ptr<host::TScratchFolder> scratch_;
  std::vector<std::string> replaced_;  // game files replaced so far in this run
};

// The main window of the program: patches the network data file too.
class TfmMainForm_Patch1FRReseau : public TfmMainForm {
 public:
  using TfmMainForm::TfmMainForm;
  std::string Caption() const override;
  bool CanPatch() override;
  void LoadReadMe() override;
  void ApplyPatch() override;
  void ExtractPatchArchives() override;
};

// Fixed names of the patch.
namespace patch_names {
inline constexpr const char* kGameExe = "The Tarvolians.exe";
inline constexpr const char* kDataFile1 = "DataZPatch001.dat";
inline constexpr const char* kDataFile2 = "DataZPatch002.dat";
inline constexpr const char* kTempArchive = "_patch.info";
inline constexpr const char* kTempArchiveMulti = "_patchMulti.info";
inline constexpr const char* kResourceArchive = "PatchDat";
inline constexpr const char* kResourceArchiveMulti = "PatchDatMulti";
inline constexpr const char* kResourceReadMe = "ReadMePatch";
inline constexpr const char* kResourceReadMeMulti = "ReadMePatchMulti";
inline constexpr const char* kBackupFolder = "Old";
inline constexpr int32_t kUnpatchedExeSize = 0x150000;
inline constexpr uint32_t kUnpatchedExeChecksum = 0xBEB41AE0u;
inline constexpr const char* kDefaultFolder = "C:\\Program Files\\The Tarvolians";
// The lock file a run holds in the installation folder.
inline constexpr const char* kLockFile = ".tarvolians-patch.lock";
// Name prefix of a run's private folder under the temporary folder.
inline constexpr const char* kScratchFolderPrefix = "tarvolians-patch-";
}  // namespace patch_names

// The installer's own texts, as shown to the player.
namespace patch_texts {
inline constexpr const char* kApplied = "Patch appliqu\xE9.";  // Patch appliqué.
inline constexpr const char* kAlreadyPatched =
    "The Tarvolians.exe a d\xE9j\xE0 \xE9t\xE9 patch\xE9.";  // a déjà été patché.
std::string FolderMissing(const std::string& folder);
std::string ExeMissing(const std::string& folder);
std::string ArchiveMissing(const std::string& file_name);
std::string CopyFailed(const std::string& file_name, const std::string& folder);
std::string UpdateFailed(const std::string& path);
// Another run holds the installation folder.
inline constexpr const char* kAlreadyRunning =
    "Le patch est d\xE9j\xE0 en cours d'ex\xE9"
    "cution pour ce r\xE9pertoire.";  // Le patch est déjà en cours d'exécution pour ce répertoire.
// A replacement failed after the checks: names the game file and what was
// already replaced.
std::string PatchIncomplete(const std::string& path, const std::string& reason,
                            const std::vector<std::string>& replaced);
inline constexpr const char* kCaptionSolo = "The Tarvolians Patch 1 FR (Solo)";
inline constexpr const char* kCaptionReseau = "The Tarvolians Patch 1 FR (R\xE9seau)";  // Réseau
}  // namespace patch_texts

}  // namespace xan
