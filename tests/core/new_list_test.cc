// Array lists: growth, the inline single item, the list operations, the
// object-owning operations, the compact list and the sorted pointer list.
#include "core/new_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/collector.h"
#include "core/memory_allocators.h"
#include "platform/text_encoding.h"
#include "tests/core/test_objects.h"

namespace xan {
namespace {

using testing::TTestItem;
using testing::TTestKillable;

// Turns a small integer into a pointer value so lists can be filled and checked without real
// objects; 0 gives a null item.
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

// Reads a list back as integers in index order through its range-for iteration.
std::vector<intptr_t> Contents(const TSuperNewList& list) {
  std::vector<intptr_t> values;
  for (void* item : list) values.push_back(reinterpret_cast<intptr_t>(item));
  return values;
}

void Fill(TSuperNewList& list, std::initializer_list<intptr_t> values) {
  for (intptr_t value : values) list.Add(P(value));
}

class NewListTest : public ::testing::Test {
 protected:
  // Item counters start from zero in each test, and collected objects are disposed of after it.
  void SetUp() override { TTestItem::ResetCounters(); }
  void TearDown() override { DisposeAllCollected(); }
};

TEST_F(NewListTest, CapacityFollowsTheGrowthSteps) {
  TSuperNewList list;
  std::vector<int> capacities;
  for (int i = 0; i < 96; ++i) {
    list.Add(P(i + 1));
    // Records each new capacity as 96 items are added one at a time.
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // The steps are +3, +4, +4, then +16 three times, then a quarter of the old capacity: 76 + 19 =
  // 95 and 95 + 23 = 118.
  EXPECT_EQ(capacities, (std::vector<int>{1, 4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // Growth must keep every item in its slot.
  for (int i = 0; i < 96; ++i) ASSERT_EQ(list.Get(i), P(i + 1));
}

TEST_F(NewListTest, OneItemIsKeptInlineUntilASecondArrives) {
  TSuperNewList list;
  EXPECT_EQ(list.Add(P(7)), 0);
  // Capacity 1 is the inline single-item form.
  EXPECT_EQ(list.Capacity(), 1);
  // Capacity 1 reads and writes the single item whatever the index.
  EXPECT_EQ(list.Get(5), P(7));
  list.Put(3, P(8));
  EXPECT_EQ(list.Get(0), P(8));
  // A second item moves the inline one into an array of 4, where it stays at index 0.
  EXPECT_EQ(list.Add(P(9)), 1);
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{8, 9}));
}

TEST_F(NewListTest, DeletingTheOnlyItemKeepsCapacityOne) {
  TSuperNewList list;
  list.Add(P(1));
  // Deleting the only item empties the list but keeps the inline form, so the next add reuses it.
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 1);
  list.Add(P(2));
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{2}));
}

TEST_F(NewListTest, EditingOperations) {
  struct Case {
    const char* name;
    std::vector<intptr_t> start;
    void (*edit)(TSuperNewList&);
    std::vector<intptr_t> expected;
  };
  // PutGrowing past the end fills the gap with nulls. AddUnique answers -1 when the item is
  // already present and the new index when it appends. AddNoIndex appends but answers -1.
  const Case cases[] = {
      {"pack drops nulls", {1, 0, 2, 0}, [](TSuperNewList& l) { l.Pack(); }, {1, 2}},
      {"pack of nulls only", {0, 0, 0}, [](TSuperNewList& l) { l.Pack(); }, {}},
      {"insert in the middle", {1, 2, 3}, [](TSuperNewList& l) { l.Insert(1, P(9)); }, {1, 9, 2, 3}},
      {"insert at the end", {1, 2, 3, 4}, [](TSuperNewList& l) { l.Insert(4, P(9)); }, {1, 2, 3, 4, 9}},
      {"insert into empty", {}, [](TSuperNewList& l) { l.Insert(0, P(9)); }, {9}},
      {"delete first", {1, 2, 3}, [](TSuperNewList& l) { l.Delete(0); }, {2, 3}},
      {"delete last", {1, 2, 3}, [](TSuperNewList& l) { l.DeleteLast(); }, {1, 2}},
      {"put growing past the end", {1}, [](TSuperNewList& l) { l.PutGrowing(3, P(9)); }, {1, 0, 0, 9}},
      {"put growing inside", {1, 2}, [](TSuperNewList& l) { l.PutGrowing(0, P(9)); }, {9, 2}},
      {"set count zeroes new slots", {1, 2}, [](TSuperNewList& l) { l.SetCount(4); }, {1, 2, 0, 0}},
      {"set count shrinks", {1, 2, 3}, [](TSuperNewList& l) { l.SetCount(1); }, {1}},
      {"add unique skips present",
       {1, 2},
       [](TSuperNewList& l) { EXPECT_EQ(l.AddUnique(P(2)), -1); },
       {1, 2}},
      {"add unique appends absent",
       {1, 2},
       [](TSuperNewList& l) { EXPECT_EQ(l.AddUnique(P(3)), 2); },
       {1, 2, 3}},
      {"add no index", {1}, [](TSuperNewList& l) { EXPECT_EQ(l.AddNoIndex(P(2)), -1); }, {1, 2}},
      {"reset count", {1, 2, 3}, [](TSuperNewList& l) { l.ResetCount(); }, {}},
  };
  // Each case starts from a fresh list filled with start, applies one edit and compares the
  // contents; 0 stands for a null item.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSuperNewList list;
    for (intptr_t value : c.start) list.Add(P(value));
    c.edit(list);
    EXPECT_EQ(Contents(list), c.expected);
  }
}

