// The array lists: growable arrays of pointers tuned for very many small
// lists. A list of one item keeps it in the items pointer itself (no array),
// arrays of exactly four slots come from a fixed-block allocator, and a list
// that lives in a stack-allocation scope takes its arrays from the scope.
// Also the compact list (count in the flag word, no spare slots) and a small
// sorted pointer list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/class_block_allocator.h"
#include "core/xan_object.h"
#include "core/xanor_property.h"
#include "platform/errors.h"

namespace xan {

// A container refused an operation; code() is the framework's error number.
class EContainerError : public ECallerError {
 public:
  EContainerError(const std::string& message, int code) : ECallerError(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Raised for a table size of 0 or less.
constexpr int kContainerErrorBadSize = 53;

// The binary search of the sorted lists. `order(i)` compares entry i with
// the key (<0, 0, >0). Answers whether an equal entry exists; `index` is
// where it is, or where the key would go. With `first_of_equals` the index
// is that of the first equal entry, else of any one.
template <class Order>
bool SortedSearch(int count, bool first_of_equals, Order order, int& index) {
  bool found = false;
  int lo = 0;
  int hi = count - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int sign = order(mid);
    if (sign < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (sign == 0) {
        found = true;
        if (!first_of_equals) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// The quicksort of the array and string lists over positions left..right.
// `compare(i, j)` compares the items at positions i and j (<0, 0, >0);
// `exchange(i, j)` swaps them. The pivot is the item in the middle of the
// range, followed through exchanges; the left scan advances while an item
// is below it, the right scan retreats while one is above it. Not stable:
// equal items end up where this order of scans and exchanges puts them,
// which saved lists show, so the order must not change.
template <class Compare, class Exchange>
void QuickSortPositions(int left, int right, Compare& compare, Exchange& exchange) {
  int i;
  do {
    i = left;
    int j = right;
    int pivot = left + (right - left) / 2;
    do {
      while (compare(i, pivot) < 0) ++i;
      while (compare(j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) exchange(i, j);
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSortPositions(left, j, compare, exchange);
    left = i;
  } while (i < right);
}

// Base of the framework's containers.
class TSuperXanContainer : public TSuperXanObject {
  XAN_CLASS(TSuperXanContainer, TSuperXanObject)

 public:
  // Empties the container without giving the items up.
  virtual void Clear() {}
  // Gives the items up and empties the container.
  virtual void ClearContent() {}
  // ClearContent, then gives the container up. Null-safe.
  static void FreeContainer(TSuperXanContainer* container);
};

// Iterates over a list's slots as T*.
template <class T>
class TListItems {
 public:
  class iterator {
   public:
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(void* const* slot) : slot_(slot) {}
    T* operator*() const { return static_cast<T*>(*slot_); }
    iterator& operator++() {
      ++slot_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++slot_;
      return before;
    }
    bool operator==(const iterator&) const = default;

   private:
    void* const* slot_ = nullptr;
  };

  explicit TListItems(std::span<void* const> slots) : slots_(slots) {}
  iterator begin() const { return iterator(slots_.data()); }
  iterator end() const { return iterator(slots_.data() + slots_.size()); }
  size_t size() const { return slots_.size(); }

 private:
  std::span<void* const> slots_;
};

// The untyped array list. Index arguments are not checked: callers keep
// 0 <= index < Count() (index <= Count() for Insert).
class TSuperNewList : public TSuperXanContainer {
  XAN_CLASS(TSuperNewList, TSuperXanContainer)

 public:
  // Empty; capacity 64 at once when the list itself lives in a stack scope.
  TSuperNewList();
  explicit TSuperNewList(int capacity);
  ~TSuperNewList() override;

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }

  // Appends, growing first when full; answers the index.
  int Add(void* item);
  // Appends; always answers -1.
  int AddNoIndex(void* item);
  // Appends unless the item (by identity) is already there: index or -1.
  int AddUnique(void* item);
  void Insert(int index, void* item);
  // On a list of capacity 1 both replace or read the single item whatever the index.
  void Put(int index, void* item);
  void* Get(int index) const { return capacity_ == 1 ? items_ : Slots()[index]; }
  template <class T>
  T* Get(int index) const {
    return static_cast<T*>(Get(index));
  }
  void* operator[](int index) const { return Get(index); }
  // Sets the count to index + 1 first when the list is shorter.
  void PutGrowing(int index, void* item);
  int IndexOf(const void* item) const;
  void Delete(int index);
  void DeleteLast() { Delete(count_ - 1); }
  // Deletes every null item.
  void Pack();
  // Grows the capacity to exactly n when needed; new slots hold null.
  void SetCount(int n);
  void SetCapacity(int n);
  // Frees the array: count and capacity 0.
  void Clear() override;
  // Empties the list but keeps its array, for lists reused in loops.
  void ResetCount();

  // Quicksort (not stable) with compare(a, b) -> int over the items.
  template <class Compare>
  void Sort(Compare compare) {
    SortRaw([](void* context, void* a, void* b) { return (*static_cast<Compare*>(context))(a, b); },
            &compare);
  }

  // Copies the count and items of `other`; the capacity grows to the other's when smaller.
  void Assign(const TSuperNewList& other);
  // Inserts the other list's items in front, keeping their order.
  void InsertAllAtFront(const TSuperNewList& other);
  void AddAll(const TSuperNewList& other);
  void AddAllNoIndex(const TSuperNewList& other) { AddAll(other); }

  // A list of the same (or given) class holding the same pointers.
  TSuperXanObject* Clone(const TXanClass* cls = nullptr) const override;

  // The content as the reflection's "ContentList" (an object list), so that
  // a list saved, loaded or cloned as an object keeps its items: the list
  // itself when it is a TNewList, else null (its items need not be objects).
  TNewList* ContentList() const;
  // Takes the items of `list`, which stays its owner's; a list handed
  // itself (or null) changes nothing.
  void SetContentList(TNewList* list);
  XAN_XANOR(TSuperNewList);

  // The items in order (a capacity-1 list presents its inline item).
  std::span<void* const> Items() const { return {Slots(), static_cast<size_t>(count_)}; }
  template <class T>
  TListItems<T> As() const {
    return TListItems<T>(Items());
  }
  void* const* begin() const { return Slots(); }
  void* const* end() const { return Slots() + count_; }

  size_t GetMemorySize() const override;
  size_t GetFullMemorySize() const override;
  void DestroyContent() override;

  // The capacity that follows `capacity` when a full list grows:
  // 0 -> 1 -> 4 -> 8 -> 12 -> 28 -> 44 -> 60 -> 76 -> 95 -> ...
  static int NextCapacity(int capacity);

  // A new, empty list of class `cls`; ECallerError when `cls` is not an array list.
  static TSuperNewList* CreateList(const TXanClass& cls);

 protected:
  // The empty copy Clone fills: of class `cls`, or of the list's own class.
  TSuperNewList* NewListOfClass(const TXanClass* cls) const;

 private:
  using TRawCompare = int (*)(void* context, void* a, void* b);
  void SortRaw(TRawCompare compare, void* context);

  void** Slots() { return capacity_ == 1 ? &items_ : static_cast<void**>(items_); }
  void* const* Slots() const { return capacity_ == 1 ? &items_ : static_cast<void* const*>(items_); }
  void Grow();
  // Grows along the capacity steps until `total` items fit.
  void EnsureRoom(int total);
  bool OnPile() const { return HasFlag(kFlagAllocatedOnPile); }
  void** AllocArray(int slots);
  void FreeArray(void** array, int slots);
  void ReleaseStorage();

  // Capacity 1: the single item itself; else an array of capacity slots (null for 0).
  void* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// An array list of framework objects.
class TSuperNewList_TSuperXanObject : public TSuperNewList {
  XAN_CLASS(TSuperNewList_TSuperXanObject, TSuperNewList)

 public:
  using TSuperNewList::TSuperNewList;

  TSuperXanObject* Object(int index) const { return Get<TSuperXanObject>(index); }
  TListItems<TSuperXanObject>::iterator begin() const { return As<TSuperXanObject>().begin(); }
  TListItems<TSuperXanObject>::iterator end() const { return As<TSuperXanObject>().end(); }

  // Gives up every item, last first, and empties the list (the array is kept).
  void FreeAll();
  void ClearContent() override { FreeAll(); }
  // A list of the same (or given) class with capacity = count: null items
  // stay null, named items are shared, every other item is cloned.
  TSuperXanObject* Clone(const TXanClass* cls = nullptr) const override;
};

class TNewListTpl : public TSuperNewList_TSuperXanObject {
  XAN_CLASS(TNewListTpl, TSuperNewList_TSuperXanObject)

 public:
  using TSuperNewList_TSuperXanObject::TSuperNewList_TSuperXanObject;

  // Deletes the first occurrence (by identity); answers its former index or -1.
  int RemoveItem(const void* item);
  // The last item, or null for an empty list.
  TSuperXanObject* Last() const { return Count() == 0 ? nullptr : Object(Count() - 1); }
};

// The framework's list of objects. Instances of exactly this class come
// from a fixed-block allocator unless a stack scope is active.
class TNewList : public TNewListTpl {
  XAN_CLASS(TNewList, TNewListTpl)

 public:
  using TNewListTpl::TNewListTpl;
  XAN_CLASS_BLOCK_ALLOCATION(TNewList, true)

  // Kills each killable item and gives the others up, in order; then Clear.
  void KillAll();
  // Gives up every item that is not held (flag 0x400), then the list
  // itself unless it is held. A held list keeps only its held items, so it
  // never points at objects given up here. Null-safe.
  static void FreeAllUnlessHeld(TNewList* list);
  // Clear, then appends a copy (Clone) of each item of `other`.
  void AssignCopies(const TSuperNewList& other);
};

// A TNewList left out of memory counting (the collectors' lists).
class TNewListNoMemCount : public TNewList {
  XAN_CLASS(TNewListNoMemCount, TNewList)

 public:
  using TNewList::TNewList;
  bool RegisterMemory() override { return true; }
  bool UnregisterMemory() override { return true; }
};

// A compact list for memory-tight data: the count is the 16-bit value in
// bytes 2 and 3 of the flag word, and the items pointer holds the single
// item itself when the count is 1, else an array of exactly count slots.
// Arrays of 2 to 6 slots come from fixed-block allocators.
class TNewList_LowMemory : public TSuperXanContainer {
  XAN_CLASS(TNewList_LowMemory, TSuperXanContainer)

 public:
  static constexpr int kMaxCount = 0xFFFF;

  TNewList_LowMemory() = default;
  ~TNewList_LowMemory() override;
  XAN_CLASS_BLOCK_ALLOCATION(TNewList_LowMemory, true)

  int Count() const { return static_cast<int>(flags_ >> 16); }
  void* Get(int index) const { return Count() == 1 ? items_ : static_cast<void**>(items_)[index]; }
  template <class T>
  T* Get(int index) const {
    return static_cast<T*>(Get(index));
  }
  void Put(int index, void* item);
  void Add(void* item);
  // Reallocates to exactly n slots (new ones null). Over kMaxCount: ECallerError.
  void SetCount(int n);
  // Releases the array; count 0.
  void Clear() override;
  // Gives every item up, then Clear.
  void FreeAll();
  void ClearContent() override { FreeAll(); }
  // Same items as `other`; the array is reallocated only when the counts differ.
  void Assign(const TNewList_LowMemory& other);
  void DestroyContent() override;

  // The items as an object list, for the reflection's "ContentList": a list
  // the compact list keeps (made on first use), refreshed at each call.
  TNewList* ContentList() const;
  // Takes the items of `list` (which stays its owner's).
  void SetContentList(TNewList* list);
  XAN_XANOR(TNewList_LowMemory);

 private:
  void SetCountField(int n) { flags_ = (flags_ & 0xFFFFu) | (static_cast<uint32_t>(n) << 16); }
  void ReleaseStorage();

  void* items_ = nullptr;
  mutable TNewList* content_view_ = nullptr;
};

// A small sorted list of untyped pointers. The comparisons answer the
// order of the two pointers by default; subclasses compare what they point at.
class TCustomSortedList {
 public:
  enum TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

  TCustomSortedList() = default;
  virtual ~TCustomSortedList() = default;

  // Sorted: inserts at the search position. An equal item already there is
  // kept alone under dupIgnore (its index is answered) and raises
  // EContainerError under dupError. Unsorted: appends.
  int Add(void* item);
  // Sorted: binary search (the first of equal items under dupAccept);
  // `index` is the insertion point. Unsorted: linear scan, -1 when absent.
  bool Find(const void* key, int& index) const;
  int IndexOf(const void* key) const;
  // Deletes the item (by identity); answers its former index or -1.
  int Remove(const void* item);
  int Count() const { return static_cast<int>(items_.size()); }
  void* Items(int index) const { return items_[static_cast<size_t>(index)]; }
  void Clear() { items_.clear(); }

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }

 protected:
  virtual int CompareItemKey(const void* item, const void* key) const;
  virtual int CompareItems(const void* a, const void* b) const;

 private:
  // The search of Find, with either comparison.
  bool Search(const void* key, bool item_against_item, int& index) const;

  std::vector<void*> items_;
  bool sorted_ = true;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace xan
