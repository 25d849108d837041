// The memory-stream cache.
//
// Accounting: AvailableSize is the capacity less the sizes of the cached
// copies. Clear gives the whole capacity back; re-adding a file already
// cached releases the old copy and returns its size before the new one is
// counted; a stream larger than the capacity is never cached and leaves
// the cache as it was.
#include "core/memory_stream_cache.h"

#include <ctime>

#include "core/dictionary.h"
#include "core/global_settings.h"
#include "core/new_string_list.h"
#include "platform/errors.h"
#include "platform/host_fs.h"

namespace xan {
namespace {

// The loader GetStream uses on a miss. It stays null until SetCacheFileOpener runs, and a miss
// then throws.
CacheFileOpener g_cache_file_opener = nullptr;

constexpr int kDictionaryBuckets = 1031;

}  // namespace

XAN_IMPLEMENT_CLASS(TMemoryStreamInfo)
XAN_IMPLEMENT_CLASS(TSuperMemoryStreamManagor)

void SetCacheFileOpener(CacheFileOpener opener) { g_cache_file_opener = opener; }

void TMemoryStreamInfo::DestroyContent() {
  // Recycle accepts null, so an entry whose copy was already released destroys cleanly.
  TSuperXanMemoryStream::Recycle(stream);
  stream = nullptr;
  TSuperXanObject::DestroyContent();
}

TSuperMemoryStreamManagor::TSuperMemoryStreamManagor(int32_t capacity_kb)
    : memory_stream_dico_(new TDicoOrdreInsertion(kDictionaryBuckets)) {
  // Capacity is counted in kilobytes here and stored in bytes by SetMaxSizeKB.
  SetMaxSizeKB(capacity_kb);
}

void TSuperMemoryStreamManagor::DestroyContent() {
  // Clear walks the dictionary, so it must run before the dictionary is freed.
  Clear();
  ::xan::FreeObject(memory_stream_dico_);
  memory_stream_dico_ = nullptr;
  TSuperXanObject::DestroyContent();
}

void TSuperMemoryStreamManagor::SetMaxSizeKB(int32_t kilobytes) {
  // Changing the capacity drops every cached copy first.
  Clear();
  // Widened before multiplying, so large values such as 3,000,000 KB give 3,072,000,000 bytes
  // without int32 overflow.
  max_size_ = static_cast<int64_t>(kilobytes) * 1024;
  available_size_ = max_size_;
}

void TSuperMemoryStreamManagor::Clear() {
  while (!memory_stream_dico_->IsEmpty()) {
    auto* entry = static_cast<TMemoryStreamInfo*>(memory_stream_dico_->Oldest());
    memory_stream_dico_->RemoveOldest();
    ::xan::FreeObject(entry);
  }
  // Hit and miss counters restart, but potential_cache_size_ and miss_flag_ keep their values.
  cache_hit_ = 0;
  cache_miss_ = 0;
  available_size_ = max_size_;
}

void TSuperMemoryStreamManagor::MakeRoom(int64_t bytes) {
  int64_t freed = 0;
  // Evicts in insertion order until enough is freed. For example, needing 300 bytes with entries
  // of 200, 150 and 500 bytes, oldest first, evicts the first two and frees 350. An entry with a
  // released copy counts 0 but is still removed.
  while (freed < bytes && !memory_stream_dico_->IsEmpty()) {
    auto* entry = static_cast<TMemoryStreamInfo*>(memory_stream_dico_->Oldest());
    memory_stream_dico_->RemoveOldest();
    freed += entry->MemoryStreamSize;
    available_size_ += entry->MemoryStreamSize;
    ::xan::FreeObject(entry);
  }
}

TMemoryStreamInfo* TSuperMemoryStreamManagor::Entry(std::string_view file_name) const {
  // Can return an entry whose stream is null, left by an AddToCache that could not make room;
  // Contains checks for that.
  return static_cast<TMemoryStreamInfo*>(memory_stream_dico_->Find(file_name));
}

bool TSuperMemoryStreamManagor::Contains(std::string_view file_name) const {
  const TMemoryStreamInfo* entry = Entry(file_name);
  return entry != nullptr && entry->stream != nullptr;
}

std::vector<std::string> TSuperMemoryStreamManagor::FileNames() const {
  std::vector<std::string> names;
  // TObjectPtr owns the key list returned by the dictionary.
  TObjectPtr<TNewStringList> keys(memory_stream_dico_->KeysNewestFirst());
  for (int i = 0; i < keys->Count(); ++i) names.push_back(keys->Get(i));
  return names;
}

void TSuperMemoryStreamManagor::TouchEntry(TMemoryStreamInfo& entry) {
  // Copies the global last-use stamp and counts one hit on the entry and on the cache.
  entry.last_use_stamp[0] = GlobalSettings().last_use_stamp[0];
  entry.last_use_stamp[1] = GlobalSettings().last_use_stamp[1];
  ++entry.NBHit;
  ++cache_hit_;
}

TXanMemoryStream* TSuperMemoryStreamManagor::GetCachedStream(std::string_view file_name) {
  TMemoryStreamInfo* entry = Entry(file_name);
  // Entries without a stream count as absent and add no hit.
  if (entry == nullptr || entry->stream == nullptr) return nullptr;
  TouchEntry(*entry);
  return entry->stream;
}

TXanMemoryStreamPtr TSuperMemoryStreamManagor::GetCachedCopy(std::string_view file_name) {
  TXanMemoryStream* cached = GetCachedStream(file_name);
  if (cached == nullptr) return nullptr;
  TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(*cached));
  // The copy starts at the cached stream's position, not at 0.
  copy->SetPosition(static_cast<int64_t>(cached->Position()));
  return copy;
}

