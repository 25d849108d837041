// A folder on disk as a file table.
#include "vfs/data_fat_component_real_disk.h"

#include "archive/virtual_file_stream.h"
#include "core/file_utils.h"
#include "core/new_string_list.h"
#include "platform/text_encoding.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/pile_current_dir.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TDataFatComponent_RealDisk)

TDataFatComponent_RealDisk::TDataFatComponent_RealDisk(std::string_view root) : root_(root) {
  // "C:\Game" becomes "C:\Game\", and an empty root becomes "\", so Full can simply concatenate
  // root and name.
  if (root_.empty() || !IsPathSeparator(root_.back())) root_ += "\\";
}

bool TDataFatComponent_RealDisk::Hidden() {
  const TNewMultiDat* manager = TNewMultiDat::Instance();
  // With no multi-archive manager alive the disk stays visible.
  return manager != nullptr && manager->ArchivesOnly();
}

void TDataFatComponent_RealDisk::AddRelative(TNewStringList& names, const TNewStringList& found) const {
  // Each full path found is turned into the root-relative name the table lists.
  for (int i = 0; i < found.Count(); ++i) names.Add(MakeRelativeName(found.Get(i), root_));
}

void TDataFatComponent_RealDisk::ListFiles(TNewStringList& names, std::string_view path_with_mask,
                                           bool recursive) {
  if (Hidden()) return;
  TObjectPtr<TNewStringList> found(new TNewStringList());
  // The mask is joined to the root and normalized before the search; results come back as full
  // paths.
  SearchFilesByMask(NormalizePath(Full(path_with_mask)), *found, recursive);
  AddRelative(names, *found);
}

void TDataFatComponent_RealDisk::ListFilesNamed(TNewStringList& names, std::string_view folder,
                                                std::string_view file_name) {
  if (Hidden()) return;
  TObjectPtr<TNewStringList> found(new TNewStringList());
  SearchFilesNamed(Full(folder), file_name, *found);
  AddRelative(names, *found);
}

bool TDataFatComponent_RealDisk::FindEntry(std::string_view name, TSuperFileInfo*& entry) {
  entry = nullptr;
  // No entry record exists for disk files; the test goes through the current-directory stack at
  // root + name.
  return !Hidden() && PileCurrentDir().FileExistsAt(Full(name));
}

int32_t TDataFatComponent_RealDisk::GetEntryFileAge(std::string_view name, const TSuperFileInfo*) {
  // Age, size and reading do not consult Hidden: they go straight to root + name.
  return PileCurrentDir().FileAgeAt(Full(name));
}

int32_t TDataFatComponent_RealDisk::GetEntrySize(std::string_view name, const TSuperFileInfo*) {
  return PileCurrentDir().FileSizeAt(Full(name));
}

TXanMemoryStreamPtr TDataFatComponent_RealDisk::ExtractToMemoryStream(std::string_view name,
                                                                      TSuperFileInfo*) {
  return PileCurrentDir().LoadFile(Full(name));
}

bool TDataFatComponent_RealDisk::FolderExists(std::string_view folder) {
  return !Hidden() && PileCurrentDir().FolderExistsAt(Full(folder));
}

TVirtualFileStream* TDataFatComponent_RealDisk::OpenVirtualStream(std::string_view name,
                                                                  TSuperFileInfo* entry) {
  return new TVirtualFileStream_RealDisk(this, entry, name);
}

void TDataFatComponent_RealDisk::ListFilesFiltered(std::string_view folder, TNewStringList& names,
                                                   void* user_value, TFileSearchFilter filter) {
  // The table's filters see what an archive shows of an entry.
  const TSearchFilter on_disk = [filter](const host::DirEntry& entry, const std::string& at, void* user,
                                         bool is_file, std::string* recorded) {
    // With no filter every entry is kept.
    if (filter == nullptr) return true;
    const TFileSearchRecord record{entry.name, static_cast<int32_t>(entry.size),
                                   static_cast<int32_t>(entry.dos_time)};
    std::string recorded_name;
    // A rejected entry stops here; an accepted one may carry a replacement name.
    if (!filter(is_file, record, at, user, recorded_name)) return false;
    // The search's name is replaced only when the filter actually set one.
    if (recorded != nullptr && !recorded_name.empty()) *recorded = std::move(recorded_name);
    return true;
  };
  TObjectPtr<TNewStringList> found(new TNewStringList());
  // Searches every level below root + folder.
  SearchFilesRecursive(Full(folder), *found, true, on_disk, user_value);
  for (int i = 0; i < found->Count(); ++i) {
    const std::string& name = found->Get(i);
    // A name the filter chose itself may lie elsewhere: only the root is cut.
    const bool under_root =
        name.size() >= root_.size() && CompareTextCaseless(name.substr(0, root_.size()), root_) == 0;
    names.Add(under_root ? name.substr(root_.size()) : name);
  }
}

}  // namespace xan
