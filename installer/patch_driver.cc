// The patch driver's steps and texts.
//
// Deliberate differences from the old installer, all on the side of the
// player's files: a file's new content is extracted and verified before
// anything of the installation is touched (a corrupt archive stops the
// patch before a file is deleted); a backup that cannot be made stops the
// patch after its message instead of replacing the file unprotected; the
// new content is written beside the target first and renamed over it, so a
// failed write never leaves a truncated game file.
#include "installer/patch_driver.h"

#include <cerrno>
#include <vector>

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "codecs/caesar_code.h"
#include "core/file_utils.h"
#include "installer/framework_startup.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_resources.h"
#include "platform/host_ui.h"

namespace xan {
namespace {

bool g_framework_started = false;

// Drops the prepared contents on every way out of a patch.
class TPreparedScope {
 public:
  explicit TPreparedScope(std::map<std::string, TXanMemoryStreamPtr>& prepared) : prepared_(prepared) {}
  ~TPreparedScope() { prepared_.clear(); }
  TPreparedScope(const TPreparedScope&) = delete;
  TPreparedScope& operator=(const TPreparedScope&) = delete;

 private:
  std::map<std::string, TXanMemoryStreamPtr>& prepared_;
};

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

}  // namespace patch_texts

using namespace patch_names;

TfmMainForm::TfmMainForm(IPatchWindowView& view) : view_(view) {}

TfmMainForm::~TfmMainForm() = default;

std::string TfmMainForm::Caption() const { return patch_texts::kCaptionSolo; }

bool TfmMainForm::FrameworkStarted() { return g_framework_started; }

void TfmMainForm::FormCreate() {
  if (g_framework_started) return;
  StartFramework();
  // Archives rewritten from now on take these two encryption codecs; an
  // archive being read names its own in its header.
  TDataBigFileConfiguration* configuration = TDataBigFileConfiguration::Instance();
  configuration->SetCryptageCodec(TCryptageCodec_CaesarCode_DemoOnly::Instance());
  configuration->SetCryptageCodec2(TNoCryptageCodec::Instance());
  g_framework_started = true;
  DeleteFileForce(ExeFolderPath() + kTempArchive);
  LoadReadMe();
}

void TfmMainForm::BtPatcherClick() {
  host::TBusyCursorScope busy;
  TPreparedScope prepared(prepared_);
  if (!CheckInstallDir()) return;
  ExtractPatchArchives();
  if (!CanPatch()) return;
  ApplyPatch();
  DeleteFileForce(ExeFolderPath() + kTempArchive);
  DeleteFileForce(ExeFolderPath() + kTempArchiveMulti);
  host::ShowMessage(patch_texts::kApplied);
}

bool TfmMainForm::CheckInstallDir() {
  const std::string folder = view_.FolderText();
  if (!host::DirectoryExists(folder)) {
    host::ShowMessage(patch_texts::FolderMissing(folder));
    return false;
  }
  if (host::FileExists(folder + "\\" + kGameExe)) return true;
  host::ShowMessage(patch_texts::ExeMissing(folder));
  return false;
}

std::string TfmMainForm::InstallDirPath() const { return view_.FolderText() + "\\"; }

void TfmMainForm::ExtractResourceToExeFolder(const std::string& file_name, const std::string& resource_name) {
  // Copied piece by piece: an 18 MB archive need not sit in memory twice.
  // The file is a scratch copy that every run writes again, so it need not
  // wait for the disk.
  host::THostResourceStream resource(resource_name);
  WriteFileForcingFolders(
      ExeFolderPath() + file_name,
      [&resource](TStream& out) {
        std::vector<char> buffer(1 << 20);
        while (const size_t got = resource.Read(buffer.data(), buffer.size())) {
          out.WriteBuffer(buffer.data(), got);
        }
      },
      TWriteDurability::kScratch);
}

void TfmMainForm::ExtractPatchArchives() {
  ExtractResourceToExeFolder(kTempArchive, kResourceArchive);
  if (!host::FileExists(ExeFolderPath() + kTempArchive)) {
    host::ShowMessage(patch_texts::ArchiveMissing(kTempArchive));
  }
}

bool TfmMainForm::CanPatch() {
  TXanMemoryStreamPtr exe = MakeMemoryStream();
  exe->LoadFromFile(view_.FolderText() + "\\" + kGameExe);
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
  return new TDataBigFile(ExeFolderPath() + file_name);
}

void TfmMainForm::ApplyPatch() {
  // The archive is given up (its file closed) before the file is deleted.
  struct TDeleteTemporary {
    ~TDeleteTemporary() { DeleteFileForce(ExeFolderPath() + kTempArchive); }
  } delete_temporary;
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
  prepared_[file_name] = archive.CopyToMemoryStream(file_name);
}

void TfmMainForm::PatchFile(TDataBigFile& archive, const std::string& file_name) {
  const std::string target = InstallDirPath() + file_name;
  const bool exists = host::FileExists(target);
  if (exists && IsUpToDate(archive, file_name, target)) {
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

  // The new content lands beside the target first; the old file goes only
  // once it is there.
  const std::string fresh = target + ".~new";
  content->SaveToFileForcingFolders(fresh);
  if (exists && !host::DeleteFile(target)) {
    DeleteFileForce(fresh);
    host::ShowMessage(patch_texts::UpdateFailed(InstallDirPath() + file_name));
    throw EAbort();
  }
  if (!host::MoveFileReplacing(fresh, target)) {
    throw EPlatformError("Impossible de cr\xE9"
                         "er le fichier",
                         target, errno);
  }
}

bool TfmMainForm::BackupFile(const std::string& source_path, const std::string& backup_folder) {
  if (!host::CreateDirectories(backup_folder)) {
    // Reported by the copy below, which cannot succeed either.
  }
  const std::string backup_path = backup_folder + "\\" + FileNamePart(source_path);
  if (!host::FileExists(source_path)) return true;
  if (host::FileExists(backup_path) && GetFileSizeByName(backup_path) != GetFileSizeByName(source_path)) {
    return false;
  }
  if (host::CopyFile(source_path, backup_path, false)) return true;
  host::ShowMessage(patch_texts::CopyFailed(FileNamePart(source_path), backup_folder));
  // Replacing a file that could not be backed up would lose it.
  throw EAbort();
}

// ---- The network window ----------------------------------------------------

std::string TfmMainForm_Patch1FRReseau::Caption() const { return patch_texts::kCaptionReseau; }

bool TfmMainForm_Patch1FRReseau::CanPatch() {
  const std::string folder = view_.FolderText() + "\\";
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
  if (!host::FileExists(ExeFolderPath() + kTempArchiveMulti)) {
    host::ShowMessage(patch_texts::ArchiveMissing(kTempArchiveMulti));
  }
}

void TfmMainForm_Patch1FRReseau::ApplyPatch() {
  // The network archive is opened and its file verified before the base
  // step touches anything; the file itself is deleted by the button handler.
  TObjectPtr<TDataBigFile> multi(OpenPatchArchive(kTempArchiveMulti));
  PrepareFile(*multi, kDataFile2);
  TfmMainForm::ApplyPatch();
  PatchFile(*multi, kDataFile2);
}

}  // namespace xan