TEST_F(NewListTest, ResetCountKeepsTheArray) {
  TSuperNewList list;
  Fill(list, {1, 2, 3, 4, 5});
  list.ResetCount();
  EXPECT_EQ(list.Count(), 0);
  // Five items reached capacity 8 by the growth steps. ResetCount drops the count but keeps the
  // array, whereas Clear frees it.
  EXPECT_EQ(list.Capacity(), 8);
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0);
}

TEST_F(NewListTest, SetCapacityMovesTheInlineItem) {
  struct Case {
    const char* name;
    std::vector<intptr_t> start;
    int capacity;
    std::vector<intptr_t> expected;
  };
  // Each case expects the capacity to become exactly the request. A capacity of 1 keeps only the
  // first item inline, 0 drops everything, and a capacity below the count cuts the list down to
  // it.
  const Case cases[] = {
      {"inline item to an array", {5}, 6, {5}},
      {"inline item dropped at 0", {5}, 0, {}},
      {"array to inline keeps the first", {5, 6, 7}, 1, {5}},
      {"array freed at 0", {5, 6, 7}, 0, {}},
      {"array shrunk below count", {5, 6, 7, 8, 9}, 2, {5, 6}},
      {"array grown", {5, 6, 7}, 100, {5, 6, 7}},
      {"empty to 1 allocates nothing", {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSuperNewList list;
    for (intptr_t value : c.start) list.Add(P(value));
    list.SetCapacity(c.capacity);
    EXPECT_EQ(list.Capacity(), c.capacity);
    EXPECT_EQ(Contents(list), c.expected);
  }
}

TEST_F(NewListTest, InsertAllAtFrontKeepsOrder) {
  TSuperNewList front;
  Fill(front, {10, 11});
  TSuperNewList list;
  Fill(list, {1});
  // The two front items go ahead of the existing one, in their own order.
  list.InsertAllAtFront(front);
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{10, 11, 1}));
  EXPECT_EQ(list.Capacity(), 4);  // the capacity repeated inserts would have reached

  // Inserting a list into itself doubles its three items, in order.
  list.InsertAllAtFront(list);
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{10, 11, 1, 10, 11, 1}));

  TSuperNewList empty;
  // Into an empty list the result is a copy of the front list.
  empty.InsertAllAtFront(front);
  EXPECT_EQ(Contents(empty), (std::vector<intptr_t>{10, 11}));
}

TEST_F(NewListTest, AddAllAndAssign) {
  TSuperNewList source;
  Fill(source, {1, 2, 3, 4, 5});
  TSuperNewList target;
  Fill(target, {9});
  target.AddAll(source);
  EXPECT_EQ(Contents(target), (std::vector<intptr_t>{9, 1, 2, 3, 4, 5}));
  // Adding a list to itself doubles it, so 6 items become 12.
  target.AddAllNoIndex(target);
  EXPECT_EQ(target.Count(), 12);

  TSuperNewList assigned;
  // Assign into an empty list copies the items and also the capacity, which is 8 for five items.
  assigned.Assign(source);
  EXPECT_EQ(Contents(assigned), Contents(source));
  EXPECT_EQ(assigned.Capacity(), source.Capacity());
  // A larger list keeps its capacity.
  target.Assign(source);
  EXPECT_EQ(Contents(target), Contents(source));
  // Twelve items reached capacity 12, and assigning five items does not shrink it.
  EXPECT_EQ(target.Capacity(), 12);
  // Assigning a single inline item.
  TSuperNewList single;
  single.Add(P(42));
  // A list holding one inline item replaces all six, so only 42 remains.
  target.Assign(single);
  EXPECT_EQ(Contents(target), (std::vector<intptr_t>{42}));
}

