// The directory manager and the relative names of the disk table.
#include "vfs/directory_manager.h"

#include "core/file_utils.h"
#include "core/memory_stream_cache.h"
#include "diagnostics/warning_channel.h"
#include "platform/text_encoding.h"
#include "vfs/cf_flags.h"
#include "vfs/data_fat_component_ram_disk.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/live_instances.h"
#include "vfs/new_multi_dat.h"

namespace xan {
namespace {

TXanMemoryStreamPtr OpenForCache(std::string_view file_name) {
  TDirectoryManager* manager = TDirectoryManager::Instance();
  // With no manager alive, files for the cache are opened through the multi-archive manager
  // directly; the manager's own OpenFile does the same.
  if (manager == nullptr) return MultiDat().OpenFile(file_name);
  return manager->OpenFile(file_name);
}

}  // namespace

XAN_IMPLEMENT_CLASS(TSuperDirectoryManager)
XAN_IMPLEMENT_CLASS(TDirectoryManager)

TSuperDirectoryManager::TSuperDirectoryManager(TDMPath* parent, std::string_view name)
    : TDMPath(parent, name) {}

// The base class knows no folders.
bool TSuperDirectoryManager::FolderExists(std::string_view) { return false; }

std::string TDirectoryManager::DefaultDataRoot() { return DrivePart(ExeFolderPath()) + kDefaultDataFolder; }

TDirectoryManager::TDirectoryManager(bool program_folder_root)
    : TDirectoryManager(program_folder_root ? ExeFolderPath() : DefaultDataRoot(), TRootTag{}) {}

TDirectoryManager* TDirectoryManager::CreateWithRoot(std::string_view root) {
  return new TDirectoryManager(root, TRootTag{});
}

TDirectoryManager::TDirectoryManager(std::string_view root, TRootTag)
    : TSuperDirectoryManager(nullptr, root) {
  // Joined first, so Instance returns this manager from here on.
  LiveInstancesOf<TDirectoryManager>().Join(this);
  // The flag object exists before any loader reads it.
  EnsureSingleton<TCFFlags>();
  folders_ = new TDirectoryManagerData(root);
  root_ = std::string(root);
  EnsureSingleton<TXanWarningChannel>();
  TNewMultiDat& multi_dat = MultiDat();
  // The RAM table is added before the disk table; the two tables are given the same root.
  ram_table_ = new TDataFatComponent_RamDisk(root_, kRamCacheLimitKB);
  multi_dat.AddTable(ram_table_);
  disk_table_ = new TDataFatComponent_RealDisk(root_);
  multi_dat.AddTable(disk_table_);
  // Set last, once both tables are in place, so the cache's opener finds them.
  SetCacheFileOpener(&OpenForCache);
}

TDirectoryManager* TDirectoryManager::Instance() { return LiveInstancesOf<TDirectoryManager>().Latest(); }

TXanMemoryStreamPtr TDirectoryManager::OpenFile(std::string_view name) { return MultiDat().OpenFile(name); }
bool TDirectoryManager::HasFile(std::string_view name) { return MultiDat().HasFile(name); }
int32_t TDirectoryManager::GetFileAge(std::string_view name) { return MultiDat().GetFileAge(name); }
bool TDirectoryManager::FolderExists(std::string_view folder) { return MultiDat().FolderExists(folder); }

void TDirectoryManager::DestroyContent() {
  // Leaves the live list first, so Instance falls back to the manager built before it while this
  // one is torn down.
  LiveInstancesOf<TDirectoryManager>().Leave(this);
  // Each table is taken out of the multi-archive manager before it is freed, so that manager holds
  // no freed table; nothing is removed when no multi-archive manager exists.
  if (TNewMultiDat* multi_dat = TNewMultiDat::Instance()) {
    multi_dat->RemoveTable(ram_table_);
    multi_dat->RemoveTable(disk_table_);
  }
  ::xan::FreeObject(disk_table_);
  disk_table_ = nullptr;
  ::xan::FreeObject(ram_table_);
  ram_table_ = nullptr;
  ::xan::FreeObject(folders_);
  folders_ = nullptr;
  inherited::DestroyContent();
}

std::string MakeRelativeName(std::string_view full_name, std::string_view root) {
  const TSplitPath base = SplitFolderIntoFoldersVector(root);
  const TSplitPath target = SplitPathIntoFoldersVector(full_name);
  // Either separator spells a root, and doubled separators name no folder.
  const auto drive = [](std::string text) {
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  };
  const auto folders = [](const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
      if (!name.empty()) kept.push_back(name);
    }
    return kept;
  };
  // Different drives give the full name back unchanged.
  if (!SameTextCaseless(drive(base.drive), drive(target.drive))) return std::string(full_name);
  const std::vector<std::string> base_folders = folders(base.folders);
  const std::vector<std::string> target_folders = folders(target.folders);
  // Counts the leading folders both share: root "C:\Game\Data\" and "C:\Game\Maps\a.txt" share one
  // ("Game").
  size_t common = 0;
  while (common < base_folders.size() && common < target_folders.size() &&
         SameTextCaseless(base_folders[common], target_folders[common])) {
    ++common;
  }
  std::string relative;
  // One "..\" per root folder past the shared ones, then the target's remaining folders: the
  // example gives "..\Maps\a.txt".
  for (size_t i = common; i < base_folders.size(); ++i) relative += "..\\";
  for (size_t i = common; i < target_folders.size(); ++i) relative += target_folders[i] + "\\";
  return relative + target.file_name;
}

}  // namespace xan
