// Linked lists, their nodes and iterators.
#include "core/xan_list.h"

#include "core/debug_hook.h"
#include "core/new_list.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanListNode)
XAN_IMPLEMENT_CLASS(TXanListNodeWithKey)
XAN_IMPLEMENT_CLASS(TXanList)
XAN_IMPLEMENT_CLASS(TXanListWithAdd)

// ---- Nodes -----------------------------------------------------------------

TXanListNode::~TXanListNode() {
  // A node destroyed while still linked unlinks itself, so the list's links, cursor and iterators
  // move past it.
  if (list_ != nullptr) list_->Remove(this);
}

void TXanListNode::DestroyContent() {
  // Giving a node up unlinks it at once, even when its memory is released later.
  if (list_ != nullptr) list_->Remove(this);
  TSuperXanObject::DestroyContent();
}

// ---- Iterators -------------------------------------------------------------

TXanListIterator::TXanListIterator(TXanList& list)
    : TXanListIterator(list, list.head_, list.head_ != nullptr ? list.head_->next() : nullptr) {}

TXanListIterator::TXanListIterator(TXanList& list, TXanListNode* current, TXanListNode* next)
    : list_(&list), current_(current), next_(next) {
  // Each iterator puts itself at the front of the list's chain of registered iterators, so Remove
  // and InsertAfter can adjust it.
  Register();
}

void TXanListIterator::Register() {
  next_registered_ = list_->iterators_;
  list_->iterators_ = this;
}

TXanListIterator::~TXanListIterator() {
  // list_ is null once the list has released its nodes; the iterator is then no longer in any
  // chain.
  if (list_ == nullptr) return;
  // Walks through the links by address, so unhooking the first entry and unhooking an inner one
  // are the same step.
  for (TXanListIterator** link = &list_->iterators_; *link != nullptr; link = &(*link)->next_registered_) {
    if (*link == this) {
      *link = next_registered_;
      return;
    }
  }
}

void TXanListIterator::Next() {
  // Advances to the saved next_ rather than to current_->next(), so a walk whose current node was
  // removed still goes on.
  current_ = next_;
  next_ = current_ != nullptr ? current_->next() : nullptr;
}

// ---- TXanList --------------------------------------------------------------

TXanList::~TXanList() { ReleaseNodes(); }

void TXanList::Detach(TXanListNode* node) {
  if (node->list_ != nullptr) node->list_->Remove(node);
}

// Does not detach; every caller detaches first. The Linked hook runs after the links and count are
// complete, so a subclass sees the node's final successor.
void TXanList::LinkAfter(TXanListNode* node, TXanListNode* other) {
  node->list_ = this;
  node->previous_ = other;
  if (other == nullptr) {
    node->next_ = head_;
    head_ = node;
  } else {
    node->next_ = other->next_;
    other->next_ = node;
  }
  if (node->next_ != nullptr) node->next_->previous_ = node;
  ++count_;
  Linked(node);
}

void TXanList::AddFirst(TXanListNode* node) {
  Detach(node);
  LinkAfter(node, nullptr);
}

void TXanList::InsertAfter(TXanListNode* node, TXanListNode* other) {
  // Inserting a node after itself does nothing, because detaching it first would leave `other`
  // unlinked.
  if (node == other) return;
  CoreAssert(other == nullptr || other->list_ == this, "TXanList::InsertAfter : n\x9C"
                                                       "ud hors liste");
  Detach(node);
  LinkAfter(node, other);
  // A node linked as head comes before every walk position, so no walk needs redirecting.
  // Otherwise only a walk standing on `other` has its next step changed to the new node.
  if (other == nullptr) return;
  if (cursor_ == other) cursor_next_ = node;
  for (TXanListIterator* it = iterators_; it != nullptr; it = it->next_registered_) {
    if (it->current_ == other) it->next_ = node;
  }
}

void TXanList::Remove(TXanListNode* node) {
  // Null, and nodes of another list or of no list, are ignored; this lets the node destructor and
  // Detach call it without checks.
  if (node == nullptr || node->list_ != this) return;
  TXanListNode* following = node->next_;
  // The cursor and iterators are moved before the links change. A walk standing on the node loses
  // its current node but keeps the following one as next, so its Next lands there.
  if (cursor_ == node) cursor_ = nullptr;
  if (cursor_next_ == node) cursor_next_ = following;
  for (TXanListIterator* it = iterators_; it != nullptr; it = it->next_registered_) {
    if (it->current_ == node) it->current_ = nullptr;
    if (it->next_ == node) it->next_ = following;
  }
  // Unlinking runs while the node's previous link is still intact; TXanListWithAdd uses it to step
  // its tail back.
  Unlinking(node);
  if (node->previous_ != nullptr) {
    node->previous_->next_ = following;
  } else {
    head_ = following;
  }
  if (following != nullptr) following->previous_ = node->previous_;
  node->next_ = nullptr;
  node->previous_ = nullptr;
  node->list_ = nullptr;
  --count_;
}

void TXanList::First() {
  cursor_ = head_;
  cursor_next_ = cursor_ != nullptr ? cursor_->next_ : nullptr;
}

void TXanList::Next() {
  cursor_ = cursor_next_;
  cursor_next_ = cursor_ != nullptr ? cursor_->next_ : nullptr;
}

void TXanList::RestoreCursor(const TXanListIterator& saved) {
  cursor_ = saved.current_;
  cursor_next_ = saved.next_;
}

void TXanList::FreeAll() {
  while (head_ != nullptr) {
    TXanListNode* node = head_;
    ::xan::FreeObject(node);
    // A node given up twice does not unlink itself again.
    if (head_ == node) Remove(node);
  }
}

// Iterators that outlive the list are cut off, with list_ set to null, so their destructors do not
// touch it.
void TXanList::ReleaseNodes() {
  FreeAll();
  for (TXanListIterator* it = iterators_; it != nullptr; it = it->next_registered_) {
    it->list_ = nullptr;
    it->current_ = nullptr;
    it->next_ = nullptr;
  }
  iterators_ = nullptr;
  cursor_ = nullptr;
  cursor_next_ = nullptr;
}

void TXanList::DestroyContent() {
  ReleaseNodes();
  TSuperXanObject::DestroyContent();
}

TSuperNewList* TXanList::Collect(const TXanClass* cls, bool data) const {
  TSuperNewList* list = TSuperNewList::CreateList(cls != nullptr ? *cls : TNewList::StaticClass());
  // Capacity is set to count_ up front, since exactly that many entries are added.
  list->SetCapacity(count_);
  for (TXanListNode* node : *this) list->Add(data ? node->data() : node);
  return list;
}

TSuperNewList* TXanList::ToArrayList(const TXanClass* cls) const { return Collect(cls, false); }

TSuperNewList* TXanList::DataToArrayList(const TXanClass* cls) const { return Collect(cls, true); }

// ---- TXanListWithAdd -------------------------------------------------------

void TXanListWithAdd::AddLast(TXanListNode* node) {
  Detach(node);
  LinkAfter(node, tail_);
}

void TXanListWithAdd::Linked(TXanListNode* node) {
  // A node linked with no successor is the new tail, whether it came through AddLast or through
  // InsertAfter on the old tail.
  if (node->next() == nullptr) tail_ = node;
}

void TXanListWithAdd::Unlinking(TXanListNode* node) {
  // The tail steps back to the previous node; removing the only node leaves the tail null.
  if (tail_ == node) tail_ = node->previous();
}

}  // namespace xan