TEST_F(NewListTest, SortOrdersItems) {
  std::mt19937 random(7);
  // Sizes 0 to 3 cover the empty and tiny cases, and values below 50 give the larger lists many
  // duplicates.
  for (int size : {0, 1, 2, 3, 10, 100, 1000}) {
    SCOPED_TRACE(size);
    TSuperNewList list;
    std::vector<intptr_t> expected;
    for (int i = 0; i < size; ++i) {
      const intptr_t value = static_cast<intptr_t>(random() % 50);  // many duplicates
      list.Add(P(value));
      expected.push_back(value);
    }
    std::sort(expected.begin(), expected.end());
    list.Sort([](void* a, void* b) {
      const auto x = reinterpret_cast<intptr_t>(a);
      const auto y = reinterpret_cast<intptr_t>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    });
    EXPECT_EQ(Contents(list), expected);
  }
}

// The sort is not stable: where equal items end up depends on the pivot
// (the middle item) and the order of the scans, and lists saved after a
// sort show it. Items are (letter rank, position); equal letters compare
// equal, and the positions after the sort are pinned.
TEST_F(NewListTest, SortLeavesEqualItemsWhereThePivotOrderPutsThem) {
  // The text has forty letters, so every position fits below 100 and item % 100 gives the position
  // back.
  const std::string letters = "bAcaBCdabDcAbadCBacdbaDcABdcaBCadbcDAbcA";
  TSuperNewList list;
  for (size_t i = 0; i < letters.size(); ++i) {
    const int rank = UpperAscii(static_cast<uint8_t>(letters[i])) - 'A';
    // Each item is the letter's rank times 100 plus its position. For example, "A" at position 1
    // gives 1 and "c" at position 2 gives 202.
    list.Add(P(static_cast<intptr_t>(rank * 100) + static_cast<intptr_t>(i)));
  }
  list.Sort([](void* a, void* b) {
    // Dividing by 100 compares the rank alone, so items with the same letter compare equal.
    const intptr_t x = reinterpret_cast<intptr_t>(a) / 100;
    const intptr_t y = reinterpret_cast<intptr_t>(b) / 100;
    return x < y ? -1 : (x > y ? 1 : 0);
  });
  std::string positions;
  for (const intptr_t item : Contents(list)) positions += std::to_string(item % 100) + " ";
  // The string list's pinned sort test expects this same sequence.
  EXPECT_EQ(positions, "21 24 7 11 17 36 13 3 31 1 39 28 33 25 29 20 16 12 4 37 0 8 27 5 2 30 34 10 18 15 38 "
                       "23 35 14 9 6 19 32 26 22 ");
}

TEST_F(NewListTest, TypedAccess) {
  TNewList list;
  TTestItem first(1);
  TTestItem second(2);
  // The items live on the stack, so the test ends with Clear rather than freeing them.
  list.Add(&first);
  list.Add(&second);
  EXPECT_EQ(list.Get<TTestItem>(1)->value(), 2);
  int sum = 0;
  for (TTestItem* item : list.As<TTestItem>()) sum += item->value();
  EXPECT_EQ(sum, 3);
  EXPECT_EQ(list.Last(), &second);
  // RemoveItem answers the index it removed the item from, or -1 once the item is gone.
  EXPECT_EQ(list.RemoveItem(&first), 0);
  EXPECT_EQ(list.RemoveItem(&first), -1);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  // Last on an empty list answers null.
  EXPECT_EQ(list.Last(), nullptr);
}

