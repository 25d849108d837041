// Class registration by name, the registration listeners, and the
// descriptors of hand-declared (Xanor) properties with their byte layouts.
#include "persistence/class_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/collector.h"
#include "core/memory_allocators.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/xanor_property.h"
#include "platform/errors.h"

namespace xan {
namespace {

namespace first {
// Two classes share the name TDuplicate in different namespaces, so the registry has to choose
// which one it keeps.
class TDuplicate : public TSuperXanObject {
  XAN_CLASS(TDuplicate, TSuperXanObject)
};
XAN_IMPLEMENT_CLASS(TDuplicate)
}  // namespace first

namespace second {
class TDuplicate : public TSuperXanObject {
  XAN_CLASS(TDuplicate, TSuperXanObject)
};
XAN_IMPLEMENT_CLASS(TDuplicate)
}  // namespace second

// Registered only by the test that adds a listener twice, so its single announcement can be
// counted.
class TAnnouncedOnce : public TSuperXanObject {
  XAN_CLASS(TAnnouncedOnce, TSuperXanObject)
};
XAN_IMPLEMENT_CLASS(TAnnouncedOnce)

class TShape : public TSuperXanObject {
  // Base with one Xanor vector; TCircle inherits its descriptor, while TSquare and TTriangle
  // declare their own.
  XAN_CLASS(TShape, TSuperXanObject)
  XAN_XANOR(TShape) { XanorDescriptor<TShape>().Field<TXanorKind::kVector, &TShape::origin_>("Origin"); }

 public:
  TXanorVector origin_;
};
XAN_IMPLEMENT_CLASS(TShape)

// No descriptor of its own: its parent's answers.
class TCircle : public TShape {
  XAN_CLASS(TCircle, TShape)
};
XAN_IMPLEMENT_CLASS(TCircle)

// A descriptor of its own: the parent's properties are not merged in.
class TSquare : public TShape {
  XAN_CLASS(TSquare, TShape)
  XAN_XANOR(TSquare) { XanorDescriptor<TSquare>().Field<TXanorKind::kColor32, &TSquare::tint_>("Tint"); }

 public:
  uint32_t tint_ = 0;
};
XAN_IMPLEMENT_CLASS(TSquare)

class TTriangle : public TShape {
  XAN_CLASS(TTriangle, TShape)
  XAN_XANOR(TTriangle) {
    // The second field exposes the inherited origin_ under the new name "Centre", so a descriptor
    // can list a base class's members under other names.
    XanorDescriptor<TTriangle>()
        .Field<TXanorKind::kTripleInteger, &TTriangle::corners_>("Corners")
        .Field<TXanorKind::kVector, &TTriangle::origin_>("Centre");
  }

 public:
  TXanorTripleInteger corners_;
};
XAN_IMPLEMENT_CLASS(TTriangle)

class TTwiceDeclared : public TSuperXanObject {
  XAN_CLASS(TTwiceDeclared, TSuperXanObject)
  XAN_XANOR(TTwiceDeclared) {
    // The two names differ only in case, and lookups ignore case, so declaring both is refused.
    XanorDescriptor<TTwiceDeclared>()
        .Field<TXanorKind::kColor32, &TTwiceDeclared::a_>("Value")
        .Field<TXanorKind::kColor32, &TTwiceDeclared::b_>("VALUE");
  }

 public:
  uint32_t a_ = 0;
  uint32_t b_ = 0;
};
XAN_IMPLEMENT_CLASS(TTwiceDeclared)

// Every kind: fields where a field is allowed, accessors for the others.
class TPalette : public TSuperXanObject {
  XAN_CLASS(TPalette, TSuperXanObject)
  XAN_XANOR(TPalette) {
    // Kinds stored as plain members use fields; the tagged packet and the object list go through
    // accessors.
    XanorDescriptor<TPalette>()
        .Field<TXanorKind::kRGB, &TPalette::rgb_>("Rgb")
        .Field<TXanorKind::kRGBA, &TPalette::rgba_>("Rgba")
        .Field<TXanorKind::kColor24, &TPalette::color24_>("Color24")
        .Field<TXanorKind::kColor32, &TPalette::color32_>("Color32")
        .Field<TXanorKind::kClassRef, &TPalette::class_ref_>("Kind")
        .Field<TXanorKind::kMatrix, &TPalette::matrix_>("Matrix")
        .Accessors<TXanorKind::kTaggedPacket, &TPalette::Packet, &TPalette::SetPacket>("Packet")
        .Accessors<TXanorKind::kObjectList, &TPalette::Items, &TPalette::SetItems>("Items");
  }

