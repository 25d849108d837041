// Giving objects up: DestroyContent exactly once, collectors, transactions,
// delayed collectors, stack scopes and singletons.
#include "core/xan_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/collector.h"
#include "core/memory_allocators.h"
#include "core/published_property.h"
#include "core/singleton.h"
#include "platform/errors.h"

namespace xan {
namespace {

std::vector<std::string>& Events() {
  // A function-local static exists before any test uses it; SetUp clears it for each test.
  static std::vector<std::string> events;
  return events;
}

class TProbe : public TSuperXanObject {
  XAN_CLASS(TProbe, TSuperXanObject)

 public:
  TProbe() = default;
  explicit TProbe(std::string label) : label_(std::move(label)) {}
  // Logs first, then runs the base emptying, so the log shows when emptying happened.
  void DestroyContent() override {
    Events().push_back("content " + label_);
    TSuperXanObject::DestroyContent();
  }
  ~TProbe() override { Events().push_back("destroyed " + label_); }

 private:
  std::string label_;
};
XAN_IMPLEMENT_CLASS(TProbe)

class TKillableProbe : public TKillableSuperXanObject {
  XAN_CLASS(TKillableProbe, TKillableSuperXanObject)

 public:
  // Logs each OnKill call so the tests can count them.
  void OnKill() override { Events().push_back("killed"); }
  ~TKillableProbe() override { Events().push_back("destroyed killable"); }
};
XAN_IMPLEMENT_CLASS(TKillableProbe)

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    // FreeObject parks objects in the collector unless this shared switch is on; it is reset in
    // SetUp and TearDown so no test inherits another's setting.
    ObjectSwitches().free_immediately = false;
  }
  void TearDown() override {
    DisposeAllCollected();
    ObjectSwitches().free_immediately = false;
  }
  int Count(const std::string& event) const {
    // Counts exact matches only, so "content b" does not count "destroyed b".
    int n = 0;
    for (const std::string& e : Events()) n += e == event ? 1 : 0;
    return n;
  }
};

TEST_F(ObjectTest, NullHelpersDoNothing) {
  // Null passed to either helper must leave the log empty.
  FreeObject(static_cast<TSuperXanObject*>(nullptr));
  FreeObjectUnlessHeld(nullptr);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ObjectTest, FreeImmediatelyDestroysAtOnceWithContentOnce) {
  // With the switch on, FreeObject empties then destroys in place, emptying once.
  ObjectSwitches().free_immediately = true;
  FreeObject(new TProbe("a"));
  EXPECT_EQ(Events(), (std::vector<std::string>{"content a", "destroyed a"}));
}

TEST_F(ObjectTest, GivenUpObjectIsEmptiedNowAndDestroyedLaterWithoutSecondContent) {
  // By default the object is emptied now and held by the collector (held() is 1);
  // DisposeAllCollected later runs only the destructor, so "content b" appears once.
  FreeObject(new TProbe("b"));
  EXPECT_EQ(Events(), (std::vector<std::string>{"content b"}));
  EXPECT_EQ(TXanGC_SuperXanObject::Instance()->held(), 1);
  DisposeAllCollected();
  EXPECT_EQ(Count("content b"), 1);
  EXPECT_EQ(Count("destroyed b"), 1);
}

TEST_F(ObjectTest, SecondGiveUpIsIgnored) {
  auto* probe = new TProbe("c");
  FreeObject(probe);
  // The probe is still parked after the first call, so the second call reaches it and must be
  // ignored: one destructor.
  FreeObject(probe);
  DisposeAllCollected();
  EXPECT_EQ(Count("destroyed c"), 1);
}

TEST_F(ObjectTest, TransactionDisposesInHandOverOrderAtOutermostEnd) {
  // Transactions nest: the inner EndTransaction disposes nothing, and the outermost one destroys
  // the parked objects in the order they were handed over.
  TXanGC_SuperXanObject* collector = TXanGC_SuperXanObject::Ensure();
  collector->BeginTransaction();
  collector->BeginTransaction();
  FreeObject(new TProbe("1"));
  FreeObject(new TProbe("2"));
  collector->EndTransaction();
  EXPECT_EQ(Count("destroyed 1") + Count("destroyed 2"), 0);
  collector->EndTransaction();
  EXPECT_EQ(Events(), (std::vector<std::string>{"content 1", "content 2", "destroyed 1", "destroyed 2"}));
}

