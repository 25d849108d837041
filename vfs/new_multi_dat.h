// The multi-archive manager: an ordered list of file tables (archives,
// folders on disk, the memory cache) searched as one, where each file is
// served by the table holding its newest copy. Ties go to the table added
// last, so a later archive supersedes an earlier one, and a later archive's
// empty entry (no position, no size, no checksum) deletes the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_stream.h"
#include "core/singleton.h"

namespace xan {

class TNewList;
class TSuperDataFatComponent;
class TSuperFileInfo;

// Told of every file read through the manager; it keeps nothing in this system.
class TSuperTarvoliansRessourcePreCharger : public TSuperXanObjectSingleton {
  XAN_CLASS(TSuperTarvoliansRessourcePreCharger, TSuperXanObjectSingleton)
  XAN_SINGLETON(TSuperTarvoliansRessourcePreCharger)

 public:
  virtual void FileRead(std::string_view /*name*/, int64_t /*size*/, TSuperDataFatComponent* /*table*/) {}
};

class TNewMultiDat : public TSuperXanObjectSingleton {
  XAN_CLASS(TNewMultiDat, TSuperXanObjectSingleton)
  XAN_SINGLETON(TNewMultiDat)

 public:
  // Also creates the resource pre-loader. The "-UseRamDisk" switch is read
  // from the program's command line here.
  TNewMultiDat();

  // Appends the table (not owned; it must outlive its place in the list).
  void AddTable(TSuperDataFatComponent* table);
  // Takes the table out of the list; false when it was not there.
  bool RemoveTable(TSuperDataFatComponent* table);
  int TableCount() const;
  TSuperDataFatComponent* Table(int index) const;

  // The table and entry holding the newest copy (entry null for tables
  // without records). False when no table has the file or the newest copy
  // is a deletion marker; both outputs are then null.
  bool FindNewest(std::string_view name, TSuperDataFatComponent*& table, TSuperFileInfo*& entry);
  bool HasFile(std::string_view name);
  // HasFile, then by extension: a QVL file's other name (from the QVL file
  // loader), a WAV file's generated ogg variants zzGen_0 and zzGen_1.
  bool FileExistsByKind(std::string_view name);
  bool IsInArchive(std::string_view name);
  // The winning table's age for the file (packed DOS date-time), or -1.
  int32_t GetFileAge(std::string_view name);
  // True as soon as one table, in list order, has the folder.
  bool FolderExists(std::string_view folder);
  // A new stream with the newest copy's bytes, owned by the caller; `table`
  // receives the table that served it. EPlatformError naming the file when
  // no table has it.
  TXanMemoryStreamPtr OpenFile(std::string_view name, TSuperDataFatComponent** table = nullptr);

  // One table's copy of a file, for tools that show why a table wins.
  struct TCandidate {
    TSuperDataFatComponent* table;
    TSuperFileInfo* entry;  // null for tables without records
    uint32_t age;
  };
  // Every table holding the file, in list order.
  std::vector<TCandidate> Candidates(std::string_view name);
  // Whether a copy of age `age` met after the current candidate replaces it.
  static bool Supersedes(uint32_t age, uint32_t candidate_age) { return age >= candidate_age; }

  // Archives only: the disk table then reports nothing.
  bool ArchivesOnly() const { return archives_only_; }
  void SetArchivesOnly(bool on) { archives_only_ = on; }
  // Whether files read are copied into the directory manager's RAM cache
  // (when that manager asks for it too).
  bool UseRamDisk() const { return use_ram_disk_; }
  void SetUseRamDisk(bool on) { use_ram_disk_ = on; }

  void DestroyContent() override;

 private:
  // The table's age for a copy it holds.
  static uint32_t AgeOf(TSuperDataFatComponent* table, std::string_view name, const TSuperFileInfo* entry);

  TNewList* tables_;  // not owned
  bool archives_only_ = false;
  bool use_ram_disk_ = false;
};

// Where FileExistsByKind asks for a QVL file's other name (empty: none).
// The QVL file loader, above this layer, installs its answer here.
using TQVLAlternativeNameSource = std::string (*)(std::string_view name);
void SetQVLAlternativeNameSource(TQVLAlternativeNameSource source);

// Called after every file the manager serves (null: nobody listens).
using TFileReadNotification = void (*)(std::string_view name, const TXanMemoryStream& stream,
                                       TSuperDataFatComponent* table);
void SetFileReadNotification(TFileReadNotification notification);

// The manager, created on first need.
TNewMultiDat& MultiDat();

}  // namespace xan
