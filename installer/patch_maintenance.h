// What players and support staff do with a patched game besides patching
// it: undo the last patch from its manifest, check every file the patch
// writes against the archives the installer carries, and rewrite those
// that differ. Each runs like the patch button: the folder locked for the
// whole run, an interrupted update finished or undone first, every change
// made as one update (file_update.h). Messages go through the host's
// message box (standard output when headless).
#pragma once

#include <string>

#include "installer/patch_driver.h"

namespace xan {

class TPatchMaintenance {
 public:
  explicit TPatchMaintenance(TfmMainForm& form) : form_(form) {}

  // Puts back every file the last patch replaced, from its backup, and
  // removes the files it added, then checks the result. False after a
  // refusal: no patch of this program found, a file changed since the
  // patch, or a backup missing or changed. In a dry run, shows what it
  // would do.
  bool Restore();
  // Lists the files the patch writes that differ from the archives (size
  // and checksum) or are missing; true when all match.
  bool Verify();
  // Rewrites the files Verify lists, backing each up as the patch does.
  // True when every file matches afterwards (or already did). In a dry
  // run, shows what it would do.
  bool Repair();

 private:
  // Locks the folder, recovers an interrupted update and checks that the
  // folder exists; false after a message.
  bool Begin();
  // The files of the patch that do not match their archive, after a line
  // for each (when `report`).
  std::vector<TPatchFile> FilesToRepair(bool report);

  TfmMainForm& form_;
};

namespace maintenance_texts {
// Aucun patch appliqué par ce programme n'a été trouvé dans "…" : rien à annuler.
std::string NothingToRestore(const std::string& folder);
// Le fichier "…" a changé depuis le patch : le patch ne peut pas être annulé.
std::string ChangedSincePatch(const std::string& file_name);
// La sauvegarde "…" manque ou a changé : le patch ne peut pas être annulé.
std::string BackupChanged(const std::string& backup);
inline constexpr const char* kRestored =
    "Patch annul\xE9 : les fichiers d'origine sont remis en place.";  // Patch annulé : …
std::string Missing(const std::string& file_name);                    // "… : absent"
std::string Differs(const std::string& file_name);                    // "… : différent"
inline constexpr const char* kAllMatch = "Tous les fichiers du patch sont conformes.";
// N fichier(s) à réparer : relancez avec --repair.
std::string ToRepair(size_t count);
// Réparation terminée : N fichier(s) réécrit(s).
std::string Repaired(size_t count);
}  // namespace maintenance_texts

}  // namespace xan
