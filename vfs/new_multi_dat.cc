// The multi-archive manager.
#include "vfs/new_multi_dat.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "archive/data_fat_component.h"
#include "core/file_utils.h"
#include "core/new_list.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"
#include "vfs/data_fat_component_ram_disk.h"
#include "vfs/directory_manager.h"

namespace xan {
namespace {

// Both hooks start null and are only called after a null test, so the manager works before any
// upper layer installs them.
TQVLAlternativeNameSource g_qvl_alternative_name = nullptr;
TFileReadNotification g_file_read_notification = nullptr;

// Whether the program was started with the switch, written with "-" or
// "/" in front, letter case ignored.
bool ProgramCommandLineHasSwitch(std::string_view name) {
  // The host keeps the program's arguments here, NUL after each.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The whole file is read at once; an unreadable or empty file gives an empty string and so no
  // switch.
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool program_name = true;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const std::string_view argument(all.data() + start, end - start);
    start = end + 1;
    // std::exchange hands back true only on the first pass, so the program's own name is never
    // taken for a switch.
    if (std::exchange(program_name, false)) continue;
    // The size test keeps a lone "-" or "/" from being compared as an empty name. Example:
    // "/useramdisk" matches "UseRamDisk", while "UseRamDisk" without a sign does not.
    if (argument.size() > 1 && (argument[0] == '-' || argument[0] == '/') &&
        CompareAsciiCaseless(argument.substr(1), name) == 0) {
      return true;
    }
  }
  return false;
}

// The generated ogg file that may stand for a WAV name: folder +
// "zzGen_<n>\" + base name + "Lod<n>.ogg".
std::string GeneratedOggName(std::string_view wav_name, int n) {
  // A separator is added only when the folder part lacks one; a bare name keeps an empty folder
  // and the result starts at "zzGen_".
  std::string folder = FolderPart(wav_name);
  if (!folder.empty() && !IsPathSeparator(folder.back())) folder += "\\";
  std::string base = FileNamePart(wav_name);
  // Cuts the extension off the base name. Example: "Sons\Pluie.wav" with n = 1 gives
  // "Sons\zzGen_1\PluieLod1.ogg".
  base.resize(base.size() - ExtensionPart(base).size());
  const std::string number = std::to_string(n);
  return folder + "zzGen_" + number + "\\" + base + "Lod" + number + ".ogg";
}

}  // namespace

XAN_IMPLEMENT_CLASS(TSuperTarvoliansRessourcePreCharger)
XAN_IMPLEMENT_CLASS(TNewMultiDat)

void SetQVLAlternativeNameSource(TQVLAlternativeNameSource source) { g_qvl_alternative_name = source; }
void SetFileReadNotification(TFileReadNotification notification) { g_file_read_notification = notification; }

TNewMultiDat& MultiDat() { return *EnsureSingleton<TNewMultiDat>(); }

TNewMultiDat::TNewMultiDat()
    : tables_(new TNewList()), use_ram_disk_(ProgramCommandLineHasSwitch("UseRamDisk")) {
  // Creating the pre-loader along with the manager means it already exists when OpenFile reports
  // the first read.
  EnsureSingleton<TSuperTarvoliansRessourcePreCharger>();
}

void TNewMultiDat::AddTable(TSuperDataFatComponent* table) { tables_->Add(table); }

bool TNewMultiDat::RemoveTable(TSuperDataFatComponent* table) { return tables_->RemoveItem(table) >= 0; }

int TNewMultiDat::TableCount() const { return tables_->Count(); }

TSuperDataFatComponent* TNewMultiDat::Table(int index) const {
  return tables_->Get<TSuperDataFatComponent>(index);
}

uint32_t TNewMultiDat::AgeOf(TSuperDataFatComponent* table, std::string_view name,
                             const TSuperFileInfo* entry) {
  // Packed DOS date-times order as unsigned numbers (the year is on top).
  if (entry != nullptr) return static_cast<uint32_t>(entry->XanFichierAge());
  // A table without a record for the file is asked for the age by name.
  return static_cast<uint32_t>(table->GetEntryFileAge(name, nullptr));
}

std::vector<TNewMultiDat::TCandidate> TNewMultiDat::Candidates(std::string_view name) {
  std::vector<TCandidate> found;
  for (int i = 0; i < tables_->Count(); ++i) {
    TSuperDataFatComponent* table = Table(i);
    TSuperFileInfo* entry = nullptr;
    // Unlike FindNewest, deletion markers are kept here, so a tool sees every copy, the deleting
    // one included.
    if (table->FindEntry(name, entry)) found.push_back({table, entry, AgeOf(table, name, entry)});
  }
  return found;
}