TEST_F(ObjectTest, DelayedCollectorDisposesOnSecondTick) {
  // The added object is emptied only on the second Tick, and that sweep reports one object taken.
  TXanGC_ForKillObject collector(10, 200, 2);
  auto* probe = new TProbe("late");
  collector.Add(probe);
  collector.Tick();
  EXPECT_EQ(Count("content late"), 0);
  collector.Tick();
  EXPECT_EQ(Count("content late"), 1);
  EXPECT_EQ(collector.taken_last_sweep(), 1);
}

TEST_F(ObjectTest, KillMarksRunsOnKillAndParksInKillCollector) {
  // Kill sets both kill flags, calls OnKill once and parks the object; its destructor runs only at
  // DisposeAllCollected.
  auto* probe = new TKillableProbe();
  probe->Kill();
  EXPECT_TRUE(probe->HasFlag(TKillableSuperXanObject::kFlagKilled));
  EXPECT_TRUE(probe->HasFlag(TKillableSuperXanObject::kFlagKillStarted));
  EXPECT_EQ(Events(), (std::vector<std::string>{"killed"}));
  DisposeAllCollected();
  EXPECT_EQ(Count("destroyed killable"), 1);
}

TEST_F(ObjectTest, ObjectBuiltInStackScopeIsFreedAtOnceBackToTheAllocator) {
  TPileAlloc& pile = TPileAlloc::Instance();
  TProbe* probe;
  {
    // An object built while a TPileScope is open comes from the pile and carries
    // kFlagAllocatedOnPile; it outlives the scope, and FreeObject destroys it at once even with
    // free_immediately off, returning every byte.
    TPileScope scope;
    probe = new TProbe("pile");
  }
  EXPECT_TRUE(probe->HasFlag(kFlagAllocatedOnPile));
  EXPECT_TRUE(pile.Owns(probe));
  EXPECT_EQ(pile.live_allocations(), 1);
  FreeObject(probe);
  EXPECT_EQ(Count("destroyed pile"), 1);
  EXPECT_EQ(pile.live_allocations(), 0);
  EXPECT_EQ(pile.used(), 0u);
}

TEST_F(ObjectTest, ConditionalFreeLeavesHeldObjectAlone) {
  auto* probe = new TProbe("held");
  // kFlagHeld makes FreeObjectUnlessHeld do nothing, so the probe is freed directly afterwards.
  probe->SetFlag(kFlagHeld, true);
  FreeObjectUnlessHeld(probe);
  EXPECT_TRUE(Events().empty());
  probe->Free();
}

class TProbeSingleton : public TSuperXanObjectSingleton {
  XAN_CLASS(TProbeSingleton, TSuperXanObjectSingleton)
  XAN_SINGLETON(TProbeSingleton)

 public:
  // True only if Instance() already answers the new object while its constructor body runs.
  TProbeSingleton() { seen_during_construction = Instance() == this; }
  bool seen_during_construction = false;
};
XAN_IMPLEMENT_CLASS(TProbeSingleton)

TEST_F(ObjectTest, SingletonIsReachableWhileItsConstructorRuns) {
  TProbeSingleton* instance = NewSingleton<TProbeSingleton>();
  EXPECT_TRUE(instance->seen_during_construction);
  EXPECT_EQ(TProbeSingleton::Instance(), instance);
  // Freeing the singleton clears the slot, so Instance() returns null.
  instance->Free();
  EXPECT_EQ(TProbeSingleton::Instance(), nullptr);
}

TEST_F(ObjectTest, ClassReferenceCreatesAndDescribes) {
  const TXanClass& cls = TProbe::StaticClass();
  EXPECT_STREQ(cls.ClassName(), "TProbe");
  EXPECT_TRUE(cls.InheritsFrom(TSuperXanObject::StaticClass()));
  // TProbe publishes nothing itself, yet its class lists one boolean property,
  // StreamAsExpanded_IFN, which comes from above it.
  TSuperXanObject* created = cls.Create();
  EXPECT_STREQ(created->ClassName(), "TProbe");
  ASSERT_EQ(cls.PublishedProperties().size(), 1u);
  EXPECT_STREQ(cls.PublishedProperties()[0]->name, "StreamAsExpanded_IFN");
  EXPECT_TRUE(cls.PublishedProperties()[0]->IsBoolean());
  created->Free();
}