 public:
  TXanorBytePacket Packet() const { return packet_; }
  void SetPacket(const TXanorBytePacket& packet) { packet_ = packet; }
  TNewList* Items() const { return items_; }
  // Copies the items into the owned list rather than taking the pointer, so items_ stays the
  // palette's own and is freed in DestroyContent.
  void SetItems(TNewList* items) { items_->Assign(*items); }
  void DestroyContent() override {
    ::xan::FreeObject(items_);
    TSuperXanObject::DestroyContent();
  }

  // The fourth component is 4, so the RGB test can show it reads as 0 yet survives a write.
  TXanorColor rgb_{1, 2, 3, 4};
  TXanorColor rgba_;
  // The top byte 0xAA lets the Color24 test show that a write leaves it untouched.
  uint32_t color24_ = 0xAA000000u;
  uint32_t color32_ = 0;
  const TXanClass* class_ref_ = nullptr;
  TXanorMatrix matrix_;
  TXanorBytePacket packet_;
  TNewList* items_ = new TNewList;
};
XAN_IMPLEMENT_CLASS(TPalette)

// First registered inside a stack scope.
class TRegisteredInScope : public TSuperXanObject {
  XAN_CLASS(TRegisteredInScope, TSuperXanObject)
  XAN_XANOR(TRegisteredInScope) {
    XanorDescriptor<TRegisteredInScope>().Field<TXanorKind::kColor32, &TRegisteredInScope::tint_>("Tint");
  }

