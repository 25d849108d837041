// Hashed dictionaries from strings (or object identities) to pointers: the
// chained hash table TStDictionary and its framework face TXanDico, the
// insertion-ordered dictionary and a counting set over them.
//
// Keys are normalised before anything else: copied into one shared scratch
// buffer with a-z turned into A-Z (no other byte changes), then stored,
// hashed and compared in that form. Two keys are equal when their hashes and
// lengths are equal and their bytes are equal, or, unless the dictionary is
// case-sensitive, compare equal under the locale-aware caseless comparison.
// Comparing the full hash first keeps é and É apart however many buckets
// there are.
//
// Walk order. The table is the framework's chained table: N buckets (a
// prime), a key's bucket is its rotate-xor hash mod N, each chain lists its
// newest entry first and a found entry moves to the front of its chain. The
// walk visits buckets 0 to N - 1, each chain from its front. Streams write
// dictionaries in that order and the class registry fingerprints its names
// in it, so it is kept exactly, but it is not how keys are found: rotate-xor
// folds keys that differ in a few characters ("Object1" .. "Object99999")
// onto a few hundred values. Each entry carries a stamp instead of chain
// links, raised whenever it would move to the front of its chain, so a
// chain's order is its entries' stamps, newest first, and a walk sorts by
// (bucket, stamp). Lookups go through an open-addressed index keyed by a
// well-mixed hash of the key, which no key set degrades; it holds the front
// entry of each set of equal keys, and the entries that one shadows hang
// behind it, newest first.
//
// Not reentrant: the scratch key buffer is shared by every dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/class_block_allocator.h"
#include "core/new_list.h"
#include "core/xan_object.h"

namespace xan {

class TNewStringList;
class TXanListWithAdd;

// A growable byte buffer kept zero-terminated.
class TXanStringBuffer : public TSuperXanObject {
  XAN_CLASS(TXanStringBuffer, TSuperXanObject)

 public:
  static constexpr int kInitialCapacity = 33;

  TXanStringBuffer();

  // The scratch key buffer of all dictionaries.
  static TXanStringBuffer& Shared();

  const char* data() const { return buffer_.get(); }
  int length() const { return length_; }
  int capacity() const { return capacity_; }
  std::string_view view() const { return {buffer_.get(), static_cast<size_t>(length_)}; }

  // Sets the length to `length` (content not kept when the buffer grows)
  // and answers the bytes to fill.
  char* Prepare(size_t length);
  void Assign(std::string_view text);
  void Append(std::string_view text);
  void Clear() { SetLength(0); }

 private:
  // Room for `capacity` bytes and the terminator, keeping the content.
  void Reserve(size_t capacity);
  void SetLength(size_t length);

  std::unique_ptr<char[]> buffer_;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// One entry of a TStDictionary; created and freed by the dictionary only.
// Always from its block allocator, never from a stack scope: dictionaries
// outlive the scopes they are filled in. A key of up to kInlineKeyBytes
// bytes is kept in the entry itself, next to what a look-up compares; a
// longer one in a heap copy.
class TStDictNode : public TSuperXanObject {
  XAN_CLASS(TStDictNode, TSuperXanObject)

 public:
  static constexpr size_t kInlineKeyBytes = 24;

  TStDictNode() = default;
  TStDictNode(std::string_view key, uint32_t hash, uint32_t index_hash, void* value);
  ~TStDictNode() override;
  XAN_CLASS_BLOCK_ALLOCATION(TStDictNode, false)

  // The normalised key.
  std::string_view key() const { return {KeyBytes(), key_length_}; }
  uint32_t hash() const { return hash_; }
  void* value() const { return value_; }
  template <class T>
  T* Value() const {
    return static_cast<T*>(value_);
  }
  void set_value(void* value) { value_ = value; }

 private:
  friend class TStDictionary;
  bool KeyInline() const { return key_length_ <= kInlineKeyBytes; }
  const char* KeyBytes() const { return KeyInline() ? inline_key_ : heap_key_; }

  void* value_ = nullptr;
  // Its place in its chain: higher is nearer the front.
  uint64_t stamp_ = 0;
  // The next older entry with an equal key, which this one shadows.
  TStDictNode* shadowed_ = nullptr;
  uint32_t hash_ = 0;        // the chain hash (rotate-xor unless chosen otherwise)
  uint32_t index_hash_ = 0;  // the index's hash, of the key folded as the caseless comparison folds it
  union {
    char inline_key_[kInlineKeyBytes] = {};
    char* heap_key_;  // longer than kInlineKeyBytes
  };
  uint32_t key_length_ = 0;
};

class TStDictionary : public TSuperXanContainer {
  XAN_CLASS(TStDictionary, TSuperXanContainer)

