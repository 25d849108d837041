// Hashed dictionaries, the shared key buffer, the insertion-ordered
// dictionary and the counting set.
#include "core/dictionary.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "core/new_string_list.h"
#include "core/xan_list.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanStringBuffer)
XAN_IMPLEMENT_CLASS(TStDictNode)
XAN_IMPLEMENT_CLASS(TStDictionary)
XAN_IMPLEMENT_CLASS(TXanDico)
XAN_IMPLEMENT_CLASS(TDicoOrdreInsertion)
XAN_IMPLEMENT_CLASS(TXanCountingSet)

namespace {

void CheckBucketCount(int64_t n) {
  if (n <= 0 || n > TStDictionary::kMaxBuckets) {
    throw EContainerError("Dictionnaire : nombre de cases invalide (" + std::to_string(n) + ").",
                          kContainerErrorBadSize);
  }
}

}  // namespace

// ---- TXanStringBuffer ------------------------------------------------------

TXanStringBuffer::TXanStringBuffer() { Reserve(kInitialCapacity); }

TXanStringBuffer& TXanStringBuffer::Shared() {
  // Never in a stack scope: the buffer outlives every scope.
  static TXanStringBuffer* shared = [] {
    TPileSuspend no_pile;
    return new TXanStringBuffer();
  }();
  return *shared;
}

void TXanStringBuffer::Reserve(size_t capacity) {
  if (buffer_ != nullptr && capacity <= static_cast<size_t>(capacity_)) return;
  if (capacity > static_cast<size_t>(INT32_MAX - 1)) {
    throw ECallerError("Tampon de cha\xEEne : longueur trop grande.");  // chaîne
  }
  const size_t grown = std::max(capacity, static_cast<size_t>(capacity_) * 2);
  const size_t fresh_capacity = std::min(grown, static_cast<size_t>(INT32_MAX - 1));
  auto fresh = std::make_unique<char[]>(fresh_capacity + 1);
  if (buffer_ != nullptr) std::memcpy(fresh.get(), buffer_.get(), static_cast<size_t>(length_) + 1);
  buffer_ = std::move(fresh);
  capacity_ = static_cast<int32_t>(fresh_capacity);
}

void TXanStringBuffer::SetLength(size_t length) {
  length_ = static_cast<int32_t>(length);
  buffer_[length] = '\0';
}

char* TXanStringBuffer::Prepare(size_t length) {
  if (length > static_cast<size_t>(capacity_)) {
    length_ = 0;  // nothing to keep
    Reserve(length);
  }
  SetLength(length);
  return buffer_.get();
}

void TXanStringBuffer::Assign(std::string_view text) {
  // `text` may lie in this very buffer: then it fits and is moved in place.
  if (text.size() > static_cast<size_t>(capacity_)) Prepare(text.size());
  std::memmove(buffer_.get(), text.data(), text.size());
  SetLength(text.size());
}

void TXanStringBuffer::Append(std::string_view text) {
  const size_t old_length = static_cast<size_t>(length_);
  if (old_length + text.size() > static_cast<size_t>(capacity_)) {
    const std::string copy(text);  // `text` may lie in the buffer being replaced
    Reserve(old_length + copy.size());
    std::memcpy(buffer_.get() + old_length, copy.data(), copy.size());
  } else {
    std::memmove(buffer_.get() + old_length, text.data(), text.size());
  }
  SetLength(old_length + text.size());
}

// ---- TStDictNode -----------------------------------------------------------

TStDictNode::TStDictNode(std::string_view key, uint32_t hash, uint32_t index_hash, void* value)
    : value_(value), hash_(hash), index_hash_(index_hash), key_length_(static_cast<uint32_t>(key.size())) {
  if (KeyInline()) {
    std::memcpy(inline_key_, key.data(), key.size());
  } else {
    heap_key_ = new char[key.size()];
    std::memcpy(heap_key_, key.data(), key.size());
  }
}