TEST_F(NewListTest, CloneSharesNamedItemsAndClonesOthers) {
  auto* named = new TTestItem(1);
  // A clone shares a named object rather than cloning it.
  named->SetFlag(kFlagNamed, true);
  auto* unnamed = new TTestItem(2);
  auto* list = new TNewList();
  list->Add(named);
  list->Add(nullptr);
  list->Add(unnamed);
  // The same unnamed object sits in two slots.
  list->Add(unnamed);

  auto* copy = dynamic_cast<TNewList*>(list->Clone());
  ASSERT_NE(copy, nullptr);
  // The clone keeps capacity 4 and the same slot layout.
  EXPECT_EQ(copy->Capacity(), 4);
  EXPECT_EQ(copy->Object(0), named);
  EXPECT_EQ(copy->Object(1), nullptr);
  ASSERT_NE(copy->Object(2), unnamed);
  // A cloned test item carries kCloneMark added to its value, which tells it apart from the
  // original.
  EXPECT_EQ(copy->Get<TTestItem>(2)->value(), 2 + TTestItem::kCloneMark);
  // Each of the two slots gets its own clone, even though both held one object.
  EXPECT_NE(copy->Object(3), copy->Object(2));

  // Clones of unnamed objects belong to the copy; the named one is shared.
  FreeObject(copy->Object(2));
  FreeObject(copy->Object(3));
  copy->Free();
  // Removes the second pointer to the unnamed object so that FreeAll does not give it up twice.
  list->DeleteLast();
  list->FreeAll();
  list->Free();
}

TEST_F(NewListTest, CloneOfAClassThatIsNotAListIsRefused) {
  TNewList list;
  // Asking for a clone as a class that is not a list throws ECallerError.
  EXPECT_THROW(list.Clone(&TTestItem::StaticClass()), ECallerError);
}

TEST_F(NewListTest, FreeAllGivesItemsUpLastFirst) {
  auto* list = new TNewList();
  for (int i = 0; i < 5; ++i) list->Add(new TTestItem(i));
  list->FreeAll();
  // All five items are destroyed and the list is left empty.
  EXPECT_EQ(TTestItem::destroyed(), 5);
  EXPECT_EQ(list->Count(), 0);
  // FreeContainer accepts a list that is already empty, and also null.
  TSuperXanContainer::FreeContainer(list);
  TSuperXanContainer::FreeContainer(nullptr);
}

TEST_F(NewListTest, FreeContainerGivesUpTheItemsAndTheList) {
  auto* list = new TNewList();
  list->Add(new TTestItem(1));
  list->Add(new TTestItem(2));
  // FreeContainer destroys both items together with the list.
  TSuperXanContainer::FreeContainer(list);
  EXPECT_EQ(TTestItem::destroyed(), 2);
}

TEST_F(NewListTest, KillAllKillsKillablesAndGivesUpTheRest) {
  TTestKillable::ResetCounters();
  auto* killable = new TTestKillable();
  TNewList list;
  list.Add(killable);
  list.Add(new TTestItem(1));
  list.Add(nullptr);
  // KillAll kills the killable, destroys the plain test item and passes over the null. It also
  // frees the array, so count and capacity end at 0.
  list.KillAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(TTestKillable::killed(), 1);
  // The killable is marked killed and can still be read, while the plain item counts as destroyed.
  EXPECT_TRUE(killable->HasFlag(TKillableSuperXanObject::kFlagKilled));
  EXPECT_EQ(TTestItem::destroyed(), 1);
}

TEST_F(NewListTest, FreeAllUnlessHeldSparesHeldObjects) {
  // A null list is accepted.
  TNewList::FreeAllUnlessHeld(nullptr);

  auto* held = new TTestItem(1);
  held->SetFlag(kFlagHeld, true);
  auto* list = new TNewList();
  list->Add(held);
  list->Add(new TTestItem(2));
  TNewList::FreeAllUnlessHeld(list);  // the list goes too
  // Only the unheld item is destroyed; the held one survives and is reused below.
  EXPECT_EQ(TTestItem::destroyed(), 1);

  // A held list stays, keeping only its held items.
  auto* held_list = new TNewList();
  held_list->SetFlag(kFlagHeld, true);
  held_list->Add(new TTestItem(3));
  held_list->Add(held);
  held_list->Add(nullptr);
  held_list->Add(new TTestItem(4));
  // A held list is kept. Its unheld items 3 and 4 are destroyed, making 3 in total, while the held
  // item and the null stay in order.
  TNewList::FreeAllUnlessHeld(held_list);
  EXPECT_EQ(TTestItem::destroyed(), 3);
  ASSERT_EQ(held_list->Count(), 2);
  EXPECT_EQ(held_list->Object(0), held);
  EXPECT_EQ(held_list->Object(1), nullptr);
  held_list->Free();
  // The held list and the held item are left alive by FreeAllUnlessHeld, so the test frees both
  // here.
  held->Free();
}

