// The directory manager: the one entry point for any file of the game's
// data, wherever it lies (an archive, the data root on disk, the memory
// cache). It owns the data root, the tree of well-known folders and two
// file tables it adds to the multi-archive manager, the RAM cache first and
// the data root on disk after it; reads, existence tests, ages and folder
// tests go to the multi-archive manager.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory_stream.h"
#include "vfs/dm_path.h"

namespace xan {

class TDataFatComponent_RamDisk;
class TDataFatComponent_RealDisk;

class TSuperDirectoryManager : public TDMPath {
  XAN_CLASS(TSuperDirectoryManager, TDMPath)

 public:
  explicit TSuperDirectoryManager(TDMPath* parent = nullptr, std::string_view name = {});
  virtual bool FolderExists(std::string_view folder);
};

class TDirectoryManager : public TSuperDirectoryManager {
  XAN_CLASS(TDirectoryManager, TSuperDirectoryManager)

 public:
  // The data root used when the program folder is not: the program's
  // drive, then this folder (the maker's installed data).
  static constexpr const char* kDefaultDataFolder = "\\Program Files\\Xan Games\\Data\\";
  // RAM table capacity, in the cache's unit (kilobytes).
  static constexpr int32_t kRamCacheLimitKB = 0x8000;

  // The data root is the program folder when `program_folder_root` is set,
  // else the default data folder on the program's drive.
  explicit TDirectoryManager(bool program_folder_root = true);
  // A manager over any data root (tools, tests).
  static TDirectoryManager* CreateWithRoot(std::string_view root);
  // The process-wide manager: the latest one built and not given up.
  static TDirectoryManager* Instance();
  // The default root for this program: drive + kDefaultDataFolder.
  static std::string DefaultDataRoot();

  TXanMemoryStreamPtr OpenFile(std::string_view name);
  bool HasFile(std::string_view name);
  int32_t GetFileAge(std::string_view name);
  bool FolderExists(std::string_view folder) override;

  const std::string& DataRoot() const { return root_; }
  TDirectoryManagerData* Folders() const { return folders_; }
  TDataFatComponent_RamDisk* RamTable() const { return ram_table_; }
  TDataFatComponent_RealDisk* DiskTable() const { return disk_table_; }
  // Whether files read through the multi-archive manager are copied into
  // the RAM table (with the -UseRamDisk switch).
  bool UsesRamCache() const { return uses_ram_cache_; }
  void SetUsesRamCache(bool on) { uses_ram_cache_ = on; }
  // A switch start-up turns off; nothing in this system reads it.
  bool StartUpSwitch() const { return start_up_switch_; }
  void SetStartUpSwitch(bool on) { start_up_switch_ = on; }

  // Takes its tables out of the multi-archive manager and stops being the
  // process-wide manager: the one built before it, if still alive, serves
  // again.
  void DestroyContent() override;

 private:
  struct TRootTag {};
  TDirectoryManager(std::string_view root, TRootTag);

  std::string root_;
  TDirectoryManagerData* folders_ = nullptr;
  TDataFatComponent_RamDisk* ram_table_ = nullptr;
  bool uses_ram_cache_ = false;
  TDataFatComponent_RealDisk* disk_table_ = nullptr;
  bool start_up_switch_ = true;
};

// The file's folder relative to `root`, then its file name: the names the
// disk table lists. Folders are compared without regard to letter case;
// climbing out of the root gives "..\" steps; a file on another drive keeps
// its full name.
std::string MakeRelativeName(std::string_view full_name, std::string_view root);

}  // namespace xan
