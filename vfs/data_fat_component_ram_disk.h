// The memory-stream cache presented as a file table: the files the
// multi-archive manager copied into it, keyed by the names they were read
// under (relative to the data root), dated by the moment they were cached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/data_fat_component.h"
#include "core/memory_stream_cache.h"

namespace xan {

class TDataFatComponent_RamDisk : public TSuperDataFatComponent {
  XAN_CLASS(TDataFatComponent_RamDisk, TSuperDataFatComponent)

 public:
  // `root` is kept as given; the cache holds at most `cache_limit_kb` kilobytes.
  TDataFatComponent_RamDisk(std::string_view root = {}, int32_t cache_limit_kb = 0);

  TSuperMemoryStreamManagor& Cache() const { return *cache_; }

  void ListFiles(TNewStringList& names, std::string_view path_with_mask, bool recursive) override;
  void ListFilesNamed(TNewStringList& names, std::string_view folder, std::string_view file_name) override;
  bool FindEntry(std::string_view name, TSuperFileInfo*& entry) override;
  int32_t GetEntryFileAge(std::string_view name, const TSuperFileInfo* entry) override;
  int32_t GetEntrySize(std::string_view name, const TSuperFileInfo* entry) override;
  // A copy of the cached file at position 0.
  TXanMemoryStreamPtr ExtractToMemoryStream(std::string_view name, TSuperFileInfo* entry) override;
  bool FolderExists(std::string_view folder) override;
  std::string GetRootPath() const override { return root_; }
  TVirtualFileStream* OpenVirtualStream(std::string_view name, TSuperFileInfo* entry) override;
  void ListFilesFiltered(std::string_view folder, TNewStringList& names, void* user_value,
                         TFileSearchFilter filter) override;

  void DestroyContent() override;

 private:
  std::string root_;
  TSuperMemoryStreamManagor* cache_;
};

}  // namespace xan
