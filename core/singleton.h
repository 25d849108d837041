// Framework singletons: one instance per class, stored in the class's own
// global before the rest of its construction runs, so that code the
// constructor calls already finds it.
#pragma once

#include <new>
#include <utility>

#include "core/memory_allocators.h"
#include "core/xan_object.h"

namespace xan {

class TSuperXanObjectSingleton : public TSuperXanObject {
  XAN_CLASS(TSuperXanObjectSingleton, TSuperXanObject)

 public:
  // Stores the instance in the class's own global (XAN_SINGLETON).
  virtual void RegisterSingleton() {}
  // Clears that global when the instance goes away.
  virtual void UnregisterSingleton() {}
  void DestroyContent() override;
};

// Inside the body of every singleton class: gives it its own global.
#define XAN_SINGLETON(Class)                                    \
 public:                                                        \
  static Class* Instance() { return SingletonSlot(); }          \
  static Class*& SingletonSlot() {                              \
    static Class* slot = nullptr;                               \
    return slot;                                                \
  }                                                             \
  void RegisterSingleton() override { SingletonSlot() = this; } \
  void UnregisterSingleton() override {                         \
    if (SingletonSlot() == this) SingletonSlot() = nullptr;     \
  }                                                             \
                                                                \
 private:

// Creates the singleton of T. Its global points at the instance while the
// constructor runs (the memory is T's; the object is complete on return).
// A singleton lives until the process ends, so neither it nor what its
// constructor makes comes from a stack scope that happens to be open.
template <class T, class... Args>
T* NewSingleton(Args&&... args) {
  TPileSuspend no_pile;
  void* memory = T::operator new(sizeof(T));
  T::SingletonSlot() = static_cast<T*>(memory);
  try {
    T* instance = ::new (memory) T(std::forward<Args>(args)...);
    T::SingletonSlot() = instance;
    return instance;
  } catch (...) {
    T::SingletonSlot() = nullptr;
    T::operator delete(memory, sizeof(T));
    throw;
  }
}

// The singleton of T, created on first need.
template <class T>
T* EnsureSingleton() {
  if (T::Instance() == nullptr) NewSingleton<T>();
  return T::Instance();
}

}  // namespace xan