 public:
  using THashRoutine = uint32_t (*)(std::string_view normalised_key);
  // Answers false to stop a walk.
  using TIterateCallback = bool (*)(TStDictNode* node, void* data);

  static constexpr int kDefaultRequestedSize = 64;
  static constexpr int kMaxBuckets = 1 << 26;
  // Object keys: one byte per bit of the address, 0x81 set, 0x80 clear.
  static constexpr size_t kObjectKeyLength = sizeof(uintptr_t) * 8;

  // The bucket count is the smallest prime at least `requested_size`.
  explicit TStDictionary(int requested_size = kDefaultRequestedSize);
  ~TStDictionary() override;

  // 2, or odd with no odd divisor from 3 to its square root (so 1 counts).
  static bool IsPrime(int n);
  static int PrimeAtLeast(int n);
  // h := h xor (byte rotated left by its position mod 32). The default: it
  // fixes the walk order, which the binary object format writes out.
  static uint32_t RotateXorHash(std::string_view key);
  // FNV-1a, a chain hash for dictionaries whose walk order is their own.
  static uint32_t SpreadHash(std::string_view key);

  int BucketCount() const { return bucket_count_; }
  int Count() const { return count_; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool on);
  // Only while the dictionary is empty (ECallerError otherwise).
  void SetHashRoutine(THashRoutine routine);

  // Adds an entry at the front of the key's chain; an equal key already
  // there is shadowed, not replaced.
  void Add(std::string_view key, void* value);
  // Replaces the value of the key; ECallerError when the key is missing.
  void Update(std::string_view key, void* value);
  // A value: Update or Add. Null: removes the key when present.
  void Set(std::string_view key, void* value);
  bool Find(std::string_view key, void*& value);
  void* Get(std::string_view key);
  template <class T>
  T* Get(std::string_view key) {
    return static_cast<T*>(Get(key));
  }
  bool Exists(std::string_view key) { return FindNode(key) != nullptr; }
  // The entry of the key (moved to the front of its chain), or null.
  TStDictNode* FindNode(std::string_view key);
  // Starts fetching the index slot of the key into the cache, for an Add
  // or a look-up of it a little later.
  void PrefetchKey(std::string_view key) const;
  // Frees the newest entry of the key.
  bool Remove(std::string_view key);
  // Frees the newest entry of the key holding `value`.
  bool RemoveValue(std::string_view key, const void* value);

  void AddObjectKey(const void* object, void* value);
  void* GetObjectKey(const void* object);
  bool ExistsObjectKey(const void* object);
  bool RemoveObjectKey(const void* object);

  // Frees every entry; the values are not given up.
  void Clear() override;
  // Gives up every value (FreeObject), in walk order, then Clear.
  void FreeAll();
  void ClearContent() override { FreeAll(); }
  // n buckets, every entry re-filed bucket by bucket, each chain from its
  // front, at the back of its new chain (so equal keys keep their order).
  // n <= 0 raises EContainerError kContainerErrorBadSize.
  void Resize(int n);

  // Visits buckets 0 to N - 1, each chain from its front, until `callback`
  // answers false; answers that entry, or null. The callback may remove the
  // entry it is given, and look keys up.
  TStDictNode* Iterate(TIterateCallback callback, void* data) const;
  template <class Visit>
  TStDictNode* Iterate(Visit visit) const {
    return Iterate([](TStDictNode* node, void* data) { return (*static_cast<Visit*>(data))(node); }, &visit);
  }
  // Clears `list`, then adds every (key, value) pair with AddObject.
  void KeysToStringList(TNewStringList& list) const;
  // Clears `list`, then appends every value.
  void ValuesToList(TSuperNewList& list) const;

  size_t GetMemorySize() const override;
  void DestroyContent() override;

