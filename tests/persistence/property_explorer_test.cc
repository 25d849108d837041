// The property walk (which visit each kind reaches, in which order, once
// per object) and copying: clones share named objects, copy the rest, clear
// owner references, keep full precision and survive cycles.
#include "persistence/property_explorer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/collector.h"
#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/object_database.h"
#include "persistence/value_lists.h"

namespace xan {
namespace {

// An enum given names so its published set and enumeration properties can be walked.
enum class TMode : uint8_t { mOff, mOn, mAuto };
XAN_ENUM_TYPE(TMode, "mOff", "mOn", "mAuto")

// Classes named as the framework's value lists, which the walk tells apart
// by name. This integer list is also an object list: the name test must
// come first.
class TIntegerList : public TNewList {
  XAN_CLASS(TIntegerList, TNewList)
};
XAN_IMPLEMENT_CLASS(TIntegerList)
class TSingleList : public TSuperXanObject {
  // Empty classes: only their names matter to the walk.
  XAN_CLASS(TSingleList, TSuperXanObject)
};
XAN_IMPLEMENT_CLASS(TSingleList)
class TFormationListBase : public TSuperXanObject {
  XAN_CLASS(TFormationListBase, TSuperXanObject)
};
XAN_IMPLEMENT_CLASS(TFormationListBase)

// One property of every kind the walk tells apart.
class TEverything : public TSuperXanObject {
  XAN_CLASS(TEverything, TSuperXanObject)
  XAN_PUBLISHED(TEverything) {
    // Positions follow this order after one inherited property at 0, so Label is 1; OnChange and
    // Hidden take 12 and 13 without being visited.
    return {XanProp<&TEverything::label_>("Label"),
            XanProp<&TEverything::size_>("Size"),
            XanProp<&TEverything::big_>("Big"),
            XanProp<&TEverything::letter_>("Letter"),
            XanProp<&TEverything::modes_>("Modes"),
            XanProp<&TEverything::mode_>("Mode"),
            XanProp<&TEverything::flag_>("Flag"),
            XanProp<&TEverything::variant_>("Variant"),
            XanProp<&TEverything::ratio_>("Ratio"),
            XanProp<&TEverything::precise_>("Precise"),
            XanProp<&TEverything::weight_>("Weight"),
            XanMethodProp("OnChange"),
            XanProp<&TEverything::size_>("Hidden").Stored<&TEverything::Never>(),
            XanProp<&TEverything::integers_>("Integers"),
            XanProp<&TEverything::father_>("Father"),
            XanProp<&TEverything::singles_>("Singles"),
            XanProp<&TEverything::items_>("Items"),
            XanProp<&TEverything::formation_>("Formation"),
            XanProp<&TEverything::names_>("Names"),
            XanProp<&TEverything::dico_>("Dico"),
            XanProp<&TEverything::child_>("Child")};
  }
  XAN_XANOR(TEverything) {
    // Xanor positions restart at 0 and come after every published one. Rgb and Rgba share colour_,
    // Color24 and Color32 share packed_, and Packet and Tagged share accessors, so only the kind
    // differs; OwnerReference turns the published Father into an owner-reference visit.
    XanorDescriptor<TEverything>()
        .Field<TXanorKind::kTripleInteger, &TEverything::triple_>("Triple")
        .Field<TXanorKind::kVector, &TEverything::vector_>("Vector")
        .Accessors<TXanorKind::kObjectList, &TEverything::Items, &TEverything::SetItems>("ItemsX")
        .Accessors<TXanorKind::kStringList, &TEverything::Names, &TEverything::SetNames>("NamesX")
        .Field<TXanorKind::kMatrix, &TEverything::matrix_>("Matrix")
        .Accessors<TXanorKind::kBytePacket, &TEverything::Packet, &TEverything::SetPacket>("Packet")
        .Accessors<TXanorKind::kTaggedPacket, &TEverything::Packet, &TEverything::SetPacket>("Tagged")
        .Field<TXanorKind::kClassRef, &TEverything::class_ref_>("ClassRef")
        .Field<TXanorKind::kRGB, &TEverything::colour_>("Rgb")
        .Field<TXanorKind::kRGBA, &TEverything::colour_>("Rgba")
        .Field<TXanorKind::kColor24, &TEverything::packed_>("Color24")
        .Field<TXanorKind::kColor32, &TEverything::packed_>("Color32")
        .OwnerReference("Father");
  }