TStDictNode::~TStDictNode() {
  if (!KeyInline()) delete[] heap_key_;
}

// ---- TStDictionary ---------------------------------------------------------

namespace {

// The index fills at most seven slots in eight: probing reads tags, so a
// long run costs little, and a small index stays in the cache.
constexpr size_t kIndexMinSlots = 8;
constexpr size_t kIndexFillNumerator = 7;
constexpr size_t kIndexFillDenominator = 8;

// An index of at least this many slots keeps a filter of the keys it holds
// (four bits per slot, two set per key), which settles most absent keys
// without reading the tag array: a large tag array is mostly out of the
// cache while a load streams through its objects, and a name look-up tries
// several absent keys before the one that is there.
constexpr size_t kFilterMinSlots = size_t{1} << 14;
constexpr size_t kFilterSlotsPerWord = 16;

constexpr uint64_t kMixA = 0xA0761D6478BD642Full;
constexpr uint64_t kMixB = 0xE7037ED1A0B428DBull;

// The 64-bit product of a and b folded onto 64 bits.
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x80 * kEveryByte;

// a-z turned into A-Z in eight bytes at once; every other byte stays.
inline uint64_t UpperAsciiWord(uint64_t word) {
  const uint64_t low_seven = word & (0x7F * kEveryByte);
  const uint64_t from_a = low_seven + (0x80 - 'a') * kEveryByte;  // top bit set from 'a' up
  const uint64_t past_z = low_seven + (0x7F - 'z') * kEveryByte;  // top bit set past 'z'
  const uint64_t lower_case = from_a & ~past_z & ~word & kHighBits;
  return word - (lower_case >> 2);  // 0x20 off each lower-case letter
}

// Eight normalised bytes folded as the caseless comparison folds them: A-Z
// and the other ASCII bytes fold to themselves, so only a word with a byte
// from 0x80 up has anything to fold.
// Out of line: the common, all-ASCII case keeps its constants in registers.
[[gnu::noinline, gnu::cold]] uint64_t FoldedHighWord(uint64_t word) {
  uint64_t folded = 0;
  for (int shift = 0; shift < 64; shift += 8) {
    const auto byte = static_cast<uint8_t>(word >> shift);
    folded |= static_cast<uint64_t>(FoldUpperCp1252(byte)) << shift;
  }
  return folded;
}
inline uint64_t FoldedWord(uint64_t word) {
  if ((word & kHighBits) == 0) [[likely]] return word;
  return FoldedHighWord(word);
}

// The chain hash's share of eight bytes starting at `position` (a multiple
// of 8). Byte k is rotated by position + k: shifted by k first (a byte
// shifted by at most 7 does not wrap), the eight then rotated together.
inline uint32_t RotateXorWord(uint64_t word, size_t position) {
  uint32_t shifted = 0;
  for (int k = 0; k < 8; ++k) shifted ^= static_cast<uint32_t>(static_cast<uint8_t>(word >> (8 * k))) << k;
  return std::rotl(shifted, static_cast<int>(position & 31));
}

// The `length` (< 8) bytes at `bytes` as the low bytes of a word, the rest
// zero. Built from whole loads within the key rather than through a stack
// copy, whose narrow stores a wide load would wait for.
inline uint64_t LoadTail(const char* bytes, size_t length) {
  if (length >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + length - 4, 4);
    return low | (static_cast<uint64_t>(high) << (8 * (length - 4)));  // the overlap ORs equal bytes
  }
  if (length == 0) return 0;
  const auto byte = [bytes](size_t at) { return static_cast<uint64_t>(static_cast<uint8_t>(bytes[at])); };
  return byte(0) | (byte(length / 2) << (8 * (length / 2))) | (byte(length - 1) << (8 * (length - 1)));
}

