// The list values the object formats carry besides object lists: lists of
// 32-bit integers and of singles, formation lists (an object built from a
// list of elements), and the "expanded" variants of every collection, which
// stand for a named collection written out in full. Also the hand-declared
// "ContentList" property of the framework's string list, which lets a
// named string list carry its strings as an object record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"

namespace xan {

// A growable list of plain values; TIntegerList and TSingleList are its
// two framework classes.
template <class T>
class TValueList : public TSuperXanContainer {
 public:
  using TValue = T;

  int Count() const { return static_cast<int>(values_.size()); }
  bool IsEmpty() const { return values_.empty(); }
  // Index arguments are not checked: 0 <= index < Count().
  T Get(int index) const { return values_[static_cast<size_t>(index)]; }
  void Put(int index, T value) { values_[static_cast<size_t>(index)] = value; }
  int Add(T value) {
    values_.push_back(value);
    return Count() - 1;
  }
  void Reserve(int count) { values_.reserve(static_cast<size_t>(count)); }
  std::span<const T> Values() const { return values_; }
  void Clear() override { std::vector<T>().swap(values_); }
  void ClearContent() override { Clear(); }

  // A list of the same (or given) class; the values come along when that
  // class is a list of the same values.
  TSuperXanObject* Clone(const TXanClass* cls = nullptr) const override {
    TObjectPtr<TSuperXanObject> copy((cls != nullptr ? *cls : ClassType()).Create());
    if (auto* typed = dynamic_cast<TValueList*>(copy.get())) typed->values_ = values_;
    return copy.release();
  }
  size_t GetMemorySize() const override {
    return ClassType().InstanceSize() + values_.capacity() * sizeof(T);
  }
  void DestroyContent() override {
    Clear();
    TSuperXanContainer::DestroyContent();
  }

 private:
  std::vector<T> values_;
};

// 32-bit integers.
class TIntegerList : public TValueList<int32_t> {
  XAN_CLASS(TIntegerList, TValueList<int32_t>)
};

// Singles.
class TSingleList : public TValueList<float> {
  XAN_CLASS(TSingleList, TValueList<float>)
};

// An object built from a list of elements rather than from properties.
// Stored as its class and its elements; a load creates the object and
// hands it the elements one at a time, from the last to the first.
class TFormationListBase : public TSuperXanObject {
  XAN_CLASS(TFormationListBase, TSuperXanObject)

 public:
  // The elements in the order they are stored.
  virtual int FormationCount() const = 0;
  virtual TSuperXanObject* FormationElement(int index) const = 0;
  // Takes one element (null included), last stored first.
  virtual void AddFormationElement(TSuperXanObject* element) = 0;
};

// Collections that stand for a named collection written in full.
class TNewList_QVLExpanded : public TNewList {
  XAN_CLASS(TNewList_QVLExpanded, TNewList)

 public:
  using TNewList::TNewList;
  bool IsExpandedCollection() const override { return true; }
};

class TIntegerList_QVLExpanded : public TIntegerList {
  XAN_CLASS(TIntegerList_QVLExpanded, TIntegerList)

 public:
  bool IsExpandedCollection() const override { return true; }
};

class TSingleList_QVLExpanded : public TSingleList {
  XAN_CLASS(TSingleList_QVLExpanded, TSingleList)

 public:
  bool IsExpandedCollection() const override { return true; }
};

class TNewStringList_QVLExpanded : public TNewStringList {
  XAN_CLASS(TNewStringList_QVLExpanded, TNewStringList)

 public:
  bool IsExpandedCollection() const override { return true; }
};

class TXanDico_QVLExpanded : public TXanDico {
  XAN_CLASS(TXanDico_QVLExpanded, TXanDico)

 public:
  using TXanDico::TXanDico;
  bool IsExpandedCollection() const override { return true; }
};

// Declares the "ContentList" property (string list kind) of TNewStringList:
// its getter answers the list itself, its setter copies the strings and
// objects of the list it is handed. Idempotent; a class that already has a
// descriptor of its own keeps it.
void DeclareStringListContent();

}  // namespace xan
