// A size-bounded cache of memory streams keyed by file name, evicting the
// oldest inserted first. The RAM file table of the virtual file system
// serves files from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory_stream.h"
#include "core/xan_object.h"

namespace xan {

class TDicoOrdreInsertion;

// One cached file.
class TMemoryStreamInfo : public TSuperXanObject {
  XAN_CLASS(TMemoryStreamInfo, TSuperXanObject)

 public:
  uint32_t last_use_stamp[2] = {0, 0};
  int32_t NBHit = 0;
  int32_t NBCacheMiss = 0;
  uint32_t MemoryStreamSize = 0;
  std::string Filename;
  uint32_t XanFileAge = 0;             // packed date-time of the moment it was filled
  TXanMemoryStream* stream = nullptr;  // owned

  void DestroyContent() override;
};

class TSuperMemoryStreamManagor : public TSuperXanObject {
  XAN_CLASS(TSuperMemoryStreamManagor, TSuperXanObject)

 public:
  explicit TSuperMemoryStreamManagor(int32_t capacity_kb = 0);

  // Evicts the oldest entries until at least `bytes` were freed.
  virtual void MakeRoom(int64_t bytes);
  // A copy of the cached file, loading it through the directory manager on
  // a miss; null when the file is too large to cache.
  virtual TXanMemoryStreamPtr GetStream(std::string_view file_name);
  virtual void Clear();
  // A copy of the cached bytes, positioned as the cached stream; null when absent.
  virtual TXanMemoryStreamPtr GetCachedCopy(std::string_view file_name);
  // The cached stream itself, shared with the cache (never give it up); null when absent.
  virtual TXanMemoryStream* GetCachedStream(std::string_view file_name);
  // Caches a copy of all of `stream` (its position is kept on both).
  virtual void AddToCache(std::string_view file_name, TCustomMemoryStream& stream);

  void SetMaxSizeKB(int32_t kilobytes);
  bool Contains(std::string_view file_name) const;
  // The cached entry, or null (age and size queries of the RAM table).
  TMemoryStreamInfo* Entry(std::string_view file_name) const;
  // Cached file names, newest first.
  std::vector<std::string> FileNames() const;

  int64_t MaxSize() const { return max_size_; }
  int32_t CacheMiss() const { return cache_miss_; }
  int32_t CacheHit() const { return cache_hit_; }
  int64_t PotentialCacheSize() const { return potential_cache_size_; }
  int64_t AvailableSize() const { return available_size_; }
  double PotentialCacheSizeMega() const { return static_cast<double>(potential_cache_size_) / 1048576.0; }
  bool missed() const { return miss_flag_; }

  void DestroyContent() override;

 private:
  void TouchEntry(TMemoryStreamInfo& entry);

  int64_t max_size_ = 0;
  int32_t cache_miss_ = 0;
  int32_t cache_hit_ = 0;
  int64_t potential_cache_size_ = 0;
  int64_t available_size_ = 0;
  TDicoOrdreInsertion* memory_stream_dico_ = nullptr;
  bool miss_flag_ = false;
};

// Where a cache miss loads its file from: the directory manager installs
// itself here at start-up.
using CacheFileOpener = TXanMemoryStreamPtr (*)(std::string_view file_name);
void SetCacheFileOpener(CacheFileOpener opener);

}  // namespace xan