// The index hash's start and end: every word of a key goes through
// IndexHashStep between them.
inline uint64_t IndexHashStep(uint64_t index_hash, uint64_t word) {
  return FoldedProduct(index_hash ^ FoldedWord(word), kMixB);
}
inline uint32_t IndexHashEnd(uint64_t index_hash, uint64_t tail, size_t length) {
  index_hash = FoldedProduct(index_hash ^ FoldedWord(tail) ^ kMixA, kMixB ^ length);
  return static_cast<uint32_t>(index_hash ^ (index_hash >> 32));
}

// The filter word and the two bits of an index hash, from a bijective
// remix of it: the slot and the tag use its low and high bits.
inline uint32_t FilterMix(uint32_t index_hash) { return index_hash * 0x9E3779B1u; }
inline uint64_t FilterBits(uint32_t mixed) {
  return (uint64_t{1} << (mixed & 63)) | (uint64_t{1} << ((mixed >> 6) & 63));
}

}  // namespace

TStDictionary::TStDictionary(int requested_size) : bucket_count_(PrimeAtLeast(requested_size)) {
  CheckBucketCount(bucket_count_);
}

TStDictionary::~TStDictionary() { FreeNodes(); }

bool TStDictionary::IsPrime(int n) {
  if (n == 2) return true;
  if (n < 1 || n % 2 == 0) return false;
  for (int64_t divisor = 3; divisor * divisor <= n; divisor += 2) {
    if (n % divisor == 0) return false;
  }
  return true;
}

int TStDictionary::PrimeAtLeast(int n) {
  int candidate = std::max(n, 1);
  CheckBucketCount(candidate);
  while (!IsPrime(candidate)) ++candidate;
  return candidate;
}

uint32_t TStDictionary::RotateXorHash(std::string_view key) {
  uint32_t hash = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    hash ^= std::rotl(static_cast<uint32_t>(static_cast<uint8_t>(key[i])), static_cast<int>(i & 31));
  }
  return hash;
}

uint32_t TStDictionary::SpreadHash(std::string_view key) {
  uint32_t hash = 2166136261u;
  for (const char c : key) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

void TStDictionary::SetHashRoutine(THashRoutine routine) {
  if (count_ != 0) throw ECallerError("Dictionnaire : changement de hachage sur une table non vide.");
  hash_ = routine != nullptr ? routine : &RotateXorHash;
}

void TStDictionary::SetCaseSensitive(bool on) {
  if (on == case_sensitive_) return;
  case_sensitive_ = on;
  if (count_ == 0) return;
  // Which keys are equal has changed: file every entry again, newest first,
  // each behind the entries of its key already filed.
  std::vector<TStDictNode*> nodes = Nodes();
  std::sort(nodes.begin(), nodes.end(),
            [](const TStDictNode* a, const TStDictNode* b) { return a->stamp_ > b->stamp_; });
  std::fill(fronts_.begin(), fronts_.end(), nullptr);
  std::fill(tags_.begin(), tags_.end(), 0);
  std::fill(filter_.begin(), filter_.end(), 0);
  filter_stale_ = 0;
  keys_ = 0;
  for (TStDictNode* node : nodes) {
    node->shadowed_ = nullptr;
    IndexNode(node, false);
  }
}

TStDictionary::TKey TStDictionary::Normalise(std::string_view key) const {
  // Eight bytes at a time: the key is read, upper-cased, stored in the shared
  // buffer and hashed word by word, and never read back from the buffer
  // (a read of fresh stores would wait for them). The key may lie in the
  // shared buffer itself: each word is read before it is written over.
  const size_t length = key.size();
  const char* source = key.data();
  char* out = TXanStringBuffer::Shared().Prepare(length);
  uint32_t hash = 0;
  // The index hash mixes the folded words, each step a 64 x 64-bit product
  // folded onto 64 bits: every input bit reaches every output bit, whatever
  // the keys have in common.
  uint64_t index_hash = kMixA ^ length;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, source + at, 8);
    word = UpperAsciiWord(word);
    std::memcpy(out + at, &word, 8);
    hash ^= RotateXorWord(word, at);
    index_hash = IndexHashStep(index_hash, word);
  }
  const uint64_t tail = UpperAsciiWord(LoadTail(source + at, length - at));
  std::memcpy(out + at, &tail, length - at);
  hash ^= RotateXorWord(tail, at);  // the zero bytes past the end change nothing
  const std::string_view bytes(out, length);
  if (hash_ != &RotateXorHash) hash = hash_(bytes);
  return {bytes, hash, IndexHashEnd(index_hash, tail, length)};
}

