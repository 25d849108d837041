// Intrusive doubly linked lists of node objects, for items that must be
// unlinked in constant time (the insertion-ordered dictionary). A list keeps
// one walking cursor of its own and knows its registered iterators, so that
// removing the node a walk stands on lets the walk go on with the next one.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "core/class_block_allocator.h"
#include "core/xan_object.h"

namespace xan {

class TXanList;
class TSuperNewList;

// A node carrying one item. Giving a node up unlinks it from its list.
class TXanListNode : public TSuperXanObject {
  XAN_CLASS(TXanListNode, TSuperXanObject)

 public:
  TXanListNode() = default;
  explicit TXanListNode(void* data) : data_(data) {}
  ~TXanListNode() override;
  XAN_CLASS_BLOCK_ALLOCATION(TXanListNode, true)

  TXanListNode* next() const { return next_; }
  TXanListNode* previous() const { return previous_; }
  TXanList* list() const { return list_; }
  void* data() const { return data_; }
  template <class T>
  T* Data() const {
    return static_cast<T*>(data_);
  }
  void set_data(void* data) { data_ = data; }

  void DestroyContent() override;

 private:
  friend class TXanList;
  TXanListNode* next_ = nullptr;
  TXanListNode* previous_ = nullptr;
  TXanList* list_ = nullptr;
  void* data_ = nullptr;
};

// A node that also carries the key it is filed under.
class TXanListNodeWithKey : public TXanListNode {
  XAN_CLASS(TXanListNodeWithKey, TXanListNode)

 public:
  TXanListNodeWithKey() = default;
  TXanListNodeWithKey(void* data, std::string_view key) : TXanListNode(data), key_(key) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// A walk over a list that survives the removal of any node, the one it
// stands on included (the list moves it along). Registered with the list
// for its lifetime; a list given up first leaves it at its end.
class TXanListIterator {
 public:
  // Positioned on the head.
  explicit TXanListIterator(TXanList& list);
  ~TXanListIterator();
  TXanListIterator(const TXanListIterator&) = delete;
  TXanListIterator& operator=(const TXanListIterator&) = delete;

  // The node under the iterator; null at the end or after its removal.
  TXanListNode* Current() const { return current_; }
  bool AtEnd() const { return current_ == nullptr; }
  void Next();

 private:
  friend class TXanList;
  TXanListIterator(TXanList& list, TXanListNode* current, TXanListNode* next);
  void Register();

  TXanList* list_;
  TXanListNode* current_;
  TXanListNode* next_;
  TXanListIterator* next_registered_ = nullptr;
};

// The linked list: head, count, the walking cursor and its next node.
// Instances of exactly this class come from a fixed-block allocator.
class TXanList : public TSuperXanObject {
  XAN_CLASS(TXanList, TSuperXanObject)

 public:
  TXanList() = default;
  ~TXanList() override;
  XAN_CLASS_BLOCK_ALLOCATION(TXanList, true)

  TXanListNode* Head() const { return head_; }
  int Count() const { return count_; }
  bool IsEmpty() const { return head_ == nullptr; }

  // Takes the node out of whatever list holds it and links it as the head.
  void AddFirst(TXanListNode* node);
  // Takes the node out of its list and links it after `other` (a node of
  // this list; null links it as the head). A walk standing on `other`
  // visits the node next.
  void InsertAfter(TXanListNode* node, TXanListNode* other);
  void MoveAfter(TXanListNode* node, TXanListNode* other) { InsertAfter(node, other); }
  // Unlinks the node, moving the cursor and iterators past it.
  void Remove(TXanListNode* node);

  // The walking cursor.
  void First();
  void Next();
  bool AtEnd() const { return cursor_ == nullptr; }
  TXanListNode* Cursor() const { return cursor_; }
  // Keeps the cursor for a nested walk; the saved position follows removals.
  TXanListIterator SaveCursor() { return TXanListIterator(*this, cursor_, cursor_next_); }
  void RestoreCursor(const TXanListIterator& saved);

  // Gives up every node, head first.
  void FreeAll();
  // A new array list (of class `cls`, TNewList by default) of the nodes, or
  // of their data, in order.
  TSuperNewList* ToArrayList(const TXanClass* cls = nullptr) const;
  TSuperNewList* DataToArrayList(const TXanClass* cls = nullptr) const;

  // Plain iteration over the nodes; a loop that removes nodes uses
  // TXanListIterator instead.
  class const_iterator {
   public:
    using value_type = TXanListNode*;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    explicit const_iterator(TXanListNode* node) : node_(node) {}
    TXanListNode* operator*() const { return node_; }
    const_iterator& operator++() {
      node_ = node_->next();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      node_ = node_->next();
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    TXanListNode* node_ = nullptr;
  };
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }

  void DestroyContent() override;

 protected:
  // Called after a node is linked and before it is unlinked.
  virtual void Linked(TXanListNode* /*node*/) {}
  virtual void Unlinking(TXanListNode* /*node*/) {}
  // Takes the node out of the list that holds it, if any.
  static void Detach(TXanListNode* node);
  // Links the node after `other`, or as the head when `other` is null.
  void LinkAfter(TXanListNode* node, TXanListNode* other);

 private:
  friend class TXanListIterator;
  TSuperNewList* Collect(const TXanClass* cls, bool data) const;
  void ReleaseNodes();

  TXanListNode* head_ = nullptr;
  int32_t count_ = 0;
  TXanListNode* cursor_ = nullptr;
  TXanListNode* cursor_next_ = nullptr;
  TXanListIterator* iterators_ = nullptr;
};

// A linked list that also knows its tail, so that it can append.
class TXanListWithAdd : public TXanList {
  XAN_CLASS(TXanListWithAdd, TXanList)

 public:
  TXanListNode* Tail() const { return tail_; }
  // Takes the node out of its list and links it after the tail.
  void AddLast(TXanListNode* node);

 protected:
  void Linked(TXanListNode* node) override;
  void Unlinking(TXanListNode* node) override;

 private:
  TXanListNode* tail_ = nullptr;
};

}  // namespace xan
