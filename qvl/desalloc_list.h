// The deallocation list of a load: every model object, typed value and
// syntax node that a parse and its instantiation create registers here,
// and releasing the list frees them all at once, whether the parse
// succeeded or not. What must outlive the load is marked kept first (the
// flagged-object set); releasing moves kept objects to the process-wide
// kept pool instead of freeing them.
//
// Lists nest: opening one saves the current list, releasing it restores
// the saved one. Objects created while no list is open belong to their
// creator.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/xan_object.h"
#include "qvl/parser_state.h"

namespace xan {

// The objects a list answers for, in registration order, in blocks of
// kBlockSize entries: growing never moves them, and releasing frees a few
// big blocks rather than one small one per few dozen objects (a parse
// registers millions).
class TRegisteredObjects {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 14;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  void push_back(TSuperXanObject* object) {
    if (size_ == blocks_.size() * kBlockSize) blocks_.emplace_back(new TSuperXanObject*[kBlockSize]);
    blocks_[size_ / kBlockSize][size_ % kBlockSize] = object;
    ++size_;
  }
  // The last object; the list must not be empty.
  TSuperXanObject* back() const { return blocks_[(size_ - 1) / kBlockSize][(size_ - 1) % kBlockSize]; }
  // Keeps the block: a list that grows again at once reuses it.
  void pop_back() { --size_; }
  void swap(TRegisteredObjects& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(size_, other.size_);
  }
  template <class TVisit>
  void ForEach(TVisit&& visit) const {
    for (size_t i = 0; i < size_; ++i) visit(blocks_[i / kBlockSize][i % kBlockSize]);
  }

 private:
  std::vector<std::unique_ptr<TSuperXanObject*[]>> blocks_;
  size_t size_ = 0;
};

class TQVLDesallocList_MemQVLObj : public TSuperXanObject, public IIParseDeallocationList {
  XAN_CLASS(TQVLDesallocList_MemQVLObj, TSuperXanObject)

 public:
  // The parser's stack elements register here while a QVL parse runs.
  void RegisterParseObject(TSuperXanObject* object) override { Register(object); }
  // The list objects register with now, or null.
  static TQVLDesallocList_MemQVLObj* Current();

  // Takes responsibility for the object: it is freed at release unless it
  // is kept by then.
  void Register(TSuperXanObject* object);
  size_t RegisteredCount() const { return objects_.size(); }
  // Takes back the object when it is the last one registered (its maker
  // then owns it); answers whether it was.
  bool TakeLast(const TSuperXanObject* object) {
    if (objects_.empty() || objects_.back() != object) return false;
    objects_.pop_back();
    return true;
  }

  // Frees every registered object that is not kept (in registration
  // order) and moves the kept ones to the kept pool; their kept marks are
  // cleared. The list is empty afterwards.
  void ReleaseObjects();
  // Moves every registered object to the kept pool.
  void KeepAll();

  void DestroyContent() override;

  // The objects kept by past releases; they live until ReleaseKeptObjects.
  static std::vector<TSuperXanObject*>& KeptPool();
  // Gives up every object of the kept pool (tools and tests, once nothing
  // refers to them any more: the tables are cleared first).
  static void ReleaseKeptObjects();

 private:
  friend class TQVLDesallocScope;
  TRegisteredObjects objects_;
};

// Opens a new deallocation list for its lifetime, also as the list of the
// "QVLParser" parse context; the destructor releases it and restores the
// lists that were current before.
class TQVLDesallocScope {
 public:
  // `keep_all`: what the list holds at the end goes to the kept pool
  // instead of being released (a parse that nobody opened a list for).
  explicit TQVLDesallocScope(bool keep_all = false);
  ~TQVLDesallocScope();
  TQVLDesallocScope(const TQVLDesallocScope&) = delete;
  TQVLDesallocScope& operator=(const TQVLDesallocScope&) = delete;

  TQVLDesallocList_MemQVLObj& list() { return *list_; }

 private:
  TQVLDesallocList_MemQVLObj* list_;
  TQVLDesallocList_MemQVLObj* saved_;
  IIParseDeallocationList* saved_parse_list_;
  bool keep_all_;
};

// Registers a new object with the current list, unless a nested
// construction is running (the enclosing object answers for it).
void RegisterWithCurrentList(TSuperXanObject* object);

}  // namespace xan