uint32_t TStDictionary::IndexHash(std::string_view key) {
  const size_t length = key.size();
  uint64_t index_hash = kMixA ^ length;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    index_hash = IndexHashStep(index_hash, UpperAsciiWord(word));
  }
  return IndexHashEnd(index_hash, UpperAsciiWord(LoadTail(key.data() + at, length - at)), length);
}

bool TStDictionary::SameNormalForm(const TStDictNode& node, std::string_view key) {
  if (node.key_length_ != key.size()) return false;
  const char* stored = node.KeyBytes();
  const size_t length = key.size();
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    uint64_t stored_word;
    std::memcpy(&word, key.data() + at, 8);
    std::memcpy(&stored_word, stored + at, 8);
    if (UpperAsciiWord(word) != stored_word) return false;
  }
  return UpperAsciiWord(LoadTail(key.data() + at, length - at)) == LoadTail(stored + at, length - at);
}

TStDictNode* TStDictionary::Probe(std::string_view key) {
  // Most keys looked up are either absent or stored in the same normal
  // form: both are settled from the key as given, without normalising it
  // into the shared buffer or computing its chain hash. Only an entry whose
  // tag matches but whose normal form differs needs the full comparison
  // (a caseless match of other bytes, under equal chain hashes).
  if (tags_.empty()) return nullptr;
  const uint32_t index_hash = IndexHash(key);
  if (!FilterMayHold(index_hash)) return nullptr;
  const size_t mask = tags_.size() - 1;
  const uint16_t tag = Tag(index_hash);
  for (size_t at = index_hash & mask;; at = (at + 1) & mask) {
    if (tags_[at] == 0) return nullptr;
    if (tags_[at] != tag) continue;
    TStDictNode* node = fronts_[at];
    if (SameNormalForm(*node, key)) {
      node->stamp_ = ++last_stamp_;  // to the front of its chain
      return node;
    }
    if (!case_sensitive_ && node->key_length_ == key.size()) return Lookup(Normalise(key));
  }
}

TStDictionary::TKey TStDictionary::ObjectKey(const void* object) const {
  const auto address = reinterpret_cast<uintptr_t>(object);
  char key[kObjectKeyLength];
  for (size_t i = 0; i < kObjectKeyLength; ++i)
    key[i] = static_cast<char>(((address >> i) & 1) != 0 ? 0x81 : 0x80);
  return Normalise({key, kObjectKeyLength});
}

bool TStDictionary::Equal(const TStDictNode& node, std::string_view bytes, uint32_t hash) const {
  if (node.hash_ != hash || node.key_length_ != bytes.size()) return false;
  const std::string_view key = node.key();
  if (std::memcmp(key.data(), bytes.data(), bytes.size()) == 0) return true;
  return !case_sensitive_ && CompareTextCaseless(key, bytes) == 0;
}

size_t TStDictionary::Slot(const TKey& key) const {
  if (tags_.empty()) return kNoSlot;
  const size_t mask = tags_.size() - 1;
  const uint16_t tag = Tag(key.index_hash);
  for (size_t at = key.index_hash & mask;; at = (at + 1) & mask) {
    if (tags_[at] == 0) return kNoSlot;
    if (tags_[at] == tag && Equal(*fronts_[at], key)) return at;
  }
}