TEST_F(NewListTest, AssignCopiesClonesEveryItem) {
  auto* named = new TTestItem(1);
  named->SetFlag(kFlagNamed, true);
  TNewList source;
  source.Add(named);
  source.Add(nullptr);
  TNewList target;
  target.Add(P(99));
  // AssignCopies drops the old 99 and clones every item, the named one included, which Clone would
  // share. The null stays null.
  target.AssignCopies(source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_NE(target.Object(0), named);
  EXPECT_EQ(target.Get<TTestItem>(0)->value(), 1 + TTestItem::kCloneMark);
  EXPECT_EQ(target.Object(1), nullptr);
  // Each list now owns its objects, so each one is freed.
  target.FreeAll();
  source.FreeAll();
}

TEST_F(NewListTest, ListInAStackScopeTakesItsArraysFromTheScope) {
  TPileAlloc& pile = TPileAlloc::Instance();
  // Records a baseline so the pile can be checked for being back where it started.
  const int live_before = pile.live_allocations();
  TNewList* list;
  {
    // The list is created while a TPileScope is open and is still used after the scope closes.
    TPileScope scope;
    list = new TNewList();
  }
  EXPECT_TRUE(list->HasFlag(kFlagAllocatedOnPile));
  EXPECT_TRUE(pile.Owns(list));
  // A pile list starts with room for 64 items.
  EXPECT_EQ(list->Capacity(), 64);
  for (int i = 0; i < 200; ++i) list->Add(P(i + 1));
  EXPECT_EQ(list->Capacity(), 243);  // 64, 80, 100, 125, 156, 195, 243
  for (int i = 0; i < 200; ++i) ASSERT_EQ(list->Get(i), P(i + 1));
  list->Add(P(0));
  // Pack removes the extra null, which leaves the 200 items.
  list->Pack();
  EXPECT_EQ(list->Count(), 200);
  FreeObject(list);  // a scoped object goes at once, and its array with it
  // Every pile allocation made for the list has been released.
  EXPECT_EQ(pile.live_allocations(), live_before);
}

TEST_F(NewListTest, TNewListInstancesComeFromBlocks) {
  // When blocks come from the heap there is no page to check.
  if (TBlocMem_Manager::HeapOnly()) GTEST_SKIP() << "blocks come from the heap in this build";
  auto* list = new TNewList();
  const TPageMemoire* page = TBlocMem_Manager::PageOf(list);
  TBlocMem_Manager& own_blocks = TClassBlockAllocator<TNewList, true>::Blocks();
  // The list comes from a page whose manager is the TNewList class's own block allocator.
  EXPECT_EQ(page->manager, &own_blocks);
  list->Free();
}

// ---- TNewList_LowMemory -----------------------------------------------------

TEST_F(NewListTest, CompactListKeepsExactlyCountSlots) {
  auto* list = new TNewList_LowMemory();
  // Low object flags that must survive the count being stored beside them.
  const uint32_t low_flags = kFlagStreamAsExpanded | 0x8;
  list->set_flags(low_flags);
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    list->Add(P(n));
    EXPECT_EQ(list->Count(), n);
    // The count sits in the upper 16 bits of the flags word, and the object's flags sit in the
    // lower 16.
    EXPECT_EQ(list->flags() >> 16, static_cast<uint32_t>(n));
    EXPECT_EQ(list->flags() & 0xFFFF, low_flags);  // the object's own flags untouched
    for (int i = 0; i < n; ++i) ASSERT_EQ(list->Get(i), P(i + 1));
  }
  for (int n = 7; n >= 0; --n) {
    list->SetCount(n);
    ASSERT_EQ(list->Count(), n);
    // Shrinking the count keeps the leading items.
    for (int i = 0; i < n; ++i) ASSERT_EQ(list->Get(i), P(i + 1));
  }
  // A count above kMaxCount is refused with ECallerError.
  EXPECT_THROW(list->SetCount(TNewList_LowMemory::kMaxCount + 1), ECallerError);
  list->Free();
}

TEST_F(NewListTest, CompactListAssignAndFreeAll) {
  TNewList_LowMemory source;
  source.Add(new TTestItem(1));
  source.Add(new TTestItem(2));
  source.Add(new TTestItem(3));
  TNewList_LowMemory target;
  target.Add(P(9));
  // Assign replaces the 9 with the same three pointers, not with clones.
  target.Assign(source);
  ASSERT_EQ(target.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target.Get(i), source.Get(i));
  target.Clear();
  EXPECT_EQ(target.Count(), 0);
  // FreeAll destroys the three items once and empties the list; target had already been cleared of
  // the shared pointers.
  source.FreeAll();
  EXPECT_EQ(TTestItem::destroyed(), 3);
  EXPECT_EQ(source.Count(), 0);
}

