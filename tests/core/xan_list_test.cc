// Linked lists: linking, the tail, walks that survive removals, nodes that
// unlink themselves when given up, and the array-list views.
#include "core/xan_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/collector.h"
#include "core/new_list.h"

namespace xan {
namespace {

// Turns a small integer into a pointer so node data can be compared as numbers; the pointer is
// only cast back, never read through.
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

// The data of the nodes, head first, checking the back links on the way.
std::vector<intptr_t> Walk(const TXanList& list) {
  std::vector<intptr_t> values;
  const TXanListNode* previous = nullptr;
  // Each node must point back at the node before it (null for the head) and at the list holding
  // it, and the number of nodes walked must equal Count().
  for (TXanListNode* node : list) {
    EXPECT_EQ(node->previous(), previous);
    EXPECT_EQ(node->list(), &list);
    values.push_back(reinterpret_cast<intptr_t>(node->data()));
    previous = node;
  }
  EXPECT_EQ(static_cast<int>(values.size()), list.Count());
  return values;
}

class XanListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = new TXanListWithAdd();
    for (intptr_t i = 1; i <= 4; ++i) {
      nodes_.push_back(new TXanListNode(P(i)));
      // Appending keeps list order equal to creation order, so nodes_[i] carries data i + 1.
      list_->AddLast(nodes_.back());
    }
  }
  void TearDown() override {
    FreeObject(list_);
    // FreeObject only parks most objects, so the collector is emptied here before the next test
    // starts.
    DisposeAllCollected();
  }

  TXanListWithAdd* list_ = nullptr;
  std::vector<TXanListNode*> nodes_;  // data 1 to 4, in list order
};

TEST_F(XanListTest, LinkingKeepsHeadAndTail) {
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{1, 2, 3, 4}));
  EXPECT_EQ(list_->Tail(), nodes_[3]);

  // Adding a node that is already linked moves it: data 4 leaves the tail, so the tail falls back
  // to 3, which is nodes_[2].
  list_->AddFirst(nodes_[3]);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{4, 1, 2, 3}));
  EXPECT_EQ(list_->Tail(), nodes_[2]);

  // From 4,1,2,3 this moves data 1 behind data 3, giving 4,2,3,1, and 1 becomes the new tail.
  list_->MoveAfter(nodes_[0], nodes_[2]);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{4, 2, 3, 1}));
  EXPECT_EQ(list_->Tail(), nodes_[0]);

  // A null anchor inserts at the head: data 2 moves from second place to first.
  list_->InsertAfter(nodes_[1], nullptr);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{2, 4, 3, 1}));

  // Removing the tail moves the tail back to 3 and clears the removed node's list and next links,
  // so the node can be linked again by AddLast.
  list_->Remove(nodes_[0]);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{2, 4, 3}));
  EXPECT_EQ(list_->Tail(), nodes_[2]);
  EXPECT_EQ(nodes_[0]->list(), nullptr);
  EXPECT_EQ(nodes_[0]->next(), nullptr);
  list_->AddLast(nodes_[0]);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{2, 4, 3, 1}));
}

TEST_F(XanListTest, AddingANodeTakesItFromItsOtherList) {
  auto* other = new TXanList();
  // A node is in at most one list: linking nodes_[1] into other takes it out of list_, and adding
  // it back to list_ empties other.
  other->AddFirst(nodes_[1]);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{1, 3, 4}));
  EXPECT_EQ(Walk(*other), (std::vector<intptr_t>{2}));
  list_->AddLast(nodes_[1]);
  EXPECT_TRUE(other->IsEmpty());
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{1, 3, 4, 2}));
  other->Free();
}

TEST_F(XanListTest, GivingANodeUpUnlinksIt) {
  // Giving up a linked node unlinks it at once, before any disposal; giving up the tail (data 4)
  // moves the tail back to 3.
  FreeObject(nodes_[1]);
  EXPECT_EQ(Walk(*list_), (std::vector<intptr_t>{1, 3, 4}));
  FreeObject(nodes_[3]);
  EXPECT_EQ(list_->Tail(), nodes_[2]);
  // FreeAll clears the head, the tail and the count together.
  list_->FreeAll();
  EXPECT_TRUE(list_->IsEmpty());
  EXPECT_EQ(list_->Tail(), nullptr);
  EXPECT_EQ(list_->Count(), 0);
}

