// Instances of one small, much-used framework class (list, node, dictionary
// node) from a fixed-block allocator of their own, so that creating one costs
// a pointer pop instead of a heap call. The class forwards its operator new
// and delete here with XAN_CLASS_BLOCK_ALLOCATION(Class, pile_in_scope).
#pragma once

#include <cstddef>
#include <new>

#include "core/memory_allocators.h"
#include "core/xan_object.h"

namespace xan {

// operator new and delete only know the size: a subclass that adds fields
// (and so differs in size) takes the base allocation of TSuperXanObject. A
// subclass of the very same size shares the class's blocks, which is harmless
// since both directions decide on the size alone. With `kPileInScope`, an
// instance made inside an active stack scope comes from the stack allocator
// like any object (when that block is full, from the blocks rather than the
// heap, so that every instance of this size is either on the pile or a
// block); without it, always from the blocks.
template <class Class, bool kPileInScope = true>
class TClassBlockAllocator {
 public:
  static void* New(size_t size) {
    if (size != sizeof(Class)) return TSuperXanObject::operator new(size);
    if (kPileInScope && PileActive()) {
      TPileAlloc& pile = TPileAlloc::Instance();
      void* memory = pile.Alloc(size);
      if (pile.Owns(memory)) return memory;
      ::operator delete(memory);
    }
    return Blocks().AllocBlock();
  }

  static void Delete(void* memory, size_t size) {
    if (memory == nullptr) return;
    if (size != sizeof(Class)) {
      TSuperXanObject::operator delete(memory, size);
      return;
    }
    TPileAlloc* pile = TPileAlloc::Existing();
    if (pile != nullptr && pile->Owns(memory)) {
      pile->Release(memory, size);
    } else {
      Blocks().FreeBlock(memory);
    }
  }

  // Lives until the end of the process, like every block allocator.
  static TBlocMem_Manager& Blocks() {
    static TBlocMem_Manager* blocks = new TBlocMem_Manager(sizeof(Class), false);
    return *blocks;
  }
};

// In the public part of a class body.
#define XAN_CLASS_BLOCK_ALLOCATION(Class, pile_in_scope)                     \
  static void* operator new(size_t size) {                                   \
    return ::xan::TClassBlockAllocator<Class, pile_in_scope>::New(size);     \
  }                                                                          \
  static void operator delete(void* memory, size_t size) {                   \
    ::xan::TClassBlockAllocator<Class, pile_in_scope>::Delete(memory, size); \
  }

}  // namespace xan