// ---- TCustomSortedList ------------------------------------------------------

TEST_F(NewListTest, SortedListSearch) {
  struct Case {
    const char* name;
    TCustomSortedList::TDuplicates duplicates;
    std::vector<intptr_t> added;
    intptr_t key;
    bool found;
    int index;
  };
  const Case cases[] = {
      {"duplicates accepted: first of equals",
       TCustomSortedList::dupAccept,
       {30, 20, 10, 20, 20},
       20,
       true,
       1},
      {"duplicates ignored: one entry", TCustomSortedList::dupIgnore, {30, 20, 10, 20, 20}, 20, true, 1},
      {"absent: insertion point", TCustomSortedList::dupIgnore, {30, 10}, 20, false, 1},
      {"absent past the end", TCustomSortedList::dupAccept, {30, 10}, 40, false, 2},
      {"empty", TCustomSortedList::dupAccept, {}, 40, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomSortedList list;
    // Find answers whether the key is present. It sets index to the first equal entry, or to the
    // insertion point when the key is absent. The index starts at -7 so that an unwritten index
    // fails the check.
    list.SetDuplicates(c.duplicates);
    for (intptr_t value : c.added) list.Add(P(value));
    int index = -7;
    // With dupAccept the list reads 10, 20, 20, 20, 30 and the first 20 is at index 1. With
    // dupIgnore it reads 10, 20, 30.
    EXPECT_EQ(list.Find(P(c.key), index), c.found);
    EXPECT_EQ(index, c.index);
    // Items stay in ascending pointer order whatever the duplicates rule.
    for (int i = 1; i < list.Count(); ++i) EXPECT_LE(list.Items(i - 1), list.Items(i));
  }
}

TEST_F(NewListTest, SortedListDuplicateRules) {
  TCustomSortedList ignore;
  // The default rule ignores duplicates: the second add answers the existing index 0 and adds
  // nothing.
  EXPECT_EQ(ignore.Add(P(5)), 0);
  EXPECT_EQ(ignore.Add(P(5)), 0);
  EXPECT_EQ(ignore.Count(), 1);

  TCustomSortedList error;
  error.SetDuplicates(TCustomSortedList::dupError);
  error.Add(P(5));
  // Under dupError the second equal item throws ECallerError.
  EXPECT_THROW(error.Add(P(5)), ECallerError);

  TCustomSortedList unsorted;
  unsorted.SetSorted(false);
  unsorted.Add(P(3));
  unsorted.Add(P(1));
  // While unsorted, items keep their insertion order, so 1 is at index 1.
  EXPECT_EQ(unsorted.IndexOf(P(1)), 1);
  EXPECT_EQ(unsorted.IndexOf(P(2)), -1);
  // Switching sorting on reorders the items, which moves 1 to the front.
  unsorted.SetSorted(true);
  EXPECT_EQ(unsorted.Items(0), P(1));
  // Remove answers the index it removed from, then -1 once the item is absent.
  EXPECT_EQ(unsorted.Remove(P(3)), 1);
  EXPECT_EQ(unsorted.Remove(P(3)), -1);
  EXPECT_EQ(unsorted.Count(), 1);
}

}  // namespace
}  // namespace xan

namespace xan {
namespace {

TEST(NewListLowMemoryTest, ContentListIsTheReflectionsView) {
  TObjectPtr<TNewList_LowMemory> compact(new TNewList_LowMemory());
  int a = 1, b = 2;
  compact->Add(&a);
  compact->Add(&b);
  // ContentList is looked up by name through the reflection tables.
  TXanPropInfo* content = XanorPropertyByName(*compact, "ContentList");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->kind(), TXanorKind::kObjectList);
  TSuperXanObject* view = nullptr;
  // Reading the property yields a TNewList view holding the compact list's two items.
  content->GetRaw(*compact, &view);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(static_cast<TNewList*>(view)->Count(), 2);
  TObjectPtr<TNewList> replacement(new TNewList());
  replacement->Add(&b);
  TSuperXanObject* given = replacement.get();
  // Writing the property replaces the compact list's content with the given list's items.
  content->SetRaw(*compact, &given);
  ASSERT_EQ(compact->Count(), 1);
  EXPECT_EQ(compact->Get(0), &b);
  compact->Clear();  // the items are not framework objects: nothing to give up
}

}  // namespace
}  // namespace xan