// More published properties than the smallest name table holds, and a
// subclass that publishes a name of its parent's again in another case.
class TNamedProbe : public TSuperXanObject {
  XAN_CLASS(TNamedProbe, TSuperXanObject)
  XAN_PUBLISHED(TNamedProbe) {
    return {XanProp<&TNamedProbe::alpha_>("Alpha"),     XanProp<&TNamedProbe::beta_>("Beta"),
            XanProp<&TNamedProbe::gamma_>("Gamma"),     XanProp<&TNamedProbe::delta_>("Delta"),
            XanProp<&TNamedProbe::epsilon_>("Epsilon"), XanProp<&TNamedProbe::zeta_>("Zeta")};
  }

 public:
  int32_t alpha_ = 0, beta_ = 0, gamma_ = 0, delta_ = 0, epsilon_ = 0, zeta_ = 0;
};
XAN_IMPLEMENT_CLASS(TNamedProbe)

class TNamedProbeChild : public TNamedProbe {
  XAN_CLASS(TNamedProbeChild, TNamedProbe)
  XAN_PUBLISHED(TNamedProbeChild) {
    // "ALPHA" repeats the parent's "Alpha" in another case.
    return {XanProp<&TNamedProbeChild::alpha2_>("ALPHA"), XanProp<&TNamedProbeChild::eta_>("Eta"),
            XanProp<&TNamedProbeChild::theta_>("Theta"), XanProp<&TNamedProbeChild::iota_>("Iota"),
            XanProp<&TNamedProbeChild::kappa_>("Kappa")};
  }

 public:
  int32_t alpha2_ = 0, eta_ = 0, theta_ = 0, iota_ = 0, kappa_ = 0;
};
XAN_IMPLEMENT_CLASS(TNamedProbeChild)

TEST_F(ObjectTest, PublishedPropertyIsFoundByNameInAnyCaseFirstDeclarationFirst) {
  const TXanClass& cls = TNamedProbeChild::StaticClass();
  // Order is the base record, the parent's six at 1 to 6, then the child's five at 7 to 11.
  const std::span<const TPropInfo* const> properties = cls.PublishedProperties();
  // StreamAsExpanded_IFN, the parent's six, the child's five.
  ASSERT_EQ(properties.size(), 12u);
  // Lookup ignores case but needs the full length; "ALPHA" finds the parent's Alpha at 1, not the
  // child's at 7, because the first declaration wins.
  const struct {
    const char* name;
    int index;  // in PublishedProperties, -1 for none
  } cases[] = {
      {"streamasexpanded_ifn", 0},
      {"Alpha", 1},
      {"alpha", 1},
      {"ALPHA", 1},
      {"zeta", 6},
      {"ETA", 8},
      {"kappa", 11},
      {"Alph", -1},
      {"Alphaa", -1},
      {"", -1},
      {"Lambda", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPropInfo* found = cls.FindPublishedProperty(c.name);
    // An index of -1 expects no match.
    EXPECT_EQ(found, c.index < 0 ? nullptr : properties[static_cast<size_t>(c.index)]);
  }
  // The parent's own table answers for the parent's records.
  EXPECT_EQ(TNamedProbe::StaticClass().FindPublishedProperty("beta"), properties[2]);
  // The parent's lookup answers with the same records the child lists, and knows none of the
  // child's names.
  EXPECT_EQ(TNamedProbe::StaticClass().FindPublishedProperty("Eta"), nullptr);
}

// ---- Flagged objects, nested construction, memory counting -------------------------

class TFlagedProbe : public TSuperXanObjectFlaged {
  XAN_CLASS(TFlagedProbe, TSuperXanObjectFlaged)
};
XAN_IMPLEMENT_CLASS(TFlagedProbe)

// Records the nested-construction count its constructor saw, and builds a
// child the same way when asked to.
class TNestedProbe : public TSuperXanObject {
  XAN_CLASS(TNestedProbe, TSuperXanObject)

 public:
  TNestedProbe() {
    Events().push_back("nested " + std::to_string(ObjectSwitches().nested_constructions));
    // The switch is cleared before the throw, so only one construction fails.
    if (throw_next) {
      throw_next = false;
      throw ECallerError("refused");
    }
  }
  static inline bool throw_next = false;
};
XAN_IMPLEMENT_CLASS(TNestedProbe)

class TNoCountProbe : public TSuperXanObjectNoMemCount {
  XAN_CLASS(TNoCountProbe, TSuperXanObjectNoMemCount)
};
XAN_IMPLEMENT_CLASS(TNoCountProbe)

TEST_F(ObjectTest, MarkFlaggedRecordsAnObjectOnceUntilTheSetIsCleared) {
  TFlaggedObjects& flagged = TFlaggedObjects::Instance();
  // The set is process-wide, so it is cleared first; entries from other tests would break the
  // counts.
  flagged.Clear();
  TObjectPtr<TFlagedProbe> a(new TFlagedProbe);
  TObjectPtr<TFlagedProbe> b(new TFlagedProbe);
  EXPECT_TRUE(a->IsFlagFeatureOn());
  a->MarkFlagged();
  // Marking twice records the object once, and Clear also drops its IsFlagged state.
  a->MarkFlagged();
  EXPECT_TRUE(a->IsFlagged());
  EXPECT_FALSE(b->IsFlagged());
  EXPECT_EQ(flagged.Count(), 1u);
  flagged.Clear();
  EXPECT_FALSE(a->IsFlagged());
}

TEST_F(ObjectTest, AGivenUpFlaggedObjectLeavesTheSet) {
  TFlaggedObjects& flagged = TFlaggedObjects::Instance();
  flagged.Clear();
  auto* object = new TFlagedProbe;
  object->MarkFlagged();
  // Both paths drop the object from the set: parking, and destroying at once.
  FreeObject(object);  // parked in the collector, emptied now
  EXPECT_EQ(flagged.Count(), 0u);
  ObjectSwitches().free_immediately = true;
  auto* other = new TFlagedProbe;
  other->MarkFlagged();
  FreeObject(other);
  EXPECT_EQ(flagged.Count(), 0u);
}

TEST_F(ObjectTest, FlagFeatureSwitchIsProcessWide) {
  TObjectPtr<TFlagedProbe> object(new TFlagedProbe);
  // The object was built before the switch was turned off yet reports it off, so the switch is
  // read on each query.
  TFlagScope off(ObjectSwitches().flag_feature, false);
  EXPECT_FALSE(object->IsFlagFeatureOn());
}

TEST_F(ObjectTest, CreateNestedRaisesTheCountForTheConstructorOnly) {
  ObjectSwitches().free_immediately = true;
  // Create builds with a count of 0, CreateNested with 1, and afterwards the count is back to 0,
  // even when the constructor throws.
  FreeObject(TNestedProbe::StaticClass().Create());
  FreeObject(TSuperXanObject::CreateNested(TNestedProbe::StaticClass()));
  EXPECT_EQ(ObjectSwitches().nested_constructions, 0);
  TNestedProbe::throw_next = true;
  EXPECT_THROW(TSuperXanObject::CreateNested(TNestedProbe::StaticClass()), ECallerError);
  EXPECT_EQ(ObjectSwitches().nested_constructions, 0);
  // The second "nested 1" is from the construction that threw.
  EXPECT_EQ(Events(), (std::vector<std::string>{"nested 0", "nested 1", "nested 1"}));
}

std::vector<const TSuperXanObject*>& CountedObjects() {
  static std::vector<const TSuperXanObject*> objects;
  return objects;
}

TEST_F(ObjectTest, MemoryCountingReachesTheCounterExceptForNoMemCountObjects) {
  CountedObjects().clear();
  // Only registrations with a nonzero size are recorded; unregistering erases the object.
  MemoryCounterHooks().register_object = [](const TSuperXanObject* object, size_t size) {
    if (size != 0) CountedObjects().push_back(object);
  };
  MemoryCounterHooks().unregister_object = [](const TSuperXanObject* object) {
    std::erase(CountedObjects(), object);
  };
  TObjectPtr<TProbe> counted(new TProbe("counted"));
  TObjectPtr<TNoCountProbe> uncounted(new TNoCountProbe);
  // With memory_counting off, RegisterMemory still returns true but records nothing.
  EXPECT_TRUE(counted->RegisterMemory());  // switch off: nothing counted
  EXPECT_TRUE(CountedObjects().empty());
  {
    TFlagScope on(ObjectSwitches().memory_counting, true);
    EXPECT_TRUE(counted->RegisterMemory());
    // The TNoCountProbe call returns true, yet the object never shows up in the record.
    EXPECT_TRUE(uncounted->RegisterMemory());
    EXPECT_EQ(CountedObjects(), (std::vector<const TSuperXanObject*>{counted.get()}));
    EXPECT_TRUE(counted->UnregisterMemory());
    EXPECT_TRUE(uncounted->UnregisterMemory());
    EXPECT_TRUE(CountedObjects().empty());
  }
  // Resets the hooks so no later test calls into these lambdas.
  MemoryCounterHooks() = {};
}

}  // namespace
}  // namespace xan
