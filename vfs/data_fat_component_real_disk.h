// A folder on disk presented as a file table: names are paths relative to
// the root folder, ages the files' packed last-write times. Every file
// operation goes through the current-directory stack. While the
// multi-archive manager is set to archives only, the table lists and finds
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/data_fat_component.h"

namespace xan {

class TDataFatComponent_RealDisk : public TSuperDataFatComponent {
  XAN_CLASS(TDataFatComponent_RealDisk, TSuperDataFatComponent)

 public:
  // A separator is appended to `root` when it has none at its end.
  explicit TDataFatComponent_RealDisk(std::string_view root = {});

  void ListFiles(TNewStringList& names, std::string_view path_with_mask, bool recursive) override;
  void ListFilesNamed(TNewStringList& names, std::string_view folder, std::string_view file_name) override;
  bool FindEntry(std::string_view name, TSuperFileInfo*& entry) override;
  int32_t GetEntryFileAge(std::string_view name, const TSuperFileInfo* entry) override;
  int32_t GetEntrySize(std::string_view name, const TSuperFileInfo* entry) override;
  // EPlatformError naming the file when it cannot be read.
  TXanMemoryStreamPtr ExtractToMemoryStream(std::string_view name, TSuperFileInfo* entry) override;
  bool FolderExists(std::string_view folder) override;
  std::string GetRootPath() const override { return root_; }
  TVirtualFileStream* OpenVirtualStream(std::string_view name, TSuperFileInfo* entry) override;
  // Recursive from root + folder; the names come back relative to the root.
  void ListFilesFiltered(std::string_view folder, TNewStringList& names, void* user_value,
                         TFileSearchFilter filter) override;

 private:
  // The multi-archive manager hides folders on disk.
  static bool Hidden();
  std::string Full(std::string_view name) const { return root_ + std::string(name); }
  // Appends `found` made relative to the root.
  void AddRelative(TNewStringList& names, const TNewStringList& found) const;

  std::string root_;
};

}  // namespace xan
