// The patch driver's steps and texts.
//
// On the side of the player's files: a run locks the installation folder,
// so two runs never write the same game files; every file is checked and
// its new content extracted and verified before anything of the
// installation is touched (a corrupt archive or a file that cannot be
// replaced stops the patch before any change); a backup that cannot be made
// stops the patch after its message instead of replacing the file
// unprotected; each new file replaces the old one in one step, durably, so
// a failed write never leaves a truncated or missing game file. The
// temporary archives live in a private folder of the run.
#include "installer/patch_driver.h"

#include <cerrno>
#include <vector>

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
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

// One press of the button: the folder text read once, and on every way out
// the prepared contents, the temporary archives and the folder's lock given
// up (in that order: the archives are closed by then).
class TPatchRun {
 public:
  explicit TPatchRun(TfmMainForm& form) : form_(form) { form_.folder_text_ = form_.view_.FolderText(); }
  ~TPatchRun() {
    form_.prepared_.clear();
    form_.scratch_.reset();
    form_.install_lock_.Release();
    form_.replaced_.clear();
    form_.folder_text_.reset();
  }
  TPatchRun(const TPatchRun&) = delete;
  TPatchRun& operator=(const TPatchRun&) = delete;

 private:
  TfmMainForm& form_;
};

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

std::string PatchIncomplete(const std::string& path, const std::string& reason,
                            const std::vector<std::string>& replaced) {
  // Erreur grave, impossible de mettre à jour "…" : … Le patch est incomplet
  std::string text = "Erreur grave, impossible de mettre \xE0 jour \"" + path + "\" : " + reason +
                     ". Le patch est incomplet";
  if (replaced.empty()) return text + " : aucun fichier n'a \xE9t\xE9 remplac\xE9.";
  text += " ; d\xE9j\xE0 mis \xE0 jour :";  // ; déjà mis à jour :
  for (size_t i = 0; i < replaced.size(); ++i) text += (i == 0 ? " " : ", ") + replaced[i];
  return text + ".";
}

}  // namespace patch_texts

using namespace patch_names;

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
  if (!LockInstallDir()) return;
  if (!CheckInstallDir()) return;
  ExtractPatchArchives();
  if (!CanPatch()) return;
  ApplyPatch();
  DeleteFileForce(PatchArchivePath(kTempArchive));
  DeleteFileForce(PatchArchivePath(kTempArchiveMulti));
  host::ShowMessage(patch_texts::kApplied);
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

host::TScratchFolder& TfmMainForm::ScratchFolder() {
  if (scratch_ == nullptr) scratch_ = std::make_unique<host::TScratchFolder>(kScratchFolderPrefix);
  return *scratch_;
}

std::string TfmMainForm::PatchArchivePath(const std::string& file_name) {
  return ScratchFolder().File(file_name);
}

void TfmMainForm::ExtractResourceToExeFolder(const std::string& file_name, const std::string& resource_name) {
  // Copied piece by piece: an 18 MB archive need not sit in memory twice.
  // A scratch copy that every run writes again need not wait for the disk.
  host::THostResourceStream resource(resource_name);
  const std::string path = PatchArchivePath(file_name);
  DeleteFileForce(path);
  host::THostFile out = ScratchFolder().CreateFile(file_name);
  std::vector<char> buffer(1 << 20);
  while (const size_t got = resource.Read(buffer.data(), buffer.size())) out.Write(buffer.data(), got);
  out.Close();
}