bool TNewMultiDat::FindNewest(std::string_view name, TSuperDataFatComponent*& table, TSuperFileInfo*& entry) {
  table = nullptr;
  entry = nullptr;
  TSuperDataFatComponent* best_table = nullptr;
  TSuperFileInfo* best_entry = nullptr;
  uint32_t best_age = 0;
  // No vector here: this runs for every file the game touches.
  for (int i = 0; i < tables_->Count(); ++i) {
    TSuperDataFatComponent* candidate = Table(i);
    TSuperFileInfo* candidate_entry = nullptr;
    if (!candidate->FindEntry(name, candidate_entry)) continue;
    const uint32_t age = AgeOf(candidate, name, candidate_entry);
    // Supersedes is >=, so equal ages go to the later table. Example: ages 100, 100, 90 in tables
    // 0, 1, 2 pick table 1.
    if (best_table == nullptr || Supersedes(age, best_age)) {
      best_table = candidate;
      best_entry = candidate_entry;
      best_age = age;
    }
  }
  if (best_table == nullptr) return false;
  // Only the winner is tested: an older copy behind a newer marker is hidden, while a marker older
  // than another table's copy changes nothing.
  if (best_entry != nullptr && best_entry->IsDeletionMarker()) return false;
  // Outputs are written only on success, so on false they stay the nulls set at the start.
  table = best_table;
  entry = best_entry;
  return true;
}

bool TNewMultiDat::HasFile(std::string_view name) {
  TSuperDataFatComponent* table = nullptr;
  TSuperFileInfo* entry = nullptr;
  return FindNewest(name, table, entry);
}

bool TNewMultiDat::FileExistsByKind(std::string_view name) {
  if (HasFile(name)) return true;
  const std::string extension = UpperAscii(ExtensionPart(name));
  // Other names are tried only when the plain name is missing; the extension is upper-cased so
  // ".qvl" matches too.
  if (extension == ".QVL" || extension == ".QVLNOZZGEN") {
    if (g_qvl_alternative_name == nullptr) return false;
    const std::string alternative = g_qvl_alternative_name(name);
    // An empty alternative counts as no file rather than being looked up.
    return !alternative.empty() && HasFile(alternative);
  }
  // zzGen_0 is tried before zzGen_1; either one is enough.
  if (extension == ".WAV") return HasFile(GeneratedOggName(name, 0)) || HasFile(GeneratedOggName(name, 1));
  return false;
}

bool TNewMultiDat::IsInArchive(std::string_view name) {
  TSuperDataFatComponent* table = nullptr;
  TSuperFileInfo* entry = nullptr;
  // Only the winning table counts: a name whose newest copy sits on disk reports false even if an
  // older archive holds it.
  return FindNewest(name, table, entry) && table->IsArchive();
}

int32_t TNewMultiDat::GetFileAge(std::string_view name) {
  TSuperDataFatComponent* table = nullptr;
  TSuperFileInfo* entry = nullptr;
  // -1 both when no table has the file and when its newest copy is a deletion marker.
  if (!FindNewest(name, table, entry)) return -1;
  return table->GetEntryFileAge(name, entry);
}

bool TNewMultiDat::FolderExists(std::string_view folder) {
  for (int i = 0; i < tables_->Count(); ++i) {
    // Folders follow no newest-copy rule: deletion markers are not consulted.
    if (Table(i)->FolderExists(folder)) return true;
  }
  return false;
}

TXanMemoryStreamPtr TNewMultiDat::OpenFile(std::string_view name, TSuperDataFatComponent** table_out) {
  TSuperDataFatComponent* table = nullptr;
  TSuperFileInfo* entry = nullptr;
  if (!FindNewest(name, table, entry)) {
    // Le fichier "..." n'est dans aucune archive ni aucun dossier de données.
    throw EPlatformError("Le fichier \"" + std::string(name) +
                         "\" n'est dans aucune archive ni aucun dossier de donn\xE9"
                         "es.");
  }
  TXanMemoryStreamPtr stream = table->ExtractToMemoryStream(name, entry);
  // A null stream from the table becomes ECallerError rather than being handed to the caller.
  if (stream == nullptr) {
    throw ECallerError("La table de fichiers n'a rien rendu pour \"" + std::string(name) + "\".");
  }
  // The pre-loader, then the RAM cache, then the hook are told only after a successful extraction,
  // so a failed open notifies nobody.
  EnsureSingleton<TSuperTarvoliansRessourcePreCharger>()->FileRead(name, static_cast<int64_t>(stream->Size()),
                                                                   table);
  TDirectoryManager* manager = TDirectoryManager::Instance();
  // Caching needs both this manager's switch and the directory manager's; a file served by the RAM
  // table itself is not copied back into it.
  if (use_ram_disk_ && manager != nullptr && manager->UsesRamCache() && table != manager->RamTable()) {
    manager->RamTable()->Cache().AddToCache(name, *stream);
  }
  if (g_file_read_notification != nullptr) g_file_read_notification(name, *stream, table);
  // The out parameter is written last, only once every step succeeded.
  if (table_out != nullptr) *table_out = table;
  return stream;
}

void TNewMultiDat::DestroyContent() {
  // The tables belong to their archives and to the directory manager.
  tables_->Clear();
  ::xan::FreeObject(tables_);
  tables_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan
