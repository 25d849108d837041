// Objects that live until the process ends (singletons and what their
// constructors make, class descriptors) never come from a stack scope that
// happens to be open when they are first needed: they would pin its block.
#include "core/singleton.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/memory_allocators.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/xanor_property.h"

namespace xan {
namespace {

class TScopedSingleton : public TSuperXanObjectSingleton {
  XAN_CLASS(TScopedSingleton, TSuperXanObjectSingleton)
  XAN_SINGLETON(TScopedSingleton)

 public:
  TNewList* parts = new TNewList();
  TNewStringList* names = new TNewStringList();
  void DestroyContent() override {
    ::xan::FreeObject(parts);
    ::xan::FreeObject(names);
    TSuperXanObjectSingleton::DestroyContent();
  }
};
XAN_IMPLEMENT_CLASS(TScopedSingleton)

class TLateDeclared : public TSuperXanObject {
  XAN_CLASS(TLateDeclared, TSuperXanObject)
  XAN_XANOR(TLateDeclared) {
    XanorDescriptor<TLateDeclared>().Field<TXanorKind::kColor32, &TLateDeclared::colour_>("Colour");
  }

 public:
  uint32_t colour_ = 0;
};
XAN_IMPLEMENT_CLASS(TLateDeclared)

struct TFirstUse {
  const char* name;
  // Makes the long-lived objects inside a stack scope; answers them.
  std::function<std::vector<const void*>()> make;
};

TEST(LongLivedObjectsTest, NeverComeFromAStackScope) {
  const TFirstUse cases[] = {
      {"singleton and what its constructor makes",
       [] {
         TScopedSingleton* singleton = EnsureSingleton<TScopedSingleton>();
         return std::vector<const void*>{singleton, singleton->parts, singleton->names};
       }},
      {"class descriptor",
       [] {
         const TXanTypeInfo* descriptor = DescriptorOf(TLateDeclared::StaticClass());
         return std::vector<const void*>{descriptor, descriptor->Property(0)};
       }},
  };
  TPileAlloc& pile = TPileAlloc::Instance();
  for (const TFirstUse& use : cases) {
    SCOPED_TRACE(use.name);
    std::vector<const void*> made;
    {
      TPileScope scope;
      made = use.make();
    }
    for (const void* object : made) EXPECT_FALSE(pile.Owns(object));
    EXPECT_EQ(pile.live_allocations(), 0);
  }
  TScopedSingleton::Instance()->Free();
}

}  // namespace
}  // namespace xan
