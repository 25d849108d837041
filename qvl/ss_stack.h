// The runtimes' two small containers: SSStack, a stack of references whose
// array starts with room for 32 and grows by 32, and SSSetOfLongint, a set
// of 32-bit integers kept as an unsorted array (room for 16, grows by 16).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/errors.h"

namespace xan {

template <class T>
class SSStack {
 public:
  static constexpr size_t kGrowth = 32;

  SSStack() : items_(new T*[kGrowth]), capacity_(kGrowth) {}

  void Push(T* item) {
    if (count_ == capacity_) {
      std::unique_ptr<T*[]> grown(new T*[capacity_ + kGrowth]);
      std::copy(items_.get(), items_.get() + count_, grown.get());
      items_ = std::move(grown);
      capacity_ += kGrowth;
    }
    items_[count_++] = item;
  }
  // ECallerError on an empty stack.
  T* Pop() {
    if (count_ == 0) throw ECallerError("SSStack: pile vide");
    return items_[--count_];
  }
  T* Top() const { return count_ == 0 ? nullptr : items_[count_ - 1]; }
  // Counted from the bottom (0); no check: callers test against Count.
  T* At(size_t index) const { return items_[index]; }
  void PopCount(size_t count) { count_ -= std::min(count, count_); }
  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  bool Empty() const { return count_ == 0; }

 private:
  std::unique_ptr<T*[]> items_;
  size_t capacity_;
  size_t count_ = 0;
};

class SSSetOfLongint {
 public:
  static constexpr size_t kGrowth = 16;

  // Duplicates are ignored.
  void Insert(int32_t value) {
    if (Contains(value)) return;
    if (count_ == capacity_) {
      std::unique_ptr<int32_t[]> grown(new int32_t[capacity_ + kGrowth]);
      std::copy(values_.get(), values_.get() + count_, grown.get());
      values_ = std::move(grown);
      capacity_ += kGrowth;
    }
    values_[count_++] = value;
  }
  bool Contains(int32_t value) const {
    return std::find(values_.get(), values_.get() + count_, value) != values_.get() + count_;
  }
  size_t Count() const { return count_; }
  // In insertion order.
  int32_t At(size_t index) const { return values_[index]; }

 private:
  std::unique_ptr<int32_t[]> values_{new int32_t[kGrowth]};
  size_t capacity_ = kGrowth;
  size_t count_ = 0;
};

}  // namespace xan
