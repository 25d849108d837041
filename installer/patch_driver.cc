// The patch driver's steps and texts.
//
// On the side of the player's files: a run locks the installation folder,
// so two runs never write the same game files, and first finishes or undoes
// an update a crash interrupted. The patch steps only check each file (a
// folder in its place, a read-only file or one in use stops the patch with
// UpdateFailed's message before any change) and choose its backup; the
// files are then changed together as one update (file_update.h): every new
// content written beside its target and verified, every backup made, and
// only then the renames, undone if one fails. A backup that cannot be made
// stops the patch after its message instead of replacing the file
// unprotected. The archives are read in place from the program's
// resources, so the run writes no copy of them anywhere.
#include "installer/patch_driver.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "installer/update_records.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"
#include "platform/host_resources.h"
#include "platform/host_ui.h"
#include "startup/framework_startup.h"

namespace xan {
namespace {


std::string ReadWholeResource(const std::string& resource_name) {
  host::THostResourceStream resource(resource_name);
  std::string bytes(static_cast<size_t>(resource.Size()), '\0');
  if (!bytes.empty() && resource.Read(bytes.data(), bytes.size()) != bytes.size()) {
    throw ECorruptData("Ressource \"" + resource_name +
                       "\" tronqu\xE9"
                       "e");
  }
  return bytes;
}

}  // namespace

namespace patch_texts {

std::string FolderMissing(const std::string& folder) {
  return "Le r\xE9pertoire \"" + folder + "\" n'existe pas.";
}

std::string ExeMissing(const std::string& folder) {
  return "The Tarvolians.exe non trouv\xE9 dans le r\xE9pertoire d'installation \"" + folder + "\".";
}

std::string ArchiveMissing(const std::string& file_name) {
  return file_name + " non trouv\xE9, erreur grave";
}

std::string CopyFailed(const std::string& file_name, const std::string& folder) {
  return "Erreur grave, Impossible de copier '" + file_name + "' vers le r\xE9pertoire " + folder;
}

std::string UpdateFailed(const std::string& path) {
  return "Erreur Grave, impossible de mettre \xE0 jour '" + path;
}

std::string Recovered(const TRecovery& recovery) {
  const bool finished = recovery.outcome == TRecoveryOutcome::kFinished;
  switch (recovery.kind) {
    case TUpdateKind::kPatch:
      return finished
                 ? "Un patch interrompu a \xE9t\xE9 termin\xE9 : le jeu est patch\xE9."
                 // Un patch interrompu a été annulé : le jeu est revenu à son état d'avant.
                 : "Un patch interrompu a \xE9t\xE9 annul\xE9 : le jeu est revenu \xE0 son \xE9tat d'avant.";
    case TUpdateKind::kRestore:
      return finished ? "Une annulation de patch interrompue a \xE9t\xE9 termin\xE9"
                        "e : le jeu est revenu \xE0 son \xE9tat d'avant le patch."
                      : "Une annulation de patch interrompue a \xE9t\xE9 abandonn\xE9"
                        "e : le jeu est rest\xE9 patch\xE9.";
    case TUpdateKind::kRepair:
      return finished ? "Une r\xE9paration interrompue a \xE9t\xE9 termin\xE9"
                        "e."
                      : "Une r\xE9paration interrompue a \xE9t\xE9 abandonn\xE9"
                        "e : les fichiers sont rest\xE9s comme avant.";
  }
  return {};
}

}  // namespace patch_texts

namespace patch_names {

std::set<std::string> UpdateTargets() { return {kGameExe, kDataFile1, kDataFile2, kManifest}; }

}  // namespace patch_names

using namespace patch_names;

TPatchRun::TPatchRun(TfmMainForm& form) : form_(form) { form_.folder_text_ = form_.view_.FolderText(); }

TPatchRun::~TPatchRun() {
  form_.update_.reset();
  form_.archives_.clear();
  form_.archive_views_.clear();
  form_.install_lock_.Release();
  form_.folder_text_.reset();
}

TfmMainForm::TfmMainForm(IPatchWindowView& view) : view_(view) {}

TfmMainForm::~TfmMainForm() = default;

std::string TfmMainForm::Caption() const { return patch_texts::kCaptionSolo; }

void TfmMainForm::FormCreate() {
  // The window's one-time work runs with the start-up, once per process.
  if (FrameworkStarted()) return;
  StartFramework();
  DeleteFileForce(ExeFolderPath() + kTempArchive);
  LoadReadMe();
}

void TfmMainForm::BtPatcherClick() {
  host::TBusyCursorScope busy;
  TPatchRun run(*this);
  if (!dry_run_ && !LockInstallDir()) return;
  RecoverInterruptedUpdate();
  if (!CheckInstallDir()) return;
  ExtractPatchArchives();
  if (!CanPatch()) return;
  update_ = std::make_unique<TFileUpdate>(FolderText(), TUpdateKind::kPatch);
  ApplyPatch();
  CommitPatch();
  host::ShowMessage(dry_run_ ? patch_texts::kDryRunDone : patch_texts::kApplied);
}

std::string TfmMainForm::FolderText() const { return folder_text_ ? *folder_text_ : view_.FolderText(); }

bool TfmMainForm::InstallDirExists() const {
  // An empty text names no folder (the host would take the current one).
  const std::string folder = FolderText();
  return !folder.empty() && host::DirectoryExists(folder);
}

bool TfmMainForm::LockInstallDir() {
  // A missing folder is reported by CheckInstallDir, and nothing is written.
  if (!InstallDirExists()) return true;
  if (host::TFolderLock::TryLock(FolderText(), kLockFile, install_lock_)) return true;
  host::ShowMessage(patch_texts::kAlreadyRunning);
  return false;
}

void TfmMainForm::RecoverInterruptedUpdate() {
  if (dry_run_) {
    if (InstallDirExists() && HasInterruptedUpdate(FolderText()))
      host::ShowMessage(patch_texts::kInterruptedPending);
    return;
  }
  if (!install_lock_.IsHeld()) return;
  const TRecovery recovery = xan::RecoverInterruptedUpdate(FolderText(), UpdateTargets());
  if (recovery.outcome != TRecoveryOutcome::kNothing) host::ShowMessage(patch_texts::Recovered(recovery));
}

bool TfmMainForm::CheckInstallDir() {
  const std::string folder = FolderText();
  if (!InstallDirExists()) {
    host::ShowMessage(patch_texts::FolderMissing(folder));
    return false;
  }
  if (host::FileExists(folder + "\\" + kGameExe)) return true;
  host::ShowMessage(patch_texts::ExeMissing(folder));
  return false;
}

std::string TfmMainForm::InstallDirPath() const { return FolderText() + "\\"; }

void TfmMainForm::ExtractResourceToExeFolder(const std::string& file_name, const std::string& resource_name) {
  host::THostMapping view = host::MapModuleResource(resource_name);
  // Entries are read in order, each piece once.
  view.ExpectSequentialReads();
  archive_views_.insert_or_assign(file_name, std::move(view));
}

void TfmMainForm::ExtractPatchArchives() {
  ExtractResourceToExeFolder(kTempArchive, kResourceArchive);
  if (!HasPatchArchive(kTempArchive)) host::ShowMessage(patch_texts::ArchiveMissing(kTempArchive));
}

bool TfmMainForm::CanPatch() {
  TXanMemoryStreamPtr exe = MakeMemoryStream();
  exe->LoadFromFile(FolderText() + "\\" + kGameExe);
  if (exe->Size() == static_cast<size_t>(kUnpatchedExeSize) && exe->Checksum() == kUnpatchedExeChecksum) {
    return true;
  }
  host::ShowMessage(patch_texts::kAlreadyPatched);
  return false;
}

void TfmMainForm::LoadReadMeResource(const std::string& resource_name) {
  view_.LoadRichText(ReadWholeResource(resource_name));
}

void TfmMainForm::LoadReadMe() { LoadReadMeResource(kResourceReadMe); }

TDataBigFile& TfmMainForm::OpenPatchArchive(const std::string& file_name) {
  if (const auto open = archives_.find(file_name); open != archives_.end()) return *open->second;
  const auto view = archive_views_.find(file_name);
  if (view == archive_views_.end()) {
    throw ECallerError(file_name + " : archive absente de cette ex\xE9"
                                   "cution.");
  }
  return *archives_.emplace(file_name, new TDataBigFile(file_name, view->second)).first->second;
}

std::vector<TPatchFile> TfmMainForm::PatchFiles() const {
  return {{kTempArchive, kGameExe}, {kTempArchive, kDataFile1}};
}

void TfmMainForm::ApplyPatch() {
  TDataBigFile& archive = OpenPatchArchive(kTempArchive);
  PatchFile(archive, kGameExe);
  PatchFile(archive, kDataFile1);
}

const TSuperFileInfo& EntryOf(TDataBigFile& archive, const std::string& file_name) {
  const TSuperFileInfo* entry = archive.LookupFileInfo(file_name);
  if (entry == nullptr) {
    throw ECorruptData("Le fichier \"" + file_name + "\" est absent de l'archive \"" + archive.FileName() +
                       "\".");
  }
  return *entry;
}

bool TfmMainForm::IsUpToDate(TDataBigFile& archive, const std::string& file_name, const std::string& target) {
  return GetFileSizeByName(target) == EntryOf(archive, file_name).SizeNonCompressed();
}

void TfmMainForm::PatchFile(TDataBigFile& archive, const std::string& file_name) {
  const std::string target = InstallDirPath() + file_name;
  if (host::FileExists(target) && IsUpToDate(archive, file_name, target)) return;
  if (const int problem = host::ReplacementProblem(target); problem != 0) {
    CoreDebugLine("PatchFile : " + target + " : " + host::ErrorText(problem));
    host::ShowMessage(patch_texts::UpdateFailed(target));
    throw EAbort();
  }
  update_->Replace(file_name, ArchiveEntrySource(archive, EntryOf(archive, file_name)),
                   ChooseBackup(file_name));
}

std::string TfmMainForm::ChooseBackup(const std::string& file_name) {
  for (int n = 1;; ++n) {
    const std::string folder = kBackupFolder + (n == 1 ? std::string() : std::to_string(n));
    if (BackupFile(InstallDirPath() + file_name, InstallDirPath() + folder)) return folder + "\\" + file_name;
  }
}

bool TfmMainForm::BackupFile(const std::string& source_path, const std::string& backup_folder) {
  if (!host::FileExists(source_path)) return true;
  const std::string backup_path = backup_folder + "\\" + FileNamePart(source_path);
  return !host::FileExists(backup_path) || GetFileSizeByName(backup_path) == GetFileSizeByName(source_path);
}

void TfmMainForm::CommitPatch() {
  // Every file up to date: nothing to change, the last manifest stays.
  if (update_->Plan().empty()) return;
  // The manifest of this patch, with the steps before it: what --restore
  // needs to undo them. Its size does not depend on the checksums.
  const auto manifest = [update = update_.get()] {
    std::vector<TManifestRecord> records;
    for (const TJournalStep& step : update->records()) {
      if (step.target == kManifest) continue;
      records.push_back(
          {step.target, step.existed ? step.keep : std::string(), step.old_content, step.new_content});
    }
    return EncodeManifest(records);
  };
  update_->Replace(kManifest, BytesSource(manifest().size(), manifest), "");
  if (dry_run_) {
    ShowPlan(*update_);
    return;
  }
  RunUpdate(*update_);
}

void TfmMainForm::RunUpdate(TFileUpdate& update) {
  try {
    update.Run(progress_);
  } catch (const ENotEnoughSpace& error) {
    host::ShowMessage(error.what());
    throw EAbort();
  } catch (const EBackupFailed& error) {
    CoreDebugLine(error.what());
    host::ShowMessage(patch_texts::CopyFailed(error.file_name(), error.folder()));
    // Replacing a file that could not be backed up would lose it.
    throw EAbort();
  }
}

void TfmMainForm::ShowPlan(TFileUpdate& update) {
  for (const TPlannedStep& step : update.Plan()) {
    const std::string sizes = step.existed
                                  ? std::to_string(step.old_size) + " -> " + std::to_string(step.new_size)
                                  : std::to_string(step.new_size);
    if (!step.backup.empty()) host::ShowMessage("Sauvegarde : " + step.target + " -> " + step.backup);
    if (step.removes) {
      host::ShowMessage("Suppression : " + step.target);
    } else {
      host::ShowMessage((step.existed ? "Remplacement : " : "Ajout : ") + step.target + " (" + sizes +
                        " octets)");
    }
  }
  uint64_t available = UINT64_MAX;
  for (const TSpaceNeed& need : update.SpaceNeeds()) available = std::min(available, need.available);
  // Espace nécessaire : … (libre : …)
  host::ShowMessage("Espace n\xE9"
                    "cessaire : " +
                    std::to_string((update.SpaceNeeded() + (1 << 20) - 1) >> 20) +
                    " Mo (libre : " + std::to_string(available >> 20) + " Mo)");
}

// ---- The network window ----------------------------------------------------

std::string TfmMainForm_Patch1FRReseau::Caption() const { return patch_texts::kCaptionReseau; }

bool TfmMainForm_Patch1FRReseau::CanPatch() {
  const std::string folder = InstallDirPath();
  if (!host::FileExists(folder + kDataFile1)) return true;
  if (host::FileExists(folder + kDataFile2)) {
    host::ShowMessage(patch_texts::kAlreadyPatched);
    return false;
  }
  return true;
}

void TfmMainForm_Patch1FRReseau::LoadReadMe() { LoadReadMeResource(kResourceReadMeMulti); }

void TfmMainForm_Patch1FRReseau::ExtractPatchArchives() {
  TfmMainForm::ExtractPatchArchives();
  ExtractResourceToExeFolder(kTempArchiveMulti, kResourceArchiveMulti);
  if (!HasPatchArchive(kTempArchiveMulti)) {
    host::ShowMessage(patch_texts::ArchiveMissing(kTempArchiveMulti));
  }
}

void TfmMainForm_Patch1FRReseau::ApplyPatch() {
  TfmMainForm::ApplyPatch();
  PatchFile(OpenPatchArchive(kTempArchiveMulti), kDataFile2);
}

std::vector<TPatchFile> TfmMainForm_Patch1FRReseau::PatchFiles() const {
  std::vector<TPatchFile> files = TfmMainForm::PatchFiles();
  files.push_back({kTempArchiveMulti, kDataFile2});
  return files;
}

}  // namespace xan