 private:
  struct TKey {
    std::string_view bytes;  // in the shared buffer
    uint32_t hash;
    uint32_t index_hash;
  };
  // Normalises and hashes a key into the shared buffer.
  TKey Normalise(std::string_view key) const;
  TKey ObjectKey(const void* object) const;
  // The index hash Normalise gives the key.
  static uint32_t IndexHash(std::string_view key);
  // Whether the entry's key is the key's normal form.
  static bool SameNormalForm(const TStDictNode& node, std::string_view key);
  // The front entry of the key (moved to the front of its chain), or null.
  TStDictNode* Probe(std::string_view key);
  bool Equal(const TStDictNode& node, std::string_view bytes, uint32_t hash) const;
  bool Equal(const TStDictNode& node, const TKey& key) const { return Equal(node, key.bytes, key.hash); }
  bool Equal(const TStDictNode& node, const TStDictNode& other) const {
    return Equal(node, other.key(), other.hash_);
  }
  static constexpr size_t kNoSlot = SIZE_MAX;
  // The 16-bit tag of an index hash as slots keep it; never 0, which marks
  // a free slot.
  static uint16_t Tag(uint32_t index_hash) {
    const auto tag = static_cast<uint16_t>(index_hash >> 16);
    return tag != 0 ? tag : 1;
  }
  // The index slot of the key, or kNoSlot.
  size_t Slot(const TKey& key) const;
  // The front entry of the key, moved to the front of its chain, or null.
  TStDictNode* Lookup(const TKey& key);
  void AddKey(const TKey& key, void* value);
  // Frees the newest entry of the key (holding `value` when `match_value`).
  bool RemoveKey(const TKey& key, const void* value, bool match_value);
  // Files an entry as the newest (`newest`) or the oldest of its key.
  void IndexNode(TStDictNode* node, bool newest);
  // Empties an index slot, moving later slots of its probe run back.
  void EraseSlot(size_t at);
  void GrowIndex();
  // The filter of the keys the index holds: false when the index hash is
  // certainly absent.
  bool FilterMayHold(uint32_t index_hash) const;
  void FilterAdd(uint32_t index_hash);
  size_t FilterWord(uint32_t mixed) const;
  // Sized for the index, from the keys it holds now.
  void RebuildFilter();
  // Every entry, in no particular order; in walk order.
  std::vector<TStDictNode*> Nodes() const;
  std::vector<TStDictNode*> NodesInWalkOrder() const;
  void FreeNodes();

  // The index: the front entry of each key, open-addressed by index hash
  // (linear probing), and beside it the key's tag, so that a probe reads a
  // small array of tags and touches no entry but the one it finds. Its size
  // is a power of two, at most seven eighths full.
  std::vector<TStDictNode*> fronts_;
  std::vector<uint16_t> tags_;
  // Empty for a small index; else four bits per slot, set for the keys
  // held, and bits of removed keys left set until filter_stale_ removals.
  std::vector<uint64_t> filter_;
  size_t filter_stale_ = 0;
  int32_t keys_ = 0;  // occupied index slots
  int32_t count_ = 0;
  int32_t bucket_count_ = 0;
  uint64_t last_stamp_ = 0;
  bool case_sensitive_ = false;
  THashRoutine hash_ = &RotateXorHash;
};

// The framework's dictionary, with an optional walk callback of its own.
class TXanDico : public TStDictionary {
  XAN_CLASS(TXanDico, TStDictionary)

 public:
  explicit TXanDico(int requested_size = kDefaultRequestedSize) : TStDictionary(requested_size) {}

  void SetIterationCallback(TIterateCallback callback, void* data) {
    iteration_callback_ = callback;
    iteration_data_ = data;
  }
  using TStDictionary::Iterate;
  // Walks with the kept callback; null without one.
  TStDictNode* Iterate() const {
    return iteration_callback_ != nullptr ? Iterate(iteration_callback_, iteration_data_) : nullptr;
  }

 private:
  TIterateCallback iteration_callback_ = nullptr;
  void* iteration_data_ = nullptr;
};

// A dictionary that remembers insertion order: the newest entry is the
// head of its list, the oldest the tail (the memory-stream cache).
class TDicoOrdreInsertion : public TSuperXanObject {
  XAN_CLASS(TDicoOrdreInsertion, TSuperXanObject)

 public:
  explicit TDicoOrdreInsertion(int bucket_count = TStDictionary::kDefaultRequestedSize);
  ~TDicoOrdreInsertion() override;

  // Files the value as the newest entry; an existing key is not checked.
  void Add(std::string_view key, void* value);
  // The newest value of the key, or null.
  void* Find(std::string_view key);
  template <class T>
  T* Find(std::string_view key) {
    return static_cast<T*>(Find(key));
  }
  // The oldest value, or null when empty.
  void* Oldest() const;
  void RemoveOldest();
  // Removes the newest entry of the key.
  bool Remove(std::string_view key);
  void Clear();
  bool IsEmpty() const;
  int Count() const;
  // A new list of the keys (as given to Add), newest first.
  TNewStringList* KeysNewestFirst() const;

  void DestroyContent() override;

 private:
  void ReleaseParts();

  TXanDico* dico_;
  TXanListWithAdd* list_;
};

// Counts integers, keyed by their decimal text.
class TXanCountingSet : public TSuperXanObject {
  XAN_CLASS(TXanCountingSet, TSuperXanObject)

 public:
  explicit TXanCountingSet(int bucket_count = TStDictionary::kDefaultRequestedSize);
  ~TXanCountingSet() override;

  // Stores 1, or increments the number's count.
  void Add(int64_t number);
  bool Contains(int64_t number);
  // How many times the number was added (0 when absent).
  int64_t CountOf(int64_t number);

  void DestroyContent() override;

 private:
  TXanDico* dico_;
};

}  // namespace xan
