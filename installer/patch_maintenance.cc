// Undoing, verifying and repairing a patch.
#include "installer/patch_maintenance.h"

#include <vector>

#include "archive/data_big_file.h"
#include "archive/entry_stream.h"
#include "core/checksum.h"
#include "platform/errors.h"
#include "platform/host_commit.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"
#include "platform/host_ui.h"

namespace xan {
namespace maintenance_texts {

std::string NothingToRestore(const std::string& folder) {
  return "Aucun patch appliqu\xE9 par ce programme n'a \xE9t\xE9 trouv\xE9 dans \"" + folder +
         "\" : rien \xE0 annuler.";
}

std::string ChangedSincePatch(const std::string& file_name) {
  return "Le fichier \"" + file_name +
         "\" a chang\xE9 depuis le patch : le patch ne peut pas \xEAtre annul\xE9.";
}

std::string BackupChanged(const std::string& backup) {
  return "La sauvegarde \"" + backup + "\" manque ou a chang\xE9 : le patch ne peut pas \xEAtre annul\xE9.";
}

std::string Missing(const std::string& file_name) { return file_name + " : absent"; }

std::string Differs(const std::string& file_name) { return file_name + " : diff\xE9rent"; }

std::string ToRepair(size_t count) {
  return std::to_string(count) + " fichier(s) \xE0 r\xE9parer : relancez avec --repair.";
}

std::string Repaired(size_t count) {
  return "R\xE9paration termin\xE9"
         "e : " +
         std::to_string(count) +
         " fichier(s) r\xE9\xE9"
         "crit(s).";
}

}  // namespace maintenance_texts

namespace {

using namespace maintenance_texts;

// Counts nothing but the checksum: an entry whose table records none.
class TChecksumOnly : public IEntrySink {
 public:
  void Write(std::span<const uint8_t>) override {}
  void Restart() override {}
};

// Builds the size and checksum the installed file should have; when the entry's table records no
// checksum, the entry is streamed through a sink that discards the bytes, and the checksum that
// StreamEntryContent returns is used.
TContentId ArchiveContent(TDataBigFile& archive, const TSuperFileInfo& entry) {
  TContentId content{static_cast<uint64_t>(entry.SizeNonCompressed()), entry.XanorCRC()};
  if (!entry.HasCRC()) {
    TChecksumOnly sink;
    content.checksum = StreamEntryContent(archive, entry, sink);
  }
  return content;
}

// A manifest naming anything but the patch's own files and their backups
// is not one of ours.
void CheckManifestNames(const std::vector<TManifestRecord>& records, const std::vector<TPatchFile>& files) {
  // Each record's name must be one of the patch's files. A non-empty backup must start with
  // kBackupFolder, and its text after the first backslash must equal the record's name; any other
  // record throws ECorruptData.
  for (const TManifestRecord& record : records) {
    bool known = false;
    for (const TPatchFile& file : files) known = known || file.file_name == record.name;
    const size_t slash = record.backup.find('\\');
    const bool backup_ok = record.backup.empty() ||
                           (slash != std::string::npos && record.backup.substr(slash + 1) == record.name &&
                            record.backup.rfind(patch_names::kBackupFolder, 0) == 0);
    if (!known || !backup_ok) throw ECorruptData("manifeste : fichier inconnu \"" + record.name + "\"");
  }
}

}  // namespace

bool TPatchMaintenance::Begin() {
  // A dry run writes nothing, so it skips the lock; a failed lock ends the run.
  if (!form_.dry_run() && !form_.LockInstallDir()) return false;
  // An interrupted update is recovered before the folder's existence is checked.
  form_.RecoverInterruptedUpdate();
  if (form_.InstallDirExists()) return true;
  host::ShowMessage(patch_texts::FolderMissing(form_.FolderText()));
  return false;
}

bool TPatchMaintenance::Restore() {
  // Kept until return, so it spans every step below, including a throw.
  TPatchRun run(form_);
  if (!Begin()) return false;
  const std::string folder = form_.InstallDirPath();
  const std::string manifest_path = folder + patch_names::kManifest;
  if (!host::FileExists(manifest_path)) {
    host::ShowMessage(NothingToRestore(form_.FolderText()));
    return false;
  }
  std::vector<TManifestRecord> records;
  try {
    records = DecodeManifest(ReadRecordsFile(manifest_path, kMaxManifestBytes));
  } catch (const ECorruptData& error) {
    throw ECorruptData("Manifeste \"" + manifest_path + "\" illisible : " + error.what());
  }
  // A manifest naming a foreign file throws here, before any file is read.
  CheckManifestNames(records, form_.PatchFiles());
  // Every check runs before any change, so a refusal leaves the folder untouched. A missing file
  // has no content and never equals the recorded one, so it counts as changed.
  for (const TManifestRecord& record : records) {
    if (ContentOf(folder + record.name) != record.new_content) {
      host::ShowMessage(ChangedSincePatch(record.name));
      return false;
    }
    // A record without a backup is a file the patch added, so there is nothing to check.
    if (!record.backup.empty() && ContentOf(folder + record.backup) != record.old_content) {
      host::ShowMessage(BackupChanged(record.backup));
      return false;
    }
  }
  // Files the patch added are removed, and replaced ones are copied back from their backups with
  // the content they must have. The empty backup name means these replacements make no new backup.
  TFileUpdate update(form_.FolderText(), TUpdateKind::kRestore);
  for (const TManifestRecord& record : records) {
    if (record.backup.empty()) {
      update.Remove(record.name);
    } else {
      update.Replace(record.name, FileCopySource(folder + record.backup, record.old_content), "");
    }
  }
  // Undone, the patch can be undone no more.
  update.Remove(patch_names::kManifest);
  // The plan is complete here, manifest removal included; a dry run shows it and returns without
  // writing.
  if (form_.dry_run()) {
    form_.ShowPlan(update);
    host::ShowMessage(patch_texts::kDryRunDone);
    return true;
  }
  form_.RunUpdate(update);
  // Checks the result: added files must be gone, and replaced ones must hold their pre-patch
  // content. A mismatch throws rather than returning false.
  for (const TManifestRecord& record : records) {
    const std::optional<TContentId> now = ContentOf(folder + record.name);
    const bool restored =
        record.backup.empty() ? !host::FileExists(folder + record.name) : now == record.old_content;
    if (!restored) {
      throw EPlatformError("Le fichier \"" + record.name +
                           "\" n'a pas le contenu d'avant le patch apr\xE8s son annulation.");
    }
  }
  host::ShowMessage(kRestored);
  return true;
}

std::vector<TPatchFile> TPatchMaintenance::FilesToRepair(bool report) {
  // The archives are extracted before any entry is opened.
  form_.ExtractPatchArchives();
  std::vector<TPatchFile> differing;
  for (const TPatchFile& file : form_.PatchFiles()) {
    TDataBigFile& archive = form_.OpenPatchArchive(file.archive);
    const TContentId expected = ArchiveContent(archive, EntryOf(archive, file.file_name));
    // No value when the file is missing; it is then reported as absent rather than different.
    const std::optional<TContentId> found = ContentOf(form_.InstallDirPath() + file.file_name);
    if (found == expected) continue;
    if (report) host::ShowMessage(found ? Differs(file.file_name) : Missing(file.file_name));
    differing.push_back(file);
  }
  return differing;
}

// The summary follows the per-file lines, and the result is true only when no file differs.
bool TPatchMaintenance::Verify() {
  TPatchRun run(form_);
  if (!Begin()) return false;
  const std::vector<TPatchFile> differing = FilesToRepair(true);
  host::ShowMessage(differing.empty() ? std::string(kAllMatch) : ToRepair(differing.size()));
  return differing.empty();
}

bool TPatchMaintenance::Repair() {
  TPatchRun run(form_);
  if (!Begin()) return false;
  const std::vector<TPatchFile> differing = FilesToRepair(true);
  if (differing.empty()) {
    host::ShowMessage(kAllMatch);
    return true;
  }
  TFileUpdate update(form_.FolderText(), TUpdateKind::kRepair);
  for (const TPatchFile& file : differing) {
    const std::string target = form_.InstallDirPath() + file.file_name;
    // Runs for every file before the update is applied, so a single unreplaceable target aborts
    // with nothing written.
    if (const int problem = host::ReplacementProblem(target); problem != 0) {
      host::ShowMessage(patch_texts::UpdateFailed(target));
      return false;
    }
    TDataBigFile& archive = form_.OpenPatchArchive(file.archive);
    // Each file is rewritten from its archive entry, with the backup name ChooseBackup gives.
    update.Replace(file.file_name, ArchiveEntrySource(archive, EntryOf(archive, file.file_name)),
                   form_.ChooseBackup(file.file_name));
  }
  if (form_.dry_run()) {
    form_.ShowPlan(update);
    host::ShowMessage(patch_texts::kDryRunDone);
    return true;
  }
  // The count is that of the files found differing before the update ran.
  form_.RunUpdate(update);
  host::ShowMessage(Repaired(differing.size()));
  return true;
}

}  // namespace xan
