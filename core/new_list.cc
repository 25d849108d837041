// Array lists, the compact list and the sorted pointer list.
#include "core/new_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/collector.h"
#include "core/memory_allocators.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TSuperXanContainer)
XAN_IMPLEMENT_CLASS(TSuperNewList)
XAN_IMPLEMENT_CLASS(TSuperNewList_TSuperXanObject)
XAN_IMPLEMENT_CLASS(TNewListTpl)
XAN_IMPLEMENT_CLASS(TNewList)
XAN_IMPLEMENT_CLASS(TNewListNoMemCount)
XAN_IMPLEMENT_CLASS(TNewList_LowMemory)

namespace {

// One slot holds one pointer.
constexpr size_t kSlotSize = sizeof(void*);

// Slot arrays of 2 to 6 pointers over 4 KB pages; the 4-slot one is shared
// by the array lists and the compact lists.
TBlocMem_Manager& SlotArrayBlocks(int slots) {
  // One manager per slot count, indexed 0 to 6, created on first use and never destroyed.
  static TBlocMem_Manager* managers[7] = {};
  TBlocMem_Manager*& manager = managers[slots];
  if (manager == nullptr) manager = new TBlocMem_Manager(static_cast<size_t>(slots) * kSlotSize, true);
  return *manager;
}

// Only compact arrays of 2 to 6 slots come from the block managers; any other size uses operator
// new. The free side must use the same test with the same count.
bool CompactArrayFromBlocks(int slots) { return slots >= 2 && slots <= 6; }

void** AllocCompactArray(int slots) {
  if (CompactArrayFromBlocks(slots)) return static_cast<void**>(SlotArrayBlocks(slots).AllocBlock());
  return static_cast<void**>(::operator new(static_cast<size_t>(slots) * kSlotSize));
}

void FreeCompactArray(void** array, int slots) {
  if (CompactArrayFromBlocks(slots)) {
    SlotArrayBlocks(slots).FreeBlock(array);
  } else {
    ::operator delete(array);
  }
}

// Copies of `items` for Clone and AssignCopies: null stays null, named
// objects are shared when `share_named`, others are cloned. When a clone
// fails the clones already made are given up.
std::vector<void*> CopiesOf(std::span<void* const> items, bool share_named) {
  std::vector<void*> copies;
  copies.reserve(items.size());
  try {
    for (void* item : items) {
      auto* object = static_cast<TSuperXanObject*>(item);
      // Nulls are kept as null. Named objects are shared only when share_named is set; anything
      // else is cloned.
      if (object == nullptr || (share_named && object->HasFlag(kFlagNamed))) {
        copies.push_back(object);
      } else {
        copies.push_back(object->Clone());
      }
    }
  } catch (...) {
    for (size_t i = 0; i < copies.size(); ++i) {
      // Only entries that differ from their source are clones made here. Shared items and nulls
      // are left alone.
      if (copies[i] != items[i]) ::xan::FreeObject(static_cast<TSuperXanObject*>(copies[i]));
    }
    throw;
  }
  return copies;
}

}  // namespace

// ---- TSuperXanContainer ----------------------------------------------------

void TSuperXanContainer::FreeContainer(TSuperXanContainer* container) {
  if (container == nullptr) return;
  // Content is cleared before the container itself is given up.
  container->ClearContent();
  ::xan::FreeObject(container);
}

// ---- TSuperNewList ---------------------------------------------------------

TSuperNewList::TSuperNewList() {
  // When OnPile() is true, the default constructor reserves 64 slots at once.
  if (OnPile()) SetCapacity(64);
}

TSuperNewList::TSuperNewList(int capacity) { SetCapacity(capacity); }

TSuperNewList::~TSuperNewList() { ReleaseStorage(); }

// Growth steps: 0→1, 1→4, 4→8, 8→12, 12→28, 64→80, then +25%, so 80→100.
int TSuperNewList::NextCapacity(int capacity) {
  if (capacity == 0) return 1;
  if (capacity <= 3) return 4;
  if (capacity <= 8) return capacity + 4;
  if (capacity <= 64) return capacity + 16;
  return capacity + capacity / 4;
}