TStDictNode* TStDictionary::Lookup(const TKey& key) {
  const size_t at = Slot(key);
  if (at == kNoSlot) return nullptr;
  TStDictNode* node = fronts_[at];
  node->stamp_ = ++last_stamp_;  // to the front of its chain
  return node;
}

void TStDictionary::GrowIndex() {
  const size_t size = std::max(kIndexMinSlots, 2 * tags_.size());
  std::vector<TStDictNode*> fronts(size, nullptr);
  std::vector<uint16_t> tags(size, 0);
  const size_t mask = size - 1;
  for (size_t from = 0; from < tags_.size(); ++from) {
    if (tags_[from] == 0) continue;
    size_t at = fronts_[from]->index_hash_ & mask;
    while (tags[at] != 0) at = (at + 1) & mask;
    fronts[at] = fronts_[from];
    tags[at] = tags_[from];
  }
  fronts_.swap(fronts);
  tags_.swap(tags);
  RebuildFilter();
}

size_t TStDictionary::FilterWord(uint32_t mixed) const {
  return (static_cast<uint64_t>(mixed) * filter_.size()) >> 32;
}

bool TStDictionary::FilterMayHold(uint32_t index_hash) const {
  if (filter_.empty()) return true;
  const uint32_t mixed = FilterMix(index_hash);
  const uint64_t bits = FilterBits(mixed);
  return (filter_[FilterWord(mixed)] & bits) == bits;
}

void TStDictionary::FilterAdd(uint32_t index_hash) {
  if (filter_.empty()) return;
  const uint32_t mixed = FilterMix(index_hash);
  filter_[FilterWord(mixed)] |= FilterBits(mixed);
}

void TStDictionary::RebuildFilter() {
  filter_stale_ = 0;
  if (tags_.size() < kFilterMinSlots) {
    filter_.clear();
    return;
  }
  filter_.assign(tags_.size() / kFilterSlotsPerWord, 0);
  for (size_t at = 0; at < tags_.size(); ++at) {
    if (tags_[at] != 0) FilterAdd(fronts_[at]->index_hash_);
  }
}

void TStDictionary::IndexNode(TStDictNode* node, bool newest) {
  if ((static_cast<size_t>(keys_) + 1) * kIndexFillDenominator > tags_.size() * kIndexFillNumerator) {
    GrowIndex();
  }
  const size_t mask = tags_.size() - 1;
  const uint16_t tag = Tag(node->index_hash_);
  for (size_t at = node->index_hash_ & mask;; at = (at + 1) & mask) {
    if (tags_[at] == 0) {
      fronts_[at] = node;
      tags_[at] = tag;
      ++keys_;
      FilterAdd(node->index_hash_);
      return;
    }
    TStDictNode* front = fronts_[at];
    if (tags_[at] != tag || !Equal(*front, *node)) continue;
    if (newest) {
      node->shadowed_ = front;
      fronts_[at] = node;
    } else {
      while (front->shadowed_ != nullptr) front = front->shadowed_;
      front->shadowed_ = node;
    }
    return;
  }
}

void TStDictionary::EraseSlot(size_t at) {
  // Linear probing without tombstones: a slot further on that could have
  // sat here moves back, so that no probe run has a hole.
  const size_t mask = tags_.size() - 1;
  fronts_[at] = nullptr;
  tags_[at] = 0;
  --keys_;
  for (size_t next = (at + 1) & mask; tags_[next] != 0; next = (next + 1) & mask) {
    const size_t home = fronts_[next]->index_hash_ & mask;
    if (((next - home) & mask) < ((next - at) & mask)) continue;  // its home lies after the hole
    fronts_[at] = fronts_[next];
    tags_[at] = tags_[next];
    fronts_[next] = nullptr;
    tags_[next] = 0;
    at = next;
  }
  // The key's bits stay set (other keys may share them) until removals
  // outnumber the keys left and the filter is made again.
  if (!filter_.empty() && ++filter_stale_ > static_cast<size_t>(keys_) + kFilterMinSlots) RebuildFilter();
}