void TfmMainForm::ExtractPatchArchives() {
  ExtractResourceToExeFolder(kTempArchive, kResourceArchive);
  if (!host::FileExists(PatchArchivePath(kTempArchive))) {
    host::ShowMessage(patch_texts::ArchiveMissing(kTempArchive));
  }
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

TDataBigFile* TfmMainForm::OpenPatchArchive(const std::string& file_name) {
  return new TDataBigFile(PatchArchivePath(file_name));
}

void TfmMainForm::ApplyPatch() {
  // The archive is given up (its file closed) before the file is deleted.
  struct TDeleteTemporary {
    std::string path;
    ~TDeleteTemporary() { DeleteFileForce(path); }
  } delete_temporary{PatchArchivePath(kTempArchive)};
  TObjectPtr<TDataBigFile> archive(OpenPatchArchive(kTempArchive));
  PrepareFile(*archive, kGameExe);
  PrepareFile(*archive, kDataFile1);
  PatchFile(*archive, kGameExe);
  PatchFile(*archive, kDataFile1);
}

bool TfmMainForm::IsUpToDate(TDataBigFile& archive, const std::string& file_name, const std::string& target) {
  TSuperFileInfo* entry = archive.LookupFileInfo(file_name);
  if (entry == nullptr) {
    throw ECorruptData("Le fichier \"" + file_name + "\" est absent de l'archive \"" + archive.FileName() +
                       "\".");
  }
  return GetFileSizeByName(target) == entry->SizeNonCompressed();
}

void TfmMainForm::PrepareFile(TDataBigFile& archive, const std::string& file_name) {
  const std::string target = InstallDirPath() + file_name;
  if (host::FileExists(target) && IsUpToDate(archive, file_name, target)) return;
  if (const int problem = host::ReplacementProblem(target); problem != 0) {
    CoreDebugLine("PatchFile : " + target + " : " + host::ErrorText(problem));
    host::ShowMessage(patch_texts::UpdateFailed(InstallDirPath() + file_name));
    throw EAbort();
  }
  prepared_[file_name] = archive.CopyToMemoryStream(file_name);
}

void TfmMainForm::PatchFile(TDataBigFile& archive, const std::string& file_name) {
  const std::string target = InstallDirPath() + file_name;
  if (host::FileExists(target) && IsUpToDate(archive, file_name, target)) {
    prepared_.erase(file_name);
    return;
  }
  TXanMemoryStreamPtr content;
  if (auto found = prepared_.find(file_name); found != prepared_.end()) {
    content = std::move(found->second);
    prepared_.erase(found);
  } else {
    content = archive.CopyToMemoryStream(file_name);
  }

  for (int n = 1;; ++n) {
    const std::string folder =
        InstallDirPath() + kBackupFolder + (n == 1 ? std::string() : std::to_string(n));
    if (BackupFile(target, folder)) break;
  }

  try {
    content->SaveToFileForcingFolders(target);
  } catch (const EPlatformError& error) {
    CoreDebugLine(error.what());
    throw EPlatformError(
        patch_texts::PatchIncomplete(target, host::ErrorText(error.error_number()), replaced_));
  }
  replaced_.push_back(file_name);
}

bool TfmMainForm::BackupFile(const std::string& source_path, const std::string& backup_folder) {
  const bool folder_made = host::CreateDirectories(backup_folder);
  const int folder_error = errno;
  const std::string backup_path = backup_folder + "\\" + FileNamePart(source_path);
  if (!host::FileExists(source_path)) return true;
  if (folder_made) {
    if (host::FileExists(backup_path) && GetFileSizeByName(backup_path) != GetFileSizeByName(source_path)) {
      return false;
    }
    if (host::CopyFile(source_path, backup_path, false)) return true;
    CoreDebugLine("BackupFile : " + backup_path + " : " + host::ErrorText(errno));
  } else {
    CoreDebugLine("BackupFile : " + backup_folder + " : " + host::ErrorText(folder_error));
  }
  host::ShowMessage(patch_texts::CopyFailed(FileNamePart(source_path), backup_folder));
  // Replacing a file that could not be backed up would lose it.
  throw EAbort();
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
  if (!host::FileExists(PatchArchivePath(kTempArchiveMulti))) {
    host::ShowMessage(patch_texts::ArchiveMissing(kTempArchiveMulti));
  }
}

void TfmMainForm_Patch1FRReseau::ApplyPatch() {
  // The network archive is opened and its file verified before the base
  // step touches anything; the file itself goes with the run's folder.
  TObjectPtr<TDataBigFile> multi(OpenPatchArchive(kTempArchiveMulti));
  PrepareFile(*multi, kDataFile2);
  TfmMainForm::ApplyPatch();
  PatchFile(*multi, kDataFile2);
}

}  // namespace xan