TEST_F(XanListTest, CursorWalkSurvivesRemovals) {
  struct Case {
    const char* name;
    intptr_t at;              // the cursor's data when the removal happens
    std::vector<int> remove;  // node indexes removed there
    std::vector<intptr_t> visited;
  };
  // With the cursor on 2, removing node 3 skips it (1,2,4), while removing the cursor's own node
  // still goes on to its old next.
  const Case cases[] = {
      {"the cursor's node", 2, {1}, {1, 2, 3, 4}},
      {"the cursor's next", 2, {2}, {1, 2, 4}},
      {"the cursor and its next", 2, {1, 2}, {1, 2, 4}},
      {"the last node under the cursor", 4, {3}, {1, 2, 3, 4}},
      {"the head from the head", 1, {0}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* list = new TXanList();
    std::vector<TXanListNode*> nodes;
    // Adding 4 down to 1 at the head gives 1,2,3,4, so nodes[k] holds data k + 1.
    for (intptr_t i = 4; i >= 1; --i) list->AddFirst(new TXanListNode(P(i)));
    for (TXanListNode* node : *list) nodes.push_back(node);
    std::vector<intptr_t> visited;
    for (list->First(); !list->AtEnd(); list->Next()) {
      const auto data = reinterpret_cast<intptr_t>(list->Cursor()->data());
      visited.push_back(data);
      if (data == c.at) {
        for (int index : c.remove) list->Remove(nodes[static_cast<size_t>(index)]);
      }
    }
    EXPECT_EQ(visited, c.visited);
    // Remove only unlinks, so the removed nodes are freed here by hand.
    for (int index : c.remove) nodes[static_cast<size_t>(index)]->Free();
    list->Free();
  }
}

TEST_F(XanListTest, InsertAfterTheCursorIsVisitedNext) {
  auto* extra = new TXanListNode(P(9));
  std::vector<intptr_t> visited;
  for (list_->First(); !list_->AtEnd(); list_->Next()) {
    visited.push_back(reinterpret_cast<intptr_t>(list_->Cursor()->data()));
    // A node inserted after the cursor is reached by the next Next, so 9 comes before 3.
    if (list_->Cursor() == nodes_[1]) list_->InsertAfter(extra, nodes_[1]);
  }
  EXPECT_EQ(visited, (std::vector<intptr_t>{1, 2, 9, 3, 4}));
}

TEST_F(XanListTest, IteratorsAndSavedCursorsFollowRemovals) {
  TXanListIterator outer(*list_);
  outer.Next();  // on 2
  list_->First();
  list_->Next();
  list_->Next();  // the list's cursor on 3
  {
    // The loop below moves the list's cursor; the saved iterator keeps the place on 3 so
    // RestoreCursor can bring it back.
    TXanListIterator saved = list_->SaveCursor();
    for (list_->First(); !list_->AtEnd(); list_->Next()) {
      if (list_->Cursor() == nodes_[1] || list_->Cursor() == nodes_[2]) list_->Remove(list_->Cursor());
    }
    list_->RestoreCursor(saved);
  }
  // The saved cursor stood on the removed 3 and goes on with 4; the outer
  // iterator stood on the removed 2 and its next, 3, went too.
  EXPECT_TRUE(list_->AtEnd());
  // After the restore AtEnd is true, yet Next goes on to 4, the node that followed the removed 3.
  list_->Next();
  EXPECT_EQ(list_->Cursor(), nodes_[3]);
  // The outer iterator stood on the removed 2, so Current() is null; its old next, 3, was removed
  // too, so Next lands on 4.
  EXPECT_EQ(outer.Current(), nullptr);
  outer.Next();
  EXPECT_EQ(outer.Current(), nodes_[3]);
  outer.Next();
  EXPECT_TRUE(outer.AtEnd());
  nodes_[1]->Free();
  nodes_[2]->Free();
}

TEST_F(XanListTest, IteratorOutlivingItsListEndsQuietly) {
  auto* list = new TXanList();
  list->AddFirst(new TXanListNode(P(1)));
  TXanListIterator it(*list);
  EXPECT_FALSE(it.AtEnd());
  // Freeing the list under a live iterator leaves the iterator at its end.
  list->Free();
  EXPECT_TRUE(it.AtEnd());
}

TEST_F(XanListTest, ArrayListViews) {
  // ToArrayList gives a TNewList of the nodes sized exactly to the count; DataToArrayList builds
  // the given class holding each node's data.
  TSuperNewList* nodes = list_->ToArrayList();
  TSuperNewList* data = list_->DataToArrayList(&TSuperNewList::StaticClass());
  EXPECT_STREQ(nodes->ClassName(), "TNewList");
  EXPECT_STREQ(data->ClassName(), "TSuperNewList");
  ASSERT_EQ(nodes->Count(), 4);
  EXPECT_EQ(nodes->Capacity(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nodes->Get(i), nodes_[static_cast<size_t>(i)]);
    EXPECT_EQ(data->Get(i), P(i + 1));
  }
  // Both views belong to the caller and are freed here.
  nodes->Free();
  data->Free();
}

}  // namespace
}  // namespace xan
