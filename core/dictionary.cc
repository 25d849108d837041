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

// ---- TStDictionary ---------------------------------------------------------

TStDictionary::TStDictionary(int requested_size) {
  const int bucket_count = PrimeAtLeast(requested_size);
  CheckBucketCount(bucket_count);
  buckets_.assign(static_cast<size_t>(bucket_count), nullptr);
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

template <class ByteAt>
TStDictionary::TKey TStDictionary::FillKey(size_t length, ByteAt byte_at) const {
  char* out = TXanStringBuffer::Shared().Prepare(length);
  uint32_t hash = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = byte_at(i);
    out[i] = static_cast<char>(byte);
    hash ^= std::rotl(static_cast<uint32_t>(byte), static_cast<int>(i & 31));
  }
  const std::string_view bytes(out, length);
  if (hash_ != &RotateXorHash) hash = hash_(bytes);
  return {bytes, hash};
}

TStDictionary::TKey TStDictionary::Normalise(std::string_view key) const {
  // The key may lie in the shared buffer itself: byte i is read before it is written.
  const char* source = key.data();
  return FillKey(key.size(), [source](size_t i) { return UpperAscii(static_cast<uint8_t>(source[i])); });
}

TStDictionary::TKey TStDictionary::ObjectKey(const void* object) const {
  const auto address = reinterpret_cast<uintptr_t>(object);
  return FillKey(kObjectKeyLength, [address](size_t i) {
    return static_cast<uint8_t>(((address >> i) & 1) != 0 ? 0x81 : 0x80);
  });
}

bool TStDictionary::Equal(const TStDictNode& node, const TKey& key) const {
  if (node.hash_ != key.hash || node.key_.size() != key.bytes.size()) return false;
  if (std::memcmp(node.key_.data(), key.bytes.data(), key.bytes.size()) == 0) return true;
  return !case_sensitive_ && CompareTextCaseless(node.key_, key.bytes) == 0;
}

TStDictNode* TStDictionary::Lookup(const TKey& key) {
  TStDictNode*& head = Bucket(key.hash);
  for (TStDictNode** link = &head; *link != nullptr; link = &(*link)->next_) {
    TStDictNode* node = *link;
    if (!Equal(*node, key)) continue;
    if (link != &head) {
      *link = node->next_;
      node->next_ = head;
      head = node;
    }
    return node;
  }
  return nullptr;
}

void TStDictionary::AddKey(const TKey& key, void* value) {
  auto* node = new TStDictNode(key.bytes, key.hash, value);
  TStDictNode*& head = Bucket(key.hash);
  node->next_ = head;
  head = node;
  ++count_;
}

bool TStDictionary::RemoveKey(const TKey& key, const void* value, bool match_value) {
  for (TStDictNode** link = &Bucket(key.hash); *link != nullptr; link = &(*link)->next_) {
    TStDictNode* node = *link;
    if (!Equal(*node, key) || (match_value && node->value_ != value)) continue;
    *link = node->next_;
    --count_;
    node->Free();
    return true;
  }
  return false;
}

void TStDictionary::Add(std::string_view key, void* value) { AddKey(Normalise(key), value); }

TStDictNode* TStDictionary::FindNode(std::string_view key) { return Lookup(Normalise(key)); }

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

void TStDictionary::FreeNodes() {
  for (TStDictNode*& head : buckets_) {
    TStDictNode* node = head;
    head = nullptr;
    while (node != nullptr) {
      TStDictNode* next = node->next_;
      node->Free();
      node = next;
    }
  }
  count_ = 0;
}

void TStDictionary::Clear() { FreeNodes(); }

void TStDictionary::FreeAll() {
  // Values are collected first: giving one up may remove keys from this very
  // dictionary, which must not happen under a walk of its chains.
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
  std::vector<TStDictNode*> fresh(static_cast<size_t>(n), nullptr);
  std::vector<TStDictNode*> tails(static_cast<size_t>(n), nullptr);
  // Appending at the tail of each new chain keeps a shadowed key behind
  // the newer one that shadows it.
  for (TStDictNode* node : buckets_) {
    while (node != nullptr) {
      TStDictNode* next = node->next_;
      const size_t bucket = node->hash_ % static_cast<uint32_t>(n);
      node->next_ = nullptr;
      if (tails[bucket] != nullptr) {
        tails[bucket]->next_ = node;
      } else {
        fresh[bucket] = node;
      }
      tails[bucket] = node;
      node = next;
    }
  }
  buckets_.swap(fresh);
}

TStDictNode* TStDictionary::Iterate(TIterateCallback callback, void* data) const {
  for (TStDictNode* node : buckets_) {
    while (node != nullptr) {
      TStDictNode* next = node->next_;
      if (!callback(node, data)) return node;
      node = next;
    }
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
  size_t size = TSuperXanContainer::GetMemorySize() + buckets_.capacity() * sizeof(TStDictNode*);
  Iterate([&size](TStDictNode* node) {
    size += sizeof(TStDictNode) + node->key().capacity();
    return true;
  });
  return size;
}

void TStDictionary::DestroyContent() {
  FreeNodes();
  std::vector<TStDictNode*>().swap(buckets_);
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