 public:
  // Storage predicate for Hidden; returning false keeps that property out of the walk.
  bool Never() const { return false; }
  TNewList* Items() const { return items_; }
  // The setters do nothing; only the kinds matter to this test.
  void SetItems(TNewList*) {}
  TNewStringList* Names() const { return names_; }
  void SetNames(TNewStringList*) {}
  TXanorBytePacket Packet() const { return {}; }
  void SetPacket(const TXanorBytePacket&) {}
  void DestroyContent() override {
    // Frees the six lists the object allocates; father_ and child_ are not owned.
    for (TSuperXanObject* owned :
         std::initializer_list<TSuperXanObject*>{integers_, singles_, items_, formation_, names_, dico_}) {
      ::xan::FreeObject(owned);
    }
    TSuperXanObject::DestroyContent();
  }

  std::string label_;
  int32_t size_ = 0;
  int64_t big_ = 0;
  char letter_ = 'a';
  TXanSet<TMode> modes_;
  TMode mode_ = TMode::mOff;
  bool flag_ = false;
  TVariantRecord variant_;
  float ratio_ = 0;
  // A long double published property is reported through VisitSingle, as Precise@10 in the
  // expected log shows.
  long double precise_ = 0;
  double weight_ = 0;
  TIntegerList* integers_ = new TIntegerList;
  TSuperXanObject* father_ = nullptr;
  TSingleList* singles_ = new TSingleList;
  TNewList* items_ = new TNewList;
  TFormationListBase* formation_ = new TFormationListBase;
  TNewStringList* names_ = new TNewStringList;
  TXanDico* dico_ = new TXanDico;
  TSuperXanObject* child_ = nullptr;
  TXanorTripleInteger triple_;
  TXanorVector vector_;
  TXanorMatrix matrix_;
  const TXanClass* class_ref_ = nullptr;
  TXanorColor colour_;
  uint32_t packed_ = 0;
};
XAN_IMPLEMENT_CLASS(TEverything)

// Records "visit:property@position" for every visit.
class TRecorder : public TObjectPropertyExplorer {
 public:
  std::vector<std::string> log;

// Each expansion overrides one visit to log its name, the property name and the position.
#define XAN_RECORD(Visit, Value, Record)                                                                  \
  void Visit(const TSuperXanObject&, int position, Value, const Record& property) override {              \
    log.push_back(std::string(#Visit) + ":" + NameOfProperty(property) + "@" + std::to_string(position)); \
  }
  XAN_RECORD(VisitXanorTripleInteger, const TXanorTripleInteger&, TXanPropInfo)
  XAN_RECORD(VisitXanorVector, const TXanorVector&, TXanPropInfo)
  XAN_RECORD(VisitXanorObjectList, TNewList*, TXanPropInfo)
  XAN_RECORD(VisitXanorStringList, TNewStringList*, TXanPropInfo)
  XAN_RECORD(VisitXanorMatrix, const TXanorMatrix&, TXanPropInfo)
  XAN_RECORD(VisitXanorBytePacket, const TXanorBytePacket&, TXanPropInfo)
  XAN_RECORD(VisitXanorTaggedPacket, const TXanorBytePacket&, TXanPropInfo)
  XAN_RECORD(VisitXanorClassRef, const TXanClass*, TXanPropInfo)
  XAN_RECORD(VisitXanorRGB, const TXanorColor&, TXanPropInfo)
  XAN_RECORD(VisitXanorRGBA, const TXanorColor&, TXanPropInfo)
  XAN_RECORD(VisitXanorColor24, uint32_t, TXanPropInfo)
  XAN_RECORD(VisitXanorColor32, uint32_t, TXanPropInfo)
  XAN_RECORD(VisitString, const std::string&, TPropInfo)
  XAN_RECORD(VisitInteger, int32_t, TPropInfo)
  XAN_RECORD(VisitInt64, int64_t, TPropInfo)
  XAN_RECORD(VisitChar, int32_t, TPropInfo)
  XAN_RECORD(VisitSet, int32_t, TPropInfo)
  XAN_RECORD(VisitEnumeration, int32_t, TPropInfo)
  XAN_RECORD(VisitBoolean, bool, TPropInfo)
  XAN_RECORD(VisitVariant, const TVariantRecord&, TPropInfo)
  XAN_RECORD(VisitSingle, float, TPropInfo)
  XAN_RECORD(VisitDouble, double, TPropInfo)
  XAN_RECORD(VisitIntegerList, TSuperXanObject*, TPropInfo)
  XAN_RECORD(VisitOwnerReference, TSuperXanObject*, TPropInfo)
  XAN_RECORD(VisitSingleList, TSuperXanObject*, TPropInfo)
  XAN_RECORD(VisitObjectList, TNewList*, TPropInfo)
  XAN_RECORD(VisitStringList, TNewStringList*, TPropInfo)
  XAN_RECORD(VisitDictionary, TXanDico*, TPropInfo)
  XAN_RECORD(VisitFormationList, TSuperXanObject*, TPropInfo)
  XAN_RECORD(VisitObject, TSuperXanObject*, TPropInfo)
#undef XAN_RECORD

 private:
  // Published properties expose a name field and Xanor ones a name() method; the overloads let one
  // macro serve both.
  static std::string NameOfProperty(const TPropInfo& property) { return property.name; }
  static std::string NameOfProperty(const TXanPropInfo& property) { return property.name(); }
};

// A copyable object: a label, an extended value, an owned child, a list,
// an owner reference and a Xanor vector.
class TThing : public TSuperXanObject {
  // TThing frees an unnamed child when it goes, so tests break cycles and clear shared children
  // before freeing.
  XAN_CLASS(TThing, TSuperXanObject)
  XAN_PUBLISHED(TThing) {
    return {XanProp<&TThing::label_>("Label"), XanProp<&TThing::precise_>("Precise"),
            XanProp<&TThing::child_>("Child"), XanProp<&TThing::items_>("Items"),
            XanProp<&TThing::father_>("Father")};
  }
  XAN_XANOR(TThing) {
    XanorDescriptor<TThing>().Field<TXanorKind::kVector, &TThing::origin_>("Origin").OwnerReference("Father");
  }

 public:
  TThing() = default;
  explicit TThing(std::string label) : label_(std::move(label)) {}
  // Owns its child unless the child is named (then the database's) and its list.
  void DestroyContent() override {
    if (child_ != nullptr && !child_->HasFlag(kFlagNamed)) ::xan::FreeObject(child_);
    ::xan::FreeObject(items_);
    TSuperXanObject::DestroyContent();
  }

  std::string label_;
  long double precise_ = 0;
  TThing* child_ = nullptr;
  TNewList* items_ = nullptr;
  TThing* father_ = nullptr;
  TXanorVector origin_;
};
XAN_IMPLEMENT_CLASS(TThing)

// An object list whose destructions are counted.
class TCountedList : public TNewList {
  XAN_CLASS(TCountedList, TNewList)

 public:
  // Reset in SetUp, so each test counts only its own destructions.
  static inline int destroyed = 0;
  void DestroyContent() override {
    ++destroyed;
    TNewList::DestroyContent();
  }
};
XAN_IMPLEMENT_CLASS(TCountedList)

// Keeps its own copy of "Items": the setter copies, the copier's clone goes.
class TKeeper : public TSuperXanObject {
  XAN_CLASS(TKeeper, TSuperXanObject)
  XAN_PUBLISHED(TKeeper) { return {XanProp<&TKeeper::Items, &TKeeper::SetItems>("Items")}; }

 public:
  TNewList* Items() const { return items_; }
  // Copies into its own list and ignores null, so items_ never changes.
  void SetItems(TNewList* items) {
    if (items != nullptr) items_->Assign(*items);
  }
  // Returns true for every property; the kept-list test shows the copier then hands the value to
  // SetItems and frees the clone it made.
  bool KeepsOwnPropertyValue(const TPropInfo&) const override { return true; }
  void DestroyContent() override {
    ::xan::FreeObject(items_);
    TSuperXanObject::DestroyContent();
  }

  TNewList* items_ = new TNewList;
};
XAN_IMPLEMENT_CLASS(TKeeper)

class PropertyExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = EnsureSingleton<TQVLDatabase>();
    TCountedList::destroyed = 0;
  }
  void TearDown() override { DisposeAllCollected(); }

