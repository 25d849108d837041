// A list of (string, object) pairs that can be kept sorted: the framework's
// string list. Sorting and searching use the locale-aware case-insensitive
// comparison; the objects are not owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_allocators.h"
#include "core/xan_object.h"

namespace xan {

class TStream;

struct TStringListEntry {
  std::string string;
  TSuperXanObject* object = nullptr;
};

namespace detail {

// Arrays of a list that lives in a stack scope come from the scope too.
template <class T>
class TPileOrHeapAllocator {
 public:
  using value_type = T;
  explicit TPileOrHeapAllocator(bool on_pile = false) : on_pile_(on_pile) {}
  template <class U>
  TPileOrHeapAllocator(const TPileOrHeapAllocator<U>& other) : on_pile_(other.on_pile()) {}

  T* allocate(size_t n) {
    if (on_pile_) return static_cast<T*>(TPileAlloc::Instance().Alloc(n * sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* memory, size_t n) {
    if (on_pile_) {
      TPileAlloc::Instance().Release(memory, n * sizeof(T));
    } else {
      ::operator delete(memory);
    }
  }
  bool on_pile() const { return on_pile_; }
  bool operator==(const TPileOrHeapAllocator&) const = default;

 private:
  bool on_pile_;
};

}  // namespace detail

// Index arguments are not checked: callers keep 0 <= index < Count().
class TNewStringList : public TSuperXanObject {
  XAN_CLASS(TNewStringList, TSuperXanObject)

 public:
  // Duplicates rule. 0: adding a string already present in a sorted list
  // answers the existing index; any other value adds it; kDuplicatesAccept
  // also makes a search find the first of equal strings.
  static constexpr uint8_t kDuplicatesIgnore = 0;
  static constexpr uint8_t kDuplicatesAccept = 1;

  // Empty, unsorted; room for 64 entries at once in a stack scope.
  TNewStringList();
  // A new list with the other's capacity and every pair added with AddObject.
  static TNewStringList* CreateCopy(const TNewStringList& other);

  int Count() const { return static_cast<int>(entries_.size()); }
  int Capacity() const { return static_cast<int>(entries_.capacity()); }
  bool IsEmpty() const { return entries_.empty(); }

  // Unsorted: appends. Sorted: inserts at the search position, or answers
  // the existing index when the string is there and duplicates is 0.
  int Add(std::string_view string) { return AddObject(string, nullptr); }
  int AddObject(std::string_view string, TSuperXanObject* object);
  void Insert(int index, std::string_view string) { InsertObject(index, string, nullptr); }
  void InsertObject(int index, std::string_view string, TSuperXanObject* object);
  void Delete(int index);
  void DeleteLast() { entries_.pop_back(); }
  void Exchange(int i, int j);

  const std::string& Get(int index) const { return entries_[static_cast<size_t>(index)].string; }
  const std::string& operator[](int index) const { return Get(index); }
  using TSuperXanObject::GetObject;
  TSuperXanObject* GetObject(int index) const { return entries_[static_cast<size_t>(index)].object; }
  template <class T>
  T* GetObject(int index) const {
    return static_cast<T*>(GetObject(index));
  }
  void Put(int index, std::string_view string) { entries_[static_cast<size_t>(index)].string = string; }
  void PutObject(int index, TSuperXanObject* object) { entries_[static_cast<size_t>(index)].object = object; }

  // Sorted: the binary search. Unsorted: the first entry equal under the
  // locale-aware (IndexOf) or ASCII (IndexOfAscii) caseless comparison. -1 if none.
  int IndexOf(std::string_view string) const;
  int IndexOfAscii(std::string_view string) const;
  bool Contains(std::string_view string) const { return IndexOfAscii(string) != -1; }
  // Binary search; `index` is where the string is or would go.
  bool Find(std::string_view string, int& index) const;

  bool Sorted() const { return sorted_; }
  // Turning it on sorts first.
  void SetSorted(bool sorted);
  uint8_t Duplicates() const { return duplicates_; }
  void SetDuplicates(uint8_t duplicates) { duplicates_ = duplicates; }

  // Quicksort (not stable) unless the list is flagged sorted or shorter than 2.
  void Sort();
  // compare(list, i, j) -> <0, 0, >0 for the entries at i and j.
  template <class Compare>
  void CustomSort(Compare compare) {
    SortRaw([](void* context, const TNewStringList& list, int i,
               int j) { return (*static_cast<Compare*>(context))(list, i, j); },
            &compare);
  }

  // Drops every entry (the objects are not given up): count and capacity 0.
  void Clear();
  void AddStrings(const TNewStringList& other);
  void Assign(const TNewStringList& other);

  // Every string followed by CR LF, the last one too.
  std::string GetText() const;
  // Clear, then one entry per line; a line ends at CR, LF or CR LF.
  void SetText(std::string_view text);
  // Reads from the stream's position to its end.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(std::string_view path);
  void SaveToStream(TStream& stream) const;
  void SaveToFile(std::string_view path) const;

  // A new list (of class `cls`, TNewStringList by default) of the parts of
  // `text` between separators, empty parts included; the text ends with an
  // implicit separator unless it already ends with one. An empty separator
  // gives the whole text as one part.
  static TNewStringList* Split(std::string_view text, std::string_view separator,
                               const TXanClass* cls = nullptr);

  // A list of the same (or given) class with the same pairs, sorted flag
  // and duplicates rule.
  TSuperXanObject* Clone(const TXanClass* cls = nullptr) const override;

  std::span<const TStringListEntry> Entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  size_t GetMemorySize() const override;
  void DestroyContent() override;

  // The capacity that follows `capacity` when a full list grows:
  // 0 -> 4 -> 8 -> 12 -> 28 -> 44 -> 60 -> 76 -> 95 -> ...
  static int NextCapacity(int capacity);

 private:
  using TRawCompare = int (*)(void* context, const TNewStringList& list, int i, int j);
  using TEntries = std::vector<TStringListEntry, detail::TPileOrHeapAllocator<TStringListEntry>>;

  static TNewStringList* CreateOfClass(const TXanClass* cls);
  void SortRaw(TRawCompare compare, void* context);
  void MakeRoomForOne();
  void Append(std::string_view string, TSuperXanObject* object);

  TEntries entries_;
  bool sorted_ = false;
  uint8_t duplicates_ = kDuplicatesIgnore;
};

}  // namespace xan
