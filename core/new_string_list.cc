// The string list.
#include "core/new_string_list.h"

#include <utility>

#include "core/global_settings.h"
#include "core/new_list.h"
#include "core/stream.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {

// Class registration; CreateOfClass and Clone make string lists through the class object,
// including those of subclasses.
XAN_IMPLEMENT_CLASS(TNewStringList)

namespace {

// Entries reserved at construction for a list that lives in a stack scope, so short-lived lists
// there need no growth at first.
constexpr int kPileCapacity = 64;

}  // namespace

// The allocator is fixed from the pile flag once, so every later array of this list, including
// those made by reserve and by Clear, comes from the same place.
TNewStringList::TNewStringList()
    : entries_(detail::TPileOrHeapAllocator<TStringListEntry>(HasFlag(kFlagAllocatedOnPile))) {
  if (HasFlag(kFlagAllocatedOnPile)) entries_.reserve(kPileCapacity);
}

// The new list starts unsorted, so AddObject appends each pair in order; the other's sorted flag
// and duplicates rule are not copied.
TNewStringList* TNewStringList::CreateCopy(const TNewStringList& other) {
  auto* copy = new TNewStringList();
  copy->entries_.reserve(other.entries_.capacity());
  for (const TStringListEntry& entry : other.entries_) copy->AddObject(entry.string, entry.object);
  return copy;
}

// The class must create a TNewStringList or a subclass; otherwise the object it made is freed
// before the ECallerError is raised.
TNewStringList* TNewStringList::CreateOfClass(const TXanClass* cls) {
  const TXanClass& list_class = cls != nullptr ? *cls : StaticClass();
  TSuperXanObject* created = list_class.Create();
  auto* list = dynamic_cast<TNewStringList*>(created);
  if (list == nullptr) {
    created->Free();
    throw ECallerError(std::string("La classe ") + list_class.ClassName() +
                       " n'est pas une liste de cha\xEEnes.");  // chaînes
  }
  return list;
}

// Worked: 0 -> 4, 4 -> 8, 8 -> 12 (below 9 adds 4), 12 -> 28 and on by 16 up to 76, then 76 -> 95
// (adds a quarter, 19).
int TNewStringList::NextCapacity(int capacity) {
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity >= 9) return capacity + 16;
  return capacity + 4;
}

// Reserves only when full, so the capacity follows NextCapacity instead of the vector's own
// growth; the append or insert that follows then does not reallocate.
void TNewStringList::MakeRoomForOne() {
  if (entries_.size() == entries_.capacity()) {
    entries_.reserve(static_cast<size_t>(NextCapacity(Capacity())));
  }
}

void TNewStringList::Append(std::string_view string, TSuperXanObject* object) {
  MakeRoomForOne();
  // Made in place: no entry to move in afterwards.
  TStringListEntry& entry = entries_.emplace_back();
  entry.string.assign(string.data(), string.size());
  entry.object = object;
}

// Sorted with kDuplicatesIgnore, a string already present answers its index and the given object
// is not stored. Under kDuplicatesAccept the new entry goes in front of the first equal one.
int TNewStringList::AddObject(std::string_view string, TSuperXanObject* object) {
  if (!sorted_) {
    Append(string, object);
    return Count() - 1;
  }
  int index;
  if (Find(string, index) && duplicates_ == kDuplicatesIgnore) return index;
  InsertObject(index, string, object);
  return index;
}

void TNewStringList::InsertObject(int index, std::string_view string, TSuperXanObject* object) {
  MakeRoomForOne();
  entries_.insert(entries_.begin() + index, TStringListEntry{std::string(string), object});
}

void TNewStringList::Delete(int index) { entries_.erase(entries_.begin() + index); }

void TNewStringList::Exchange(int i, int j) {
  std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(j)]);
}

// Assumes the entries are in the caseless order; each probe compares entry i with the key.
bool TNewStringList::Find(std::string_view string, int& index) const {
  return SortedSearch(
      Count(), duplicates_ == kDuplicatesAccept, [&](int i) { return CompareTextCaseless(Get(i), string); },
      index);
}

int TNewStringList::IndexOf(std::string_view string) const {
  if (sorted_) {
    int index;
    return Find(string, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (SameTextCaseless(Get(i), string)) return i;
  }
  return -1;
}

// A sorted list uses the locale-aware binary search, so the ASCII comparison serves unsorted lists
// only. Comparing lengths first skips strings that cannot match.
int TNewStringList::IndexOfAscii(std::string_view string) const {
  if (sorted_) return IndexOf(string);
  for (int i = 0; i < Count(); ++i) {
    const std::string& entry = Get(i);
    if (entry.size() == string.size() && CompareAsciiCaseless(entry, string) == 0) return i;
  }
  return -1;
}

// Sort runs while sorted_ is still false, because SortRaw does nothing on a list flagged sorted;
// swapping these two steps would leave the entries unsorted.
void TNewStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) Sort();
  sorted_ = sorted;
}

void TNewStringList::Sort() {
  CustomSort(
      [](const TNewStringList& list, int i, int j) { return CompareTextCaseless(list.Get(i), list.Get(j)); });
}