  TQVLDatabase* database_ = nullptr;
};

TEST_F(PropertyExplorerTest, EachKindReachesItsVisitInPropertyOrder) {
  TObjectPtr<TEverything> object(new TEverything);
  TObjectPtr<TRecorder> recorder(new TRecorder);
  // Published properties are visited first, in order, then the Xanor ones.
  recorder->Explore(object.get());
  const std::vector<std::string> expected = {
      "VisitBoolean:StreamAsExpanded_IFN@0", "VisitString:Label@1", "VisitInteger:Size@2", "VisitInt64:Big@3",
      "VisitChar:Letter@4", "VisitSet:Modes@5", "VisitEnumeration:Mode@6", "VisitBoolean:Flag@7",
      "VisitVariant:Variant@8", "VisitSingle:Ratio@9", "VisitSingle:Precise@10", "VisitDouble:Weight@11",
      // OnChange (method kind) and Hidden (not stored) are left out.
      "VisitIntegerList:Integers@14", "VisitOwnerReference:Father@15", "VisitSingleList:Singles@16",
      "VisitObjectList:Items@17", "VisitFormationList:Formation@18", "VisitStringList:Names@19",
      "VisitDictionary:Dico@20", "VisitObject:Child@21", "VisitXanorTripleInteger:Triple@0",
      "VisitXanorVector:Vector@1", "VisitXanorObjectList:ItemsX@2", "VisitXanorStringList:NamesX@3",
      "VisitXanorMatrix:Matrix@4", "VisitXanorBytePacket:Packet@5", "VisitXanorTaggedPacket:Tagged@6",
      "VisitXanorClassRef:ClassRef@7", "VisitXanorRGB:Rgb@8", "VisitXanorRGBA:Rgba@9",
      "VisitXanorColor24:Color24@10", "VisitXanorColor32:Color32@11"};
  EXPECT_EQ(recorder->log, expected);
}

// Follows object properties, counting the objects it explores.
class TFollower : public TObjectPropertyExplorer {
 public:
  int explored = 0;
  void VisitObject(const TSuperXanObject&, int, TSuperXanObject* value, const TPropInfo&) override {
    // Explored is checked before Explore marks the object, so each object is counted only when
    // first reached.
    if (value != nullptr && !Explored(value)) ++explored;
    Explore(value);
  }
};

TEST_F(PropertyExplorerTest, ACycleIsExploredOncePerObject) {
  auto* a = new TThing("a");
  auto* b = new TThing("b");
  a->child_ = b;
  b->child_ = a;
  TObjectPtr<TFollower> follower(new TFollower);
  // a is explored by hand and not counted; the second Explore(a) reaches nothing new.
  follower->Explore(a);
  follower->Explore(a);
  EXPECT_EQ(follower->explored, 1);  // b; a was explored first, by hand
  EXPECT_TRUE(follower->Explored(b));
  // Breaking the cycle first keeps a's destruction from freeing b and b from freeing a again.
  b->child_ = nullptr;
  FreeObject(a);
}

TEST_F(PropertyExplorerTest, CloneSharesNamedObjectsAndCopiesTheRest) {
  TObjectPtr<TThing> source(new TThing("source"));
  auto* shared = new TThing("shared");
  // A named object is shared by clones instead of copied.
  database_->RegisterAbsolute("Shared", shared);
  source->child_ = shared;
  // One third as a long double differs from its float value, so an exact match shows no narrowing.
  source->precise_ = 1.0L / 3;
  source->origin_ = {1, 2, 3};
  // Father is an owner reference, which the clone clears instead of pointing back at the source.
  source->father_ = source.get();
  source->items_ = new TNewList;
  auto* unnamed_item = new TThing("item");
  source->items_->Add(unnamed_item);
  source->items_->Add(shared);

  TObjectPtr<TThing> clone(static_cast<TThing*>(source->Clone()));
  EXPECT_EQ(clone->label_, "source");
  EXPECT_EQ(clone->child_, shared);
  EXPECT_EQ(clone->precise_, 1.0L / 3);  // not narrowed to a single on the way
  EXPECT_EQ(clone->origin_, (TXanorVector{1, 2, 3}));
  EXPECT_EQ(clone->father_, nullptr);
  ASSERT_NE(clone->items_, nullptr);
  ASSERT_NE(clone->items_, source->items_);
  ASSERT_EQ(clone->items_->Count(), 2);
  // The unnamed item is copied and the named one shared, so the list's second entry is the same
  // object.
  EXPECT_NE(clone->items_->Object(0), unnamed_item);
  EXPECT_EQ(static_cast<TThing*>(clone->items_->Object(0))->label_, "item");
  EXPECT_EQ(clone->items_->Object(1), shared);

  // An unnamed child is copied, not shared.
  database_->Remove("Shared");
  // Once its name is removed, shared is copied like any unnamed child.
  TObjectPtr<TThing> second(static_cast<TThing*>(CloneObject(*source)));
  ASSERT_NE(second->child_, nullptr);
  EXPECT_NE(second->child_, shared);
  EXPECT_EQ(second->child_->label_, "shared");

  // Lists do not own their items, and the children below are shared.
  FreeObject(clone->items_->Object(0));
  FreeObject(second->items_->Object(0));
  // shared was unnamed when this copy was made, so the second item is a copy to free as well.
  FreeObject(second->items_->Object(1));  // no longer named when copied
  FreeObject(unnamed_item);
  // source and clone would free the now unnamed shared as their child, so they let go of it before
  // it is freed once.
  source->child_ = nullptr;
  clone->child_ = nullptr;
  FreeObject(shared);
}

TEST_F(PropertyExplorerTest, CloningACycleGivesACycleOfClones) {
  auto* a = new TThing("a");
  auto* b = new TThing("b");
  a->child_ = b;
  b->child_ = a;
  // Cloning keeps a map of copies, so b's child points back at the copy of a rather than at a.
  auto* copy = static_cast<TThing*>(a->Clone());
  ASSERT_NE(copy->child_, nullptr);
  EXPECT_NE(copy->child_, b);
  EXPECT_EQ(copy->child_->label_, "b");
  EXPECT_EQ(copy->child_->child_, copy);
  // Both cycles are broken before freeing, for the same reason as in the exploring test.
  b->child_ = nullptr;
  copy->child_->child_ = nullptr;
  FreeObject(a);
  FreeObject(copy);
}

TEST_F(PropertyExplorerTest, DeepCloneClonesNamedObjectsWhenAskedTo) {
  TObjectPtr<TThing> source(new TThing("source"));
  auto* named = new TThing("named");
  database_->RegisterAbsolute("Named", named);
  source->child_ = named;

  // With true, named objects are cloned too.
  TObjectPtr<TThing> all(static_cast<TThing*>(DeepClone(*source, nullptr, true)));
  ASSERT_NE(all->child_, named);
  EXPECT_EQ(all->child_->label_, "named");

  TObjectPtr<TNewList> listed(new TNewList);
  // With false, a named object is cloned only when it is in the list; the empty list keeps it
  // shared.
  TObjectPtr<TThing> none(static_cast<TThing*>(DeepClone(*source, listed.get(), false)));
  EXPECT_EQ(none->child_, named);
  listed->Add(named);
  TObjectPtr<TThing> chosen(static_cast<TThing*>(DeepClone(*source, listed.get(), false)));
  EXPECT_NE(chosen->child_, named);

  // none and source hold the named object itself, so they let go before it is freed; all and
  // chosen hold copies their own DestroyContent frees.
  none->child_ = nullptr;
  source->child_ = nullptr;
  FreeObject(named);
}

TEST_F(PropertyExplorerTest, CopyReleasesTheTargetsPreviousUnnamedList) {
  TObjectPtr<TThing> source(new TThing("source"));
  TObjectPtr<TThing> target(new TThing("target"));
  source->items_ = new TNewList;
  target->items_ = new TCountedList;
  // Copying releases the target's unnamed list, counted once, and replaces it with a TNewList
  // clone of the source's list.
  CopyProperties(*source, *target);
  EXPECT_EQ(TCountedList::destroyed, 1);
  EXPECT_NE(target->items_, source->items_);
  EXPECT_EQ(target->items_->ClassType().ClassName(), std::string("TNewList"));
}

TEST_F(PropertyExplorerTest, AKeptListTakesTheItemsAndTheCloneIsGivenUp) {
  TObjectPtr<TKeeper> source(new TKeeper);
  TObjectPtr<TKeeper> target(new TKeeper);
  auto* item = new TThing("item");
  database_->RegisterAbsolute("Item", item);  // shared, so the clone holds the item itself
  // The source's list becomes a counted one, so the clone the copier makes from it is counted when
  // given up.
  FreeObject(source->items_);
  source->items_ = new TCountedList;
  source->items_->Add(item);
  TNewList* own_list = target->items_;
  CopyProperties(*source, *target);
  EXPECT_EQ(target->items_, own_list);
  ASSERT_EQ(target->items_->Count(), 1);
  EXPECT_EQ(target->items_->Object(0), item);
  // Only the copier's clone has gone; the source's counted list is still alive.
  EXPECT_EQ(TCountedList::destroyed, 1);  // the clone made for the copy
  FreeObject(item);
}

TEST_F(PropertyExplorerTest, CloningAListThroughTheReflectionCopiesItsContent) {
  // Called before cloning a string list through the reflection.
  DeclareStringListContent();
  auto* shared = new TThing("shared");
  database_->RegisterAbsolute("Shared", shared);
  TObjectPtr<TNewList> list(new TNewList);
  auto* unnamed = new TThing("item");
  list->Add(unnamed);
  list->Add(shared);
  TObjectPtr<TNewList> copy(static_cast<TNewList*>(CloneObject(*list)));
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_NE(copy->Object(0), unnamed);
  EXPECT_EQ(static_cast<TThing*>(copy->Object(0))->label_, "item");
  EXPECT_EQ(copy->Object(1), shared);

  TObjectPtr<TNewStringList> strings(new TNewStringList);
  // The string with a named object keeps sharing it in the copy.
  strings->AddObject("un", shared);
  strings->Add("deux");
  TObjectPtr<TNewStringList> strings_copy(static_cast<TNewStringList*>(CloneObject(*strings)));
  ASSERT_EQ(strings_copy->Count(), 2);
  EXPECT_EQ(strings_copy->Get(1), "deux");
  EXPECT_EQ(strings_copy->GetObject(0), shared);

  // The copy does not own its items, so the copied item is freed by hand.
  FreeObject(copy->Object(0));
  FreeObject(unnamed);
  FreeObject(shared);
}

TEST_F(PropertyExplorerTest, ACloneGetsItsOwnIntegerList) {
  // Both objects give their integer list up when they go, as soon as they
  // go when objects are freed at once: one shared list would go twice.
  ObjectSwitches().free_immediately = true;
  auto* source = new TEverything;
  auto* clone = static_cast<TEverything*>(source->Clone());
  ASSERT_NE(clone->integers_, nullptr);
  EXPECT_NE(clone->integers_, source->integers_);
  // The clone's list is of the source's class, not a plain TNewList.
  EXPECT_STREQ(clone->integers_->ClassName(), "TIntegerList");
  FreeObject(source);
  FreeObject(clone);
  // The switch is put back so later tests keep deferred freeing.
  ObjectSwitches().free_immediately = false;
}

}  // namespace
}  // namespace xan