void TStDictionary::AddKey(const TKey& key, void* value) {
  auto* node = new TStDictNode(key.bytes, key.hash, key.index_hash, value);
  node->stamp_ = ++last_stamp_;
  IndexNode(node, true);
  ++count_;
}

bool TStDictionary::RemoveKey(const TKey& key, const void* value, bool match_value) {
  const size_t at = Slot(key);
  if (at == kNoSlot) return false;
  TStDictNode* node = fronts_[at];
  if (!match_value || node->value_ == value) {
    if (node->shadowed_ != nullptr) {
      fronts_[at] = node->shadowed_;
    } else {
      EraseSlot(at);
    }
  } else {
    TStDictNode* newer = node;
    for (node = node->shadowed_; node != nullptr && node->value_ != value; node = node->shadowed_)
      newer = node;
    if (node == nullptr) return false;
    newer->shadowed_ = node->shadowed_;
  }
  --count_;
  node->Free();
  return true;
}

void TStDictionary::Add(std::string_view key, void* value) { AddKey(Normalise(key), value); }

TStDictNode* TStDictionary::FindNode(std::string_view key) { return Probe(key); }

void TStDictionary::PrefetchKey(std::string_view key) const {
  if (tags_.empty()) return;
  const uint32_t index_hash = IndexHash(key);
  const size_t at = index_hash & (tags_.size() - 1);
  __builtin_prefetch(&tags_[at]);
  __builtin_prefetch(&fronts_[at]);
  if (!filter_.empty()) __builtin_prefetch(&filter_[FilterWord(FilterMix(index_hash))]);
}

void TStDictionary::Update(std::string_view key, void* value) {
  TStDictNode* node = FindNode(key);
  if (node == nullptr) {
    throw ECallerError("Dictionnaire : la cl\xE9 \"" + std::string(key) + "\" n'existe pas.");  // clé
  }
  node->value_ = value;
}

void TStDictionary::Set(std::string_view key, void* value) {
  const TKey normalised = Normalise(key);
  if (value == nullptr) {
    RemoveKey(normalised, nullptr, false);
  } else if (TStDictNode* node = Lookup(normalised)) {
    node->value_ = value;
  } else {
    AddKey(normalised, value);
  }
}

bool TStDictionary::Find(std::string_view key, void*& value) {
  TStDictNode* node = FindNode(key);
  value = node != nullptr ? node->value_ : nullptr;
  return node != nullptr;
}

void* TStDictionary::Get(std::string_view key) {
  TStDictNode* node = FindNode(key);
  return node != nullptr ? node->value_ : nullptr;
}

bool TStDictionary::Remove(std::string_view key) { return RemoveKey(Normalise(key), nullptr, false); }

bool TStDictionary::RemoveValue(std::string_view key, const void* value) {
  return RemoveKey(Normalise(key), value, true);
}

void TStDictionary::AddObjectKey(const void* object, void* value) { AddKey(ObjectKey(object), value); }

void* TStDictionary::GetObjectKey(const void* object) {
  TStDictNode* node = Lookup(ObjectKey(object));
  return node != nullptr ? node->value_ : nullptr;
}

bool TStDictionary::ExistsObjectKey(const void* object) { return Lookup(ObjectKey(object)) != nullptr; }

bool TStDictionary::RemoveObjectKey(const void* object) {
  return RemoveKey(ObjectKey(object), nullptr, false);
}

std::vector<TStDictNode*> TStDictionary::Nodes() const {
  std::vector<TStDictNode*> nodes;
  nodes.reserve(static_cast<size_t>(count_));
  for (TStDictNode* front : fronts_) {
    for (TStDictNode* node = front; node != nullptr; node = node->shadowed_) nodes.push_back(node);
  }
  return nodes;
}