// Custom sorts also do nothing on a list flagged sorted.
void TNewStringList::SortRaw(TRawCompare compare, void* context) {
  if (sorted_ || Count() < 2) return;
  auto compare_at = [&](int i, int j) { return compare(context, *this, i, j); };
  auto exchange = [this](int i, int j) { Exchange(i, j); };
  QuickSortPositions(0, Count() - 1, compare_at, exchange);
}

// Swapping with an empty vector carrying the same allocator frees the array (clear would keep the
// capacity) and keeps a pile list on the pile.
void TNewStringList::Clear() { TEntries(entries_.get_allocator()).swap(entries_); }

// A list added to itself is walked through a copy, since AddObject may reallocate entries_ during
// the loop. A sorted list places each pair by its search and duplicates rule.
void TNewStringList::AddStrings(const TNewStringList& other) {
  if (&other == this) {
    const TEntries copy(entries_);
    for (const TStringListEntry& entry : copy) AddObject(entry.string, entry.object);
    return;
  }
  for (const TStringListEntry& entry : other.entries_) AddObject(entry.string, entry.object);
}

// This list's sorted flag and duplicates rule are kept and decide where the other's pairs go.
void TNewStringList::Assign(const TNewStringList& other) {
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

// The length is counted first, each string plus 2 for CR LF, so one allocation builds the text:
// "a" and "bc" give 7 characters.
std::string TNewStringList::GetText() const {
  size_t length = 0;
  for (const TStringListEntry& entry : entries_) length += entry.string.size() + 2;
  std::string text;
  text.reserve(length);
  for (const TStringListEntry& entry : entries_) {
    text += entry.string;
    text += "\r\n";
  }
  return text;
}

// Trace "a\r\nb\n\nc": CR adds "a" and skips its LF, LF adds "b", the next LF adds an empty entry,
// "c" is added after the loop. A final line break adds no empty entry.
void TNewStringList::SetText(std::string_view text) {
  Clear();
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    Add(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = ++i;
  }
  if (start < text.size()) Add(text.substr(start));
}

// Reads only from the current position; at or past the end the text is empty and the list ends
// empty.
void TNewStringList::LoadFromStream(TStream& stream) {
  const int64_t position = stream.GetPosition();
  const int64_t size = stream.GetSize();
  std::string text;
  if (size > position) {
    text.resize(static_cast<size_t>(size - position));
    stream.ReadBuffer(text.data(), text.size());
  }
  SetText(text);
}

void TNewStringList::LoadFromFile(std::string_view path) {
  TFileStream file(path, host::FileAccess::kRead, host::FileShare::kDenyWrite);
  LoadFromStream(file);
}

void TNewStringList::SaveToStream(TStream& stream) const {
  const std::string text = GetText();
  stream.WriteBuffer(text.data(), text.size());
}

void TNewStringList::SaveToFile(std::string_view path) const {
  // With no_save set, nothing is written and no error is raised.
  if (GlobalSettings().no_save) return;
  // Created through the current-directory stack once it exists.
  std::unique_ptr<TStream> file = CreateFileForWriting(path);
  SaveToStream(*file);
  // Only a TFileStream is closed here; the unique_ptr frees whatever stream was made.
  if (auto* host_file = dynamic_cast<TFileStream*>(file.get())) host_file->Close();
}

// Trace with ",": "a,,b," and "a,,b" both give "a", "", "b"; an empty text gives one empty part.
// Parts go through Add, so a sorted list sorts them.
TNewStringList* TNewStringList::Split(std::string_view text, std::string_view separator,
                                      const TXanClass* cls) {
  TNewStringList* list = CreateOfClass(cls);
  if (separator.empty()) {
    list->Add(text);
    return list;
  }
  const bool closed = text.ends_with(separator);
  size_t start = 0;
  for (;;) {
    const size_t found = text.find(separator, start);
    if (found == std::string_view::npos) {
      if (!closed) list->Add(text.substr(start));
      return list;
    }
    list->Add(text.substr(start, found - start));
    start = found + separator.size();
  }
}

// The cloning switch is on only while the copy is created; Clear drops anything that creation
// added, and entries are pushed as they are, so their order is kept.
TSuperXanObject* TNewStringList::Clone(const TXanClass* cls) const {
  TNewStringList* copy;
  {
    TFlagScope cloning(ObjectSwitches().cloning, true);
    copy = CreateOfClass(cls != nullptr ? cls : &ClassType());
  }
  copy->Clear();
  copy->entries_.reserve(entries_.size());
  for (const TStringListEntry& entry : entries_) copy->entries_.push_back(entry);
  copy->sorted_ = sorted_;
  copy->duplicates_ = duplicates_;
  return copy;
}

// Counts the entry array by capacity, not count, plus each string's capacity; the objects are not
// counted.
size_t TNewStringList::GetMemorySize() const {
  size_t size = TSuperXanObject::GetMemorySize() + entries_.capacity() * sizeof(TStringListEntry);
  for (const TStringListEntry& entry : entries_) size += entry.string.capacity();
  return size;
}

// The entries and their array are released before the base class destroys its own content.
void TNewStringList::DestroyContent() {
  Clear();
  TSuperXanObject::DestroyContent();
}

}  // namespace xan
