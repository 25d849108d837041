// The installer's main window logic, apart from any toolkit: the folder
// check, the archives carried in the executable's resources, the
// already-patched tests, the backups into Old, Old2, Old3... and the
// replacement of the game files, all at once or not at all
// (file_update.h). A window (or the headless runner) gives it the folder
// text and shows the readme; messages go through the host's message box.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_stream.h"
#include "core/xan_object.h"
#include "installer/file_update.h"
#include "platform/host_lock.h"
#include "platform/host_mapping.h"

namespace xan {

class TDataBigFile;
class TPatchMaintenance;
class TSuperFileInfo;

// A game file the patch writes, and the temporary archive that carries it.
struct TPatchFile {
  std::string archive;
  std::string file_name;
};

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
  // the folder is locked against other runs for the whole run; an update
  // a crash interrupted is finished or undone first, and said so. Errors
  // of the archive and file layers propagate to the caller (the GUI's
  // default handler); a stop after a message is an EAbort.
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
  // True when this folder takes the backup of `source_path` (or nothing
  // needs backing up): it holds no copy of the file, or one of the same
  // size. Nothing is written; the run makes the backup, flushed to disk,
  // before it replaces anything.
  bool BackupFile(const std::string& source_path, const std::string& backup_folder);
  // Adds one game file to the run's update, which brings it to the
  // archive's version: checks that the file can be replaced and chooses
  // its backup folder. A file of the entry's size counts as up to date.
  void PatchFile(TDataBigFile& archive, const std::string& file_name);
  // Makes the archive carried as `resource_name` the run's temporary
  // archive `file_name`: a read-only view of the resource, in place in the
  // program file (nothing is copied; the executable's folder may be
  // read-only or shared). The view goes with the run.
  void ExtractResourceToExeFolder(const std::string& file_name, const std::string& resource_name);
  void LoadReadMeResource(const std::string& resource_name);

  // In a dry run the patch button shows what the patch would back up,
  // replace and add and the space it needs, then "Simulation : …", and
  // changes nothing (not even a lock file).
  void SetDryRun(bool dry_run) { dry_run_ = dry_run; }
  bool dry_run() const { return dry_run_; }
  // Where a run reports how far its update is.
  void SetProgress(TUpdateProgress progress) { progress_ = std::move(progress); }
  // The game files the patch writes, with the archive of each.
  virtual std::vector<TPatchFile> PatchFiles() const;


 protected:
  // Opens a temporary archive of the run (once); it stays open until the
  // run ends.
  TDataBigFile& OpenPatchArchive(const std::string& file_name);
  // Whether the run has the temporary archive `file_name`.
  bool HasPatchArchive(const std::string& file_name) const { return archive_views_.contains(file_name); }
  // The folder text: as read when the button was pressed, during a run.
  std::string FolderText() const;

  IPatchWindowView& view_;

 private:
  friend class TPatchRun;
  friend class TPatchMaintenance;
  // Whether the target already has the entry's size (counts as up to date).
  bool IsUpToDate(TDataBigFile& archive, const std::string& file_name, const std::string& target);
  bool InstallDirExists() const;
  // Takes the installation folder's lock; false (after its message) when
  // another run holds it.
  bool LockInstallDir();
  // Finishes or undoes an update a crash interrupted, and says which; in
  // a dry run, only says that the next run will.
  void RecoverInterruptedUpdate();
  // The backup path (relative to the game folder) of a game file: the
  // first of Old, Old2, Old3... whose BackupFile takes it.
  std::string ChooseBackup(const std::string& file_name);
  // Runs the update the patch steps made (or, in a dry run, shows it).
  void CommitPatch();
  // Shows what an update would do.
  void ShowPlan(TFileUpdate& update);
  // Runs an update; a shortage of space or a backup that cannot be made
  // stops it after its message (EAbort), the folder unchanged.
  void RunUpdate(TFileUpdate& update);

  std::optional<std::string> folder_text_;  // during a run
  host::TFolderLock install_lock_;
  std::map<std::string, host::THostMapping> archive_views_;   // by temporary archive name
  std::map<std::string, TObjectPtr<TDataBigFile>> archives_;  // open on the views
  std::unique_ptr<TFileUpdate> update_;
  bool dry_run_ = false;
  TUpdateProgress progress_;
};

// One run of a window's logic: the folder text read once, and on every way
// out the update, the archives, their views and the folder's lock given up
// (in that order: the update reads the archives, which read the views).
class TPatchRun {
 public:
  explicit TPatchRun(TfmMainForm& form);
  ~TPatchRun();
  TPatchRun(const TPatchRun&) = delete;
  TPatchRun& operator=(const TPatchRun&) = delete;

 private:
  TfmMainForm& form_;
};

// The entry of a game file in a patch archive; ECorruptData naming both
// when the archive lacks it.
const TSuperFileInfo& EntryOf(TDataBigFile& archive, const std::string& file_name);

// The main window of the program: patches the network data file too.
class TfmMainForm_Patch1FRReseau : public TfmMainForm {
 public:
  using TfmMainForm::TfmMainForm;
  std::string Caption() const override;
  bool CanPatch() override;
  void LoadReadMe() override;
  void ApplyPatch() override;
  void ExtractPatchArchives() override;
  std::vector<TPatchFile> PatchFiles() const override;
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
// The manifest of the last patch, with what undoing it needs.
inline constexpr const char* kManifest = "Old\\tarvolians-patch.manifest";
// Every file an update of the installer may change (relative paths).
std::set<std::string> UpdateTargets();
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
// What a run found of an update a crash interrupted, and did with it.
std::string Recovered(const TRecovery& recovery);
// A dry run finds an interrupted update.
inline constexpr const char* kInterruptedPending = "Une op\xE9ration interrompue sera d'abord termin\xE9"
                                                   "e ou annul\xE9"
                                                   "e par la prochaine ex\xE9"
                                                   "cution.";
// The end of a dry run.
inline constexpr const char* kDryRunDone =
    "Simulation : aucun fichier n'a \xE9t\xE9 modifi\xE9.";  // Simulation : aucun fichier n'a été modifié.
// Another run holds the installation folder.
inline constexpr const char* kAlreadyRunning =
    "Le patch est d\xE9j\xE0 en cours d'ex\xE9"
    "cution pour ce r\xE9pertoire.";  // Le patch est déjà en cours d'exécution pour ce répertoire.
inline constexpr const char* kCaptionSolo = "The Tarvolians Patch 1 FR (Solo)";
inline constexpr const char* kCaptionReseau = "The Tarvolians Patch 1 FR (R\xE9seau)";  // Réseau
}  // namespace patch_texts

}  // namespace xan