std::vector<TStDictNode*> TStDictionary::NodesInWalkOrder() const {
  struct TPlace {
    uint32_t bucket;
    uint64_t stamp;
    TStDictNode* node;
  };
  std::vector<TPlace> places;
  places.reserve(static_cast<size_t>(count_));
  const auto buckets = static_cast<uint32_t>(bucket_count_);
  for (TStDictNode* front : fronts_) {
    for (TStDictNode* node = front; node != nullptr; node = node->shadowed_) {
      places.push_back({node->hash_ % buckets, node->stamp_, node});
    }
  }
  // Bucket by bucket, each chain from its front (the highest stamp).
  std::sort(places.begin(), places.end(), [](const TPlace& a, const TPlace& b) {
    return a.bucket != b.bucket ? a.bucket < b.bucket : a.stamp > b.stamp;
  });
  std::vector<TStDictNode*> nodes;
  nodes.reserve(places.size());
  for (const TPlace& place : places) nodes.push_back(place.node);
  return nodes;
}

void TStDictionary::FreeNodes() {
  for (TStDictNode* node : Nodes()) node->Free();
  std::fill(fronts_.begin(), fronts_.end(), nullptr);
  std::fill(tags_.begin(), tags_.end(), 0);
  std::fill(filter_.begin(), filter_.end(), 0);
  filter_stale_ = 0;
  keys_ = 0;
  count_ = 0;
}

void TStDictionary::Clear() { FreeNodes(); }

void TStDictionary::FreeAll() {
  // Values are collected first: giving one up may remove keys from this very
  // dictionary.
  std::vector<void*> values;
  values.reserve(static_cast<size_t>(count_));
  Iterate([&values](TStDictNode* node) {
    values.push_back(node->value());
    return true;
  });
  for (void* value : values) ::xan::FreeObject(static_cast<TSuperXanObject*>(value));
  Clear();
}

void TStDictionary::Resize(int n) {
  CheckBucketCount(n);
  // Re-filing bucket by bucket at the back of each new chain keeps, within
  // every new chain, the order of the walk before: stamps counting down
  // along that walk say so.
  const std::vector<TStDictNode*> walk = NodesInWalkOrder();
  bucket_count_ = n;
  last_stamp_ = walk.size();
  uint64_t stamp = last_stamp_;
  for (TStDictNode* node : walk) node->stamp_ = stamp--;
}

TStDictNode* TStDictionary::Iterate(TIterateCallback callback, void* data) const {
  for (TStDictNode* node : NodesInWalkOrder()) {
    if (!callback(node, data)) return node;
  }
  return nullptr;
}

void TStDictionary::KeysToStringList(TNewStringList& list) const {
  list.Clear();
  Iterate([&list](TStDictNode* node) {
    list.AddObject(node->key(), node->Value<TSuperXanObject>());
    return true;
  });
}

void TStDictionary::ValuesToList(TSuperNewList& list) const {
  list.Clear();
  Iterate([&list](TStDictNode* node) {
    list.Add(node->value());
    return true;
  });
}

size_t TStDictionary::GetMemorySize() const {
  size_t size = TSuperXanContainer::GetMemorySize() + fronts_.capacity() * sizeof(TStDictNode*) +
                tags_.capacity() * sizeof(uint16_t);
  for (const TStDictNode* node : Nodes()) {
    size += sizeof(TStDictNode) + (node->KeyInline() ? 0 : node->key_length_);
  }
  return size;
}

void TStDictionary::DestroyContent() {
  FreeNodes();
  std::vector<TStDictNode*>().swap(fronts_);
  std::vector<uint16_t>().swap(tags_);
  TSuperXanContainer::DestroyContent();
}

// ---- TDicoOrdreInsertion ---------------------------------------------------