void** TSuperNewList::AllocArray(int slots) {
  const size_t bytes = static_cast<size_t>(slots) * kSlotSize;
  // The source depends on OnPile() and on the slot count. FreeArray must see the same OnPile() and
  // slots so the block returns to where it came from.
  if (OnPile()) return static_cast<void**>(TPileAlloc::Instance().Alloc(bytes));
  if (slots == 4) return static_cast<void**>(SlotArrayBlocks(4).AllocBlock());
  return static_cast<void**>(::operator new(bytes));
}

void TSuperNewList::FreeArray(void** array, int slots) {
  if (OnPile()) {
    TPileAlloc::Instance().Release(array, static_cast<size_t>(slots) * kSlotSize);
  } else if (slots == 4) {
    SlotArrayBlocks(4).FreeBlock(array);
  } else {
    ::operator delete(array);
  }
}

void TSuperNewList::ReleaseStorage() {
  // Capacity 0 or 1 has no array, since a single item lives in items_ itself.
  if (capacity_ > 1) FreeArray(static_cast<void**>(items_), capacity_);
  items_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

void TSuperNewList::SetCapacity(int n) {
  if (n == capacity_) return;
  if (n < 0) throw ECallerError("Liste : capacit\xE9 n\xE9gative (" + std::to_string(n) + ").");
  // Shrinking below the count drops the trailing items.
  const int kept = std::min(count_, n);
  if (capacity_ <= 1) {
    // The inline item (capacity 1) or nothing (capacity 0).
    void* single = capacity_ == 1 ? items_ : nullptr;
    if (n <= 1) {
      items_ = n == 1 ? single : nullptr;
    } else {
      void** array = AllocArray(n);
      array[0] = single;
      items_ = array;
    }
  } else {
    void** array = static_cast<void**>(items_);
    if (n <= 1) {
      // Shrinking from an array to capacity 1 keeps the first item inline.
      items_ = n == 1 && count_ > 0 ? array[0] : nullptr;
      FreeArray(array, capacity_);
    } else if (OnPile()) {
      // Arrays from the pile are resized in place, passing both new and old byte sizes.
      items_ = TPileAlloc::Instance().Realloc(array, static_cast<size_t>(n) * kSlotSize,
                                              static_cast<size_t>(capacity_) * kSlotSize);
    } else {
      void** fresh = AllocArray(n);
      std::memcpy(fresh, array, static_cast<size_t>(kept) * kSlotSize);
      FreeArray(array, capacity_);
      items_ = fresh;
    }
  }
  count_ = kept;
  capacity_ = n;
}

void TSuperNewList::Grow() { SetCapacity(NextCapacity(capacity_)); }

void TSuperNewList::EnsureRoom(int total) {
  int capacity = capacity_;
  while (capacity < total) capacity = NextCapacity(capacity);
  SetCapacity(capacity);
}

int TSuperNewList::Add(void* item) {
  // Add returns the new item's index.
  if (count_ == capacity_) Grow();
  Slots()[count_] = item;
  return count_++;
}

int TSuperNewList::AddNoIndex(void* item) {
  Add(item);
  // The item is added like Add, but the index is not reported.
  return -1;
}

// Uses a linear scan. Returns -1 without adding when the item is already present.
int TSuperNewList::AddUnique(void* item) { return IndexOf(item) >= 0 ? -1 : Add(item); }

void TSuperNewList::Insert(int index, void* item) {
  if (count_ == capacity_) Grow();
  void** slots = Slots();
  // Precondition: 0 ≤ index ≤ count. The index is not checked.
  std::memmove(slots + index + 1, slots + index, static_cast<size_t>(count_ - index) * kSlotSize);
  slots[index] = item;
  ++count_;
}

void TSuperNewList::Put(int index, void* item) {
  // With capacity 1 the item is stored inline. Put never changes the count and checks no bounds.
  if (capacity_ == 1) {
    items_ = item;
  } else {
    Slots()[index] = item;
  }
}

void TSuperNewList::PutGrowing(int index, void* item) {
  // For example, count 2 and index 5 give count 6, with slots 2 to 4 set to null.
  if (count_ < index + 1) SetCount(index + 1);
  Put(index, item);
}

int TSuperNewList::IndexOf(const void* item) const {
  void* const* slots = Slots();
  for (int i = 0; i < count_; ++i) {
    if (slots[i] == item) return i;
  }
  return -1;
}

void TSuperNewList::Delete(int index) {
  --count_;
  // Precondition: 0 ≤ index < count. Later items shift down one slot.
  if (capacity_ > 1) {
    if (index < count_) {
      void** slots = Slots();
      std::memmove(slots + index, slots + index + 1, static_cast<size_t>(count_ - index) * kSlotSize);
    }
  } else {
    items_ = nullptr;  // an emptied capacity-1 list keeps no stale item
  }
}

void TSuperNewList::Pack() {
  // Going backward means a deletion never shifts an index still to be visited.
  for (int i = count_ - 1; i >= 0; --i) {
    if (Get(i) == nullptr) Delete(i);
  }
}

void TSuperNewList::SetCount(int n) {
  if (n < 0) throw ECallerError("Liste : nombre d'\xE9l\xE9ments n\xE9gatif (" + std::to_string(n) + ").");
  // Grows to exactly n, not along NextCapacity. Shrinking the count keeps the capacity.
  if (n > capacity_) SetCapacity(n);
  if (n > count_) {
    void** slots = Slots();
    std::fill(slots + count_, slots + n, nullptr);
  }
  count_ = n;
}

void TSuperNewList::Clear() {
  SetCount(0);
  // Unlike ResetCount, Clear also releases the array.
  SetCapacity(0);
}

void TSuperNewList::ResetCount() {
  // Forgets the items but keeps the array for reuse.
  count_ = 0;
  if (capacity_ == 1) items_ = nullptr;
}

void TSuperNewList::SortRaw(TRawCompare compare, void* context) {
  if (count_ < 2) return;
  void** slots = Slots();
  // compare receives context first, then the two items.
  auto compare_at = [&](int i, int j) { return compare(context, slots[i], slots[j]); };
  auto exchange = [slots](int i, int j) { std::swap(slots[i], slots[j]); };
  QuickSortPositions(0, count_ - 1, compare_at, exchange);
}

void TSuperNewList::Assign(const TSuperNewList& other) {
  if (&other == this) return;
  // The capacity grows to the other list's capacity but never shrinks here.
  if (capacity_ < other.capacity_) SetCapacity(other.capacity_);
  if (other.count_ > 0) {
    std::memcpy(Slots(), other.Slots(), static_cast<size_t>(other.count_) * kSlotSize);
  }
  count_ = other.count_;
  // An emptied capacity-1 list must not keep the stale inline item.
  if (capacity_ == 1 && count_ == 0) items_ = nullptr;
}

void TSuperNewList::InsertAllAtFront(const TSuperNewList& other) {
  const int added = other.count_;
  if (added == 0) return;
  const bool self = &other == this;
  // Growth may reallocate, so slots are fetched only after this call.
  EnsureRoom(count_ + added);
  void** slots = Slots();
  std::memmove(slots + added, slots, static_cast<size_t>(count_) * kSlotSize);
  // Inserting a list in front of itself: its items now start at `added`.
  void* const* source = self ? slots + added : other.Slots();
  std::memcpy(slots, source, static_cast<size_t>(added) * kSlotSize);
  count_ += added;
}

void TSuperNewList::AddAll(const TSuperNewList& other) {
  const int added = other.count_;
  if (added == 0) return;
  // added is captured first, so adding a list to itself copies only its original items.
  EnsureRoom(count_ + added);
  std::memcpy(Slots() + count_, other.Slots(), static_cast<size_t>(added) * kSlotSize);
  count_ += added;
}

TSuperNewList* TSuperNewList::CreateList(const TXanClass& cls) {
  TSuperXanObject* created = cls.Create();
  auto* list = dynamic_cast<TSuperNewList*>(created);
  if (list == nullptr) {
    // An object that is not a list is freed before the error is thrown.
    created->Free();
    throw ECallerError(std::string("La classe ") + cls.ClassName() + " n'est pas une liste.");
  }
  return list;
}

TSuperNewList* TSuperNewList::NewListOfClass(const TXanClass* cls) const {
  // The cloning switch stays on while the list is created. A null cls uses this list's own class.
  TFlagScope cloning(ObjectSwitches().cloning, true);
  return CreateList(cls != nullptr ? *cls : ClassType());
}

TSuperXanObject* TSuperNewList::Clone(const TXanClass* cls) const {
  TSuperNewList* copy = NewListOfClass(cls);
  // Capacity is exact, and the copy shares the same item pointers; nothing is cloned.
  copy->SetCapacity(count_);
  copy->AddAll(*this);
  return copy;
}

TNewList* TSuperNewList::ContentList() const {
  // Only a TNewList exposes itself as its content list; other lists give null.
  return Is<TNewList>() ? const_cast<TNewList*>(static_cast<const TNewList*>(this)) : nullptr;
}

void TSuperNewList::SetContentList(TNewList* list) {
  if (list == nullptr || list == this) return;
  Assign(*list);
}

void TSuperNewList::DeclareXanorProperties() {
  XanorDescriptor<TSuperNewList>()
      .Accessors<TXanorKind::kObjectList, &TSuperNewList::ContentList, &TSuperNewList::SetContentList>(
          "ContentList");
}

size_t TSuperNewList::GetMemorySize() const {
  // With capacity 1 or less, no separate array exists, so nothing is added here. The full size
  // counts every slot.
  const size_t array_bytes = capacity_ > 1 ? static_cast<size_t>(capacity_) * kSlotSize : 0;
  return TSuperXanContainer::GetMemorySize() + array_bytes;
}

size_t TSuperNewList::GetFullMemorySize() const {
  return TSuperXanContainer::GetFullMemorySize() + static_cast<size_t>(capacity_) * kSlotSize;
}

void TSuperNewList::DestroyContent() {
  // The qualified call runs this class's Clear, not an override.
  TSuperNewList::Clear();
  TSuperXanContainer::DestroyContent();
}

// ---- TSuperNewList_TSuperXanObject -----------------------------------------

void TSuperNewList_TSuperXanObject::FreeAll() {
  // One at a time from the end, so that an item whose release touches this
  // list finds it consistent.
  while (Count() > 0) {
    // The object is read before DeleteLast removes it.
    auto* object = Get<TSuperXanObject>(Count() - 1);
    DeleteLast();
    ::xan::FreeObject(object);
  }
}

TSuperXanObject* TSuperNewList_TSuperXanObject::Clone(const TXanClass* cls) const {
  TSuperNewList* copy = NewListOfClass(cls);
  std::vector<void*> copies;
  try {
    // Copies are made before the new list is filled. If a clone fails, the empty new list is
    // freed.
    copies = CopiesOf(Items(), true);
  } catch (...) {
    copy->Free();
    throw;
  }
  copy->SetCapacity(Count());
  for (void* item : copies) copy->Add(item);
  return copy;
}

// ---- TNewListTpl, TNewList -------------------------------------------------

int TNewListTpl::RemoveItem(const void* item) {
  const int index = IndexOf(item);
  // Only the first occurrence is removed; the result is its old index or -1.
  if (index >= 0) Delete(index);
  return index;
}

void TNewList::KillAll() {
  // Works on a snapshot, because Kill or FreeObject may change this list.
  const std::vector<void*> items(begin(), end());
  for (void* item : items) {
    auto* object = static_cast<TSuperXanObject*>(item);
    if (object == nullptr) continue;
    void* killable = nullptr;
    // Objects offering IIKillable are killed; others are freed. Nulls are skipped.
    if (object->QueryInterface(kIID_IIKillable, &killable) == S_OK) {
      static_cast<IIKillable*>(killable)->Kill();
    } else {
      ::xan::FreeObject(object);
    }
  }
  Clear();
}

void TNewList::FreeAllUnlessHeld(TNewList* list) {
  if (list == nullptr) return;
  // A list not held is given up whole, along with each item that is not held.
  if (!list->HasFlag(kFlagHeld)) {
    for (TSuperXanObject* object : *list) FreeObjectUnlessHeld(object);
    list->FreeObject();
    return;
  }
  std::vector<TSuperXanObject*> given_up;
  int kept = 0;
  for (int i = 0; i < list->Count(); ++i) {
    TSuperXanObject* object = list->Object(i);
    if (object != nullptr && !object->HasFlag(kFlagHeld)) {
      given_up.push_back(object);
    } else {
      // A held list keeps its nulls and held items in order at the front. For example, [A held, B,
      // null, C held] keeps [A, null, C] and gives up B.
      list->Put(kept++, object);
    }
  }
  list->SetCount(kept);
  // Given-up objects are freed only after the list is consistent again.
  for (TSuperXanObject* object : given_up) object->FreeObject();
}

void TNewList::AssignCopies(const TSuperNewList& other) {
  // Copies are made before Clear. A failing clone therefore leaves this list unchanged.
  std::vector<void*> copies = CopiesOf(other.Items(), false);
  Clear();
  for (void* item : copies) Add(item);
}

// ---- TNewList_LowMemory ----------------------------------------------------

TNewList_LowMemory::~TNewList_LowMemory() { ReleaseStorage(); }

void TNewList_LowMemory::ReleaseStorage() {
  const int count = Count();
  // The count doubles as the capacity. A count of 1 is inline, so only 2 or more own an array.
  if (count >= 2) FreeCompactArray(static_cast<void**>(items_), count);
  items_ = nullptr;
  SetCountField(0);
}

void TNewList_LowMemory::SetCount(int n) {
  // Valid counts are 0 to kMaxCount.
  if (n < 0 || n > kMaxCount) {
    throw ECallerError("Liste compacte : nombre d'\xE9l\xE9ments invalide (" + std::to_string(n) + ").");
  }
  const int old_count = Count();
  if (n == old_count) return;
  void* single = old_count == 1 ? items_ : nullptr;
  void** old_array = old_count >= 2 ? static_cast<void**>(items_) : nullptr;
  if (n == 0) {
    items_ = nullptr;
  } else if (n == 1) {
    items_ = old_array != nullptr ? old_array[0] : single;
  } else {
    // Each change of count allocates an exactly sized array. For example, going from 3 to 4 copies
    // three items and sets slot 3 to null.
    void** array = AllocCompactArray(n);
    const int kept = std::min(old_count, n);
    if (old_array != nullptr) {
      std::memcpy(array, old_array, static_cast<size_t>(kept) * kSlotSize);
    } else if (kept == 1) {
      array[0] = single;
    }
    std::fill(array + kept, array + n, nullptr);
    items_ = array;
  }
  // The old array is freed only after its items are copied.
  if (old_array != nullptr) FreeCompactArray(old_array, old_count);
  SetCountField(n);
}

void TNewList_LowMemory::Put(int index, void* item) {
  // With count 1, the item is stored inline in items_.
  if (Count() == 1) {
    items_ = item;
  } else {
    static_cast<void**>(items_)[index] = item;
  }
}

void TNewList_LowMemory::Add(void* item) {
  const int index = Count();
  // Every Add reallocates, so building n items copies on each step.
  SetCount(index + 1);
  Put(index, item);
}

void TNewList_LowMemory::Clear() { ReleaseStorage(); }

void TNewList_LowMemory::FreeAll() {
  // Items are freed first, then the storage is released.
  for (int i = 0; i < Count(); ++i) ::xan::FreeObject(Get<TSuperXanObject>(i));
  Clear();
}

void TNewList_LowMemory::Assign(const TNewList_LowMemory& other) {
  if (&other == this) return;
  const int count = other.Count();
  // Storage is rebuilt only when the counts differ; the new slots start as null, then each is
  // overwritten.
  if (count != Count()) {
    ReleaseStorage();
    SetCount(count);
  }
  for (int i = 0; i < count; ++i) Put(i, other.Get(i));
}

void TNewList_LowMemory::DestroyContent() {
  ReleaseStorage();
  ::xan::FreeObject(content_view_);
  content_view_ = nullptr;
  TSuperXanContainer::DestroyContent();
}

TNewList* TNewList_LowMemory::ContentList() const {
  // One view is reused and rebuilt from the items on every call. Changing it does not alter this
  // list unless it is passed to SetContentList.
  if (content_view_ == nullptr) content_view_ = new TNewList();
  content_view_->Clear();
  for (int i = 0; i < Count(); ++i) content_view_->Add(Get(i));
  return content_view_;
}

void TNewList_LowMemory::SetContentList(TNewList* list) {
  // Passing back this list's own view is ignored.
  if (list == nullptr || list == content_view_) return;
  const int count = list->Count();
  SetCount(count);
  for (int i = 0; i < count; ++i) Put(i, list->Get(i));
}

void TNewList_LowMemory::DeclareXanorProperties() {
  XanorDescriptor<TNewList_LowMemory>()
      .Accessors<TXanorKind::kObjectList, &TNewList_LowMemory::ContentList,
                 &TNewList_LowMemory::SetContentList>("ContentList");
}

// ---- TCustomSortedList -----------------------------------------------------

int TCustomSortedList::CompareItemKey(const void* item, const void* key) const {
  // By default, a key compares like an item.
  return CompareItems(item, key);
}

int TCustomSortedList::CompareItems(const void* a, const void* b) const {
  // Items are ordered by address.
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool TCustomSortedList::Search(const void* key, bool item_against_item, int& index) const {
  auto compare = [&](const void* item) {
    // Add searches item against item; Find searches item against key.
    return item_against_item ? CompareItems(item, key) : CompareItemKey(item, key);
  };
  if (!sorted_) {
    // Unsorted lists are scanned linearly, with index -1 on a miss.
    for (int i = 0; i < Count(); ++i) {
      if (compare(items_[static_cast<size_t>(i)]) == 0) {
        index = i;
        return true;
      }
    }
    index = -1;
    return false;
  }
  // On a miss, Add inserts at the index reported here, which keeps the order.
  return SortedSearch(
      Count(), duplicates_ == dupAccept, [&](int i) { return compare(items_[static_cast<size_t>(i)]); },
      index);
}

bool TCustomSortedList::Find(const void* key, int& index) const { return Search(key, false, index); }

int TCustomSortedList::IndexOf(const void* key) const {
  int index;
  return Find(key, index) ? index : -1;
}

int TCustomSortedList::Add(void* item) {
  if (!sorted_) {
    // An unsorted list only appends.
    items_.push_back(item);
    return Count() - 1;
  }
  int index;
  if (Search(item, true, index)) {
    // dupIgnore returns the existing index without inserting, dupError throws, and dupAccept
    // inserts.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError)
      throw ECallerError("Liste tri\xE9"
                         "e : \xE9l\xE9ment en double refus\xE9.");
  }
  items_.insert(items_.begin() + index, item);
  return index;
}

int TCustomSortedList::Remove(const void* item) {
  // Matches by pointer identity, not by CompareItems.
  const auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return -1;
  const int index = static_cast<int>(found - items_.begin());
  items_.erase(found);
  return index;
}

void TCustomSortedList::SetSorted(bool sorted) {
  // Items are sorted only when sorting is switched on; switching it off keeps the current order.
  if (sorted && !sorted_) {
    std::sort(items_.begin(), items_.end(),
              [this](const void* a, const void* b) { return CompareItems(a, b) < 0; });
  }
  sorted_ = sorted;
}

}  // namespace xan