 public:
  uint32_t tint_ = 0;
};
XAN_IMPLEMENT_CLASS(TRegisteredInScope)

// What a listener keeps for the rest of the process, as the binary
// numbering does.
std::vector<TNewList*>& Kept() {
  // A function-local static, built on first use and kept for the whole process.
  static std::vector<TNewList*> kept;
  return kept;
}
// Allocates one list for each class it hears about, a long-lived allocation made during
// registration; the scope test checks where it came from.
void Keep(const TXanClass&) { Kept().push_back(new TNewList); }

std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}
// Records class names in the order they are announced.
void Listen(const TXanClass& cls) { Heard().push_back(cls.ClassName()); }

class ClassRegistryTest : public ::testing::Test {
 protected:
  // Listen is removed even by tests that never added it. Nothing here resets the class registry,
  // so classes registered by one test are still registered in the next.
  void TearDown() override {
    RemoveClassRegistrationListener(&Listen);
    Heard().clear();
    DisposeAllCollected();
  }
};

TEST_F(ClassRegistryTest, FirstClassUnderANameKeepsItAndTheSecondIsNotAnnounced) {
  AddClassRegistrationListener(&Listen);
  Heard().clear();
  // first, then second under the same name, then first again: only the first registration is
  // announced, and the later two leave the entry unchanged.
  RegisterClasses({&first::TDuplicate::StaticClass(), &second::TDuplicate::StaticClass(),
                   &first::TDuplicate::StaticClass()});
  EXPECT_EQ(ClassByName("TDuplicate"), &first::TDuplicate::StaticClass());
  // Lookup by name ignores case.
  EXPECT_EQ(ClassByName("tduplicate"), &first::TDuplicate::StaticClass());
  EXPECT_EQ(Heard(), std::vector<std::string>{"TDuplicate"});
  EXPECT_EQ(ClassByName("TNeverRegistered"), nullptr);
}

TEST_F(ClassRegistryTest, LateListenerHearsEarlierRegistrationsInOrder) {
  // TCircle is registered before its parent; the check at the end expects it to be heard first.
  RegisterClasses({&TCircle::StaticClass(), &TShape::StaticClass()});
  // A listener added late is replayed every class registered so far, in the registry's order,
  // which the loop compares name by name.
  AddClassRegistrationListener(&Listen);
  const std::vector<const TXanClass*>& order = RegisteredClasses();
  ASSERT_EQ(Heard().size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(Heard()[i], order[i]->ClassName());
  const auto circle = std::find(Heard().begin(), Heard().end(), "TCircle");
  const auto shape = std::find(Heard().begin(), Heard().end(), "TShape");
  EXPECT_LT(circle, shape);
}

// The binary format may be installed both by the start-up and by a tool
// below it: its numbering must not hear a class twice.
TEST_F(ClassRegistryTest, AListenerAddedTwiceHearsEachClassOnce) {
  // Adding the same function a second time is expected to leave a single subscription, so the
  // class is heard once.
  AddClassRegistrationListener(&Listen);
  AddClassRegistrationListener(&Listen);
  Heard().clear();
  RegisterClass(TAnnouncedOnce::StaticClass());
  EXPECT_EQ(Heard(), std::vector<std::string>{"TAnnouncedOnce"});
}

TEST_F(ClassRegistryTest, WhatARegistrationKeepsNeverComesFromAStackScope) {
  // The pile allocator backs TPileScope; its live count and Owns tell whether anything kept by the
  // registration was taken from the scope.
  TPileAlloc& pile = TPileAlloc::Instance();
  AddClassRegistrationListener(&Keep);
  // Adding Keep replays every class registered earlier, so those lists are freed and dropped
  // before the registration under test.
  for (TNewList* list : Kept()) FreeObject(list);
  Kept().clear();
  {
    // Leaving the scope must leave no live pile allocation, and neither the new descriptor nor the
    // listener's list may be owned by the pile.
    TPileScope scope;
    RegisterClass(TRegisteredInScope::StaticClass());
  }
  RemoveClassRegistrationListener(&Keep);
  EXPECT_EQ(ClassByName("TRegisteredInScope"), &TRegisteredInScope::StaticClass());
  EXPECT_EQ(pile.live_allocations(), 0);
  const TXanTypeInfo* descriptor = OwnDescriptorOf(TRegisteredInScope::StaticClass());
  ASSERT_NE(descriptor, nullptr);
  EXPECT_FALSE(pile.Owns(descriptor));
  // Exactly one list, because only the new class was announced after the clear.
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_FALSE(pile.Owns(Kept()[0]));
  for (TNewList* list : Kept()) FreeObject(list);
  Kept().clear();
}

TEST_F(ClassRegistryTest, RegistrationDeclaresTheClassesOwnDescriptor) {
  // Before registration the class has no descriptor of its own; registering it declares one.
  ASSERT_EQ(OwnDescriptorOf(TTriangle::StaticClass()), nullptr);
  RegisterClass(TTriangle::StaticClass());
  const TXanTypeInfo* descriptor = OwnDescriptorOf(TTriangle::StaticClass());
  ASSERT_NE(descriptor, nullptr);
  ASSERT_EQ(descriptor->Count(), 2);
  EXPECT_EQ(descriptor->Property(0)->name(), "Corners");
  // Positions are indexes in declaration order, starting at 0.
  EXPECT_EQ(descriptor->Property(1)->position(), 1);
  // Find ignores case, so "centre" reaches "Centre".
  EXPECT_EQ(descriptor->Find("centre"), descriptor->Property(1));
  EXPECT_EQ(descriptor->Property(0)->reserved(), 0u);
}

TEST_F(ClassRegistryTest, DescriptorIsTheNearestOneAndIsNeverMerged) {
  TObjectPtr<TCircle> circle(new TCircle);
  TObjectPtr<TSquare> square(new TSquare);
  // TCircle has no descriptor of its own, so lookup falls back to TShape's.
  EXPECT_EQ(DescriptorOf(TCircle::StaticClass()), DescriptorOf(TShape::StaticClass()));
  EXPECT_NE(XanorPropertyByName(*circle, "Origin"), nullptr);
  // TSquare's own descriptor replaces TShape's, so the inherited Origin is not reachable through
  // it.
  EXPECT_EQ(XanorPropertyByName(*square, "Origin"), nullptr);
  EXPECT_NE(XanorPropertyByName(*square, "Tint"), nullptr);
  EXPECT_EQ(DescriptorOf(TSuperXanObject::StaticClass()), nullptr);
}

TEST_F(ClassRegistryTest, APropertyNameDeclaredTwiceIsRefused) {
  // Declaring the class explicitly throws because "Value" and "VALUE" collide once case is
  // ignored.
  EXPECT_THROW(EnsureXanorDeclared(TTwiceDeclared::StaticClass()), ECallerError);
}

TEST_F(ClassRegistryTest, FieldsKeepTheByteLayoutsOfTheirKinds) {
  TObjectPtr<TPalette> palette(new TPalette);
  const TXanTypeInfo& descriptor = *DescriptorOf(TPalette::StaticClass());

  // RGB: read with the fourth single forced to 0, written as 12 bytes.
  const TXanPropInfo& rgb = *descriptor.Find("Rgb");
  // The stored fourth component 4 reads as 0; writing {5, 6, 7, 8} changes only the first three,
  // so the stored value becomes {5, 6, 7, 4}.
  EXPECT_EQ(rgb.Get<TXanorColor>(*palette), (TXanorColor{1, 2, 3, 0}));
  rgb.Set(*palette, TXanorColor{5, 6, 7, 8});
  EXPECT_EQ(palette->rgb_, (TXanorColor{5, 6, 7, 4}));

  // 24-bit colour: the low three bytes only, the top byte of the field kept.
  const TXanPropInfo& color24 = *descriptor.Find("Color24");
  palette->color24_ = 0xAA123456u;
  // 0xAA123456 reads as 0x123456; writing 0xFF654321 stores 0x654321 below the kept top byte,
  // giving 0xAA654321.
  EXPECT_EQ(color24.Get<uint32_t>(*palette), 0x123456u);
  color24.Set<uint32_t>(*palette, 0xFF654321u);
  EXPECT_EQ(palette->color24_, 0xAA654321u);

  const TXanPropInfo& kind = *descriptor.Find("Kind");
  // A class reference round-trips as the pointer to the class object.
  kind.Set(*palette, &TSquare::StaticClass());
  EXPECT_EQ(kind.Get<const TXanClass*>(*palette), &TSquare::StaticClass());

  const TXanPropInfo& packet = *descriptor.Find("Packet");
  packet.Set(*palette, TXanorBytePacket{7, {1, 2, 3}});
  EXPECT_EQ(packet.Get<TXanorBytePacket>(*palette), (TXanorBytePacket{7, {1, 2, 3}}));
  // An accessor property reports both a getter and a setter, while a field property such as Rgb
  // reports no getter.
  EXPECT_TRUE(packet.HasGetter() && packet.HasSetter());
  EXPECT_FALSE(rgb.HasGetter());
}

TEST_F(ClassRegistryTest, MismatchedAccessIsACallerError) {
  TObjectPtr<TPalette> palette(new TPalette);
  TObjectPtr<TSquare> square(new TSquare);
  TObjectPtr<TNewStringList> strings(new TNewStringList);
  const TXanTypeInfo& descriptor = *DescriptorOf(TPalette::StaticClass());
  // A type the kind does not exchange.
  EXPECT_THROW(descriptor.Find("Rgb")->Get<TXanorVector>(*palette), ECallerError);
  // An object of a class that does not have the member.
  EXPECT_THROW(descriptor.Find("Color32")->Get<uint32_t>(*square), ECallerError);
  // A list of the wrong class never reaches the setter.
  TSuperXanObject* wrong_list = strings.get();
  // SetRaw takes the address of the value; a TNewStringList is not a TNewList, so the class check
  // throws before SetItems runs.
  EXPECT_THROW(descriptor.Find("Items")->SetRaw(*palette, &wrong_list), ECallerError);
}

}  // namespace
}  // namespace xan