TXanMemoryStreamPtr TSuperMemoryStreamManagor::GetStream(std::string_view file_name) {
  if (TXanMemoryStreamPtr copy = GetCachedCopy(file_name)) return copy;
  // miss_flag_ is only ever set here, never cleared.
  miss_flag_ = true;
  if (g_cache_file_opener == nullptr) {
    throw ECallerError("Cache de fichiers : aucun gestionnaire de r\xE9pertoires pour lire \"" +
                       std::string(file_name) + "\"");
  }
  TXanMemoryStreamPtr loaded = g_cache_file_opener(file_name);
  // loaded is recycled when it goes out of scope; the cache keeps its own copy. If the file is
  // larger than the cache, nothing is stored and the next line returns null.
  AddToCache(file_name, *loaded);
  return GetCachedCopy(file_name);
}

void TSuperMemoryStreamManagor::AddToCache(std::string_view file_name, TCustomMemoryStream& stream) {
  const int64_t size = static_cast<int64_t>(stream.Size());
  // A stream larger than the whole cache changes nothing, not even the
  // copy already cached under the name.
  if (size > max_size_) return;
  TMemoryStreamInfo* entry = Entry(file_name);
  const bool known = entry != nullptr;
  if (entry != nullptr && entry->stream != nullptr) {
    // The old copy's size is returned before the new one is counted. For example, with 300 bytes
    // available and an old 200-byte copy, 500 bytes are available for the new stream.
    available_size_ += entry->MemoryStreamSize;
    TSuperXanMemoryStream::Recycle(entry->stream);
    entry->stream = nullptr;
    entry->MemoryStreamSize = 0;
  }
  // Re-adding 600 bytes with 500 available asks MakeRoom for 100 bytes. If eviction still leaves
  // too little, it returns, and an entry already known is left with no stream.
  if (size > available_size_) MakeRoom(size - available_size_);
  if (size > available_size_) return;
  available_size_ -= size;

  TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(stream));
  copy->SetPosition(static_cast<int64_t>(stream.Position()));
  entry = Entry(file_name);  // MakeRoom may have evicted it
  if (entry == nullptr) {
    entry = new TMemoryStreamInfo();
    memory_stream_dico_->Add(file_name, entry);
    // Potential size grows only for names never seen before this call, not for re-adds.
    if (!known) potential_cache_size_ += size;
  }
  entry->last_use_stamp[0] = GlobalSettings().last_use_stamp[0];
  entry->last_use_stamp[1] = GlobalSettings().last_use_stamp[1];
  // Each fill counts as both a hit and a miss, on the entry and on the cache.
  ++entry->NBHit;
  ++entry->NBCacheMiss;
  entry->MemoryStreamSize = static_cast<uint32_t>(size);
  entry->stream = copy.release();
  entry->Filename = std::string(file_name);
  entry->XanFileAge = host::PackDosDateTime(std::time(nullptr));
  ++cache_hit_;
  ++cache_miss_;
}

}  // namespace xan