TDicoOrdreInsertion::TDicoOrdreInsertion(int bucket_count)
    : dico_(new TXanDico(bucket_count)), list_(new TXanListWithAdd()) {}

TDicoOrdreInsertion::~TDicoOrdreInsertion() { ReleaseParts(); }

void TDicoOrdreInsertion::Add(std::string_view key, void* value) {
  auto* node = new TXanListNodeWithKey(value, key);
  dico_->Add(key, node);
  list_->AddFirst(node);
}

void* TDicoOrdreInsertion::Find(std::string_view key) {
  auto* node = dico_->Get<TXanListNodeWithKey>(key);
  return node != nullptr ? node->data() : nullptr;
}

void* TDicoOrdreInsertion::Oldest() const {
  TXanListNode* tail = list_->Tail();
  return tail != nullptr ? tail->data() : nullptr;
}

void TDicoOrdreInsertion::RemoveOldest() {
  auto* tail = static_cast<TXanListNodeWithKey*>(list_->Tail());
  if (tail == nullptr) return;
  // By node, not by key: a key added twice has a newer node under it.
  dico_->RemoveValue(tail->key(), tail);
  ::xan::FreeObject(tail);
}

bool TDicoOrdreInsertion::Remove(std::string_view key) {
  auto* node = dico_->Get<TXanListNodeWithKey>(key);
  if (node == nullptr) return false;
  dico_->RemoveValue(key, node);
  ::xan::FreeObject(node);
  return true;
}

void TDicoOrdreInsertion::Clear() {
  list_->FreeAll();
  dico_->Clear();
}

bool TDicoOrdreInsertion::IsEmpty() const { return list_->IsEmpty(); }

int TDicoOrdreInsertion::Count() const { return list_->Count(); }

TNewStringList* TDicoOrdreInsertion::KeysNewestFirst() const {
  auto* keys = new TNewStringList();
  for (TXanListNode* node : *list_) keys->Add(static_cast<TXanListNodeWithKey*>(node)->key());
  return keys;
}

void TDicoOrdreInsertion::ReleaseParts() {
  if (list_ != nullptr) {
    list_->FreeAll();
    list_->Free();
    list_ = nullptr;
  }
  if (dico_ != nullptr) {
    dico_->Free();
    dico_ = nullptr;
  }
}

void TDicoOrdreInsertion::DestroyContent() {
  ReleaseParts();
  TSuperXanObject::DestroyContent();
}

// ---- TXanCountingSet -------------------------------------------------------

namespace {

// The decimal text of a number, in a caller's buffer.
std::string_view DecimalKey(int64_t number, char (&buffer)[24]) {
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return {buffer, static_cast<size_t>(result.ptr - buffer)};
}

}  // namespace

TXanCountingSet::TXanCountingSet(int bucket_count) : dico_(new TXanDico(bucket_count)) {}

TXanCountingSet::~TXanCountingSet() {
  if (dico_ != nullptr) dico_->Free();
}

void TXanCountingSet::Add(int64_t number) {
  char buffer[24];
  const std::string_view key = DecimalKey(number, buffer);
  if (TStDictNode* node = dico_->FindNode(key)) {
    node->set_value(reinterpret_cast<void*>(reinterpret_cast<intptr_t>(node->value()) + 1));
  } else {
    dico_->Add(key, reinterpret_cast<void*>(intptr_t{1}));
  }
}

bool TXanCountingSet::Contains(int64_t number) {
  char buffer[24];
  return dico_->Exists(DecimalKey(number, buffer));
}

int64_t TXanCountingSet::CountOf(int64_t number) {
  char buffer[24];
  return reinterpret_cast<intptr_t>(dico_->Get(DecimalKey(number, buffer)));
}

void TXanCountingSet::DestroyContent() {
  if (dico_ != nullptr) dico_->Free();
  dico_ = nullptr;
  TSuperXanObject::DestroyContent();
}

}  // namespace xan
