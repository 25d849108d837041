// Classes whose objects travel through the binary object format in the
// persistence tests, the fuzz target and the benchmark's neighbours: one
// property of every published kind and every Xanor kind, a formation list,
// a fixed-layout class, two classes sharing an inherited property, and the
// class C with its integer P of the format's worked example. Owners give
// up what they own unless a load holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/xanor_property.h"
#include "persistence/class_registry.h"
#include "persistence/property_values.h"
#include "persistence/value_lists.h"

namespace xan::qvlbin_test {

// Four values, whose names XAN_ENUM_TYPE lists in the same order.
enum class TShade : uint8_t { sNone, sLight, sDark, sDeep };
XAN_ENUM_TYPE(TShade, "sNone", "sLight", "sDark", "sDeep")

template <class T>
void GiveUp(T*& object) {
  FreeObjectUnlessHeld(object);
  object = nullptr;
}

inline void GiveUpDico(TXanDico*& dico) {
  // A null dictionary is left as it is.
  if (dico == nullptr) return;
  dico->Iterate([](TStDictNode* node) {
    // Each value is given up on its own first, since freeing the dictionary is not shown to free
    // its values.
    FreeObjectUnlessHeld(node->Value<TSuperXanObject>());
    return true;
  });
  // The dictionary is emptied before it is given up, so it holds no entries then.
  dico->Clear();
  GiveUp(dico);
}

// The worked example's class.
class C : public TSuperXanObject {
  // One published integer, "P". The malformed-stream cases patch offsets within a stream of this
  // class.
  XAN_CLASS(C, TSuperXanObject)
  XAN_PUBLISHED(C) { return {XanProp<&C::p_>("P")}; }

 public:
  int32_t p_ = 0;
};
inline XAN_IMPLEMENT_CLASS(C)

    // A formation list that keeps its elements in order: a load hands them
    // over last first, so each goes to the front.
    class TStack : public TFormationListBase {
  XAN_CLASS(TStack, TFormationListBase)

 public:
  int FormationCount() const override { return static_cast<int>(elements_.size()); }
  TSuperXanObject* FormationElement(int index) const override {
    return elements_[static_cast<size_t>(index)];
  }
  // Inserting at the front undoes the reversed hand-over. Elements A and B arrive as B, then A,
  // which gives [B] and then [A, B].
  void AddFormationElement(TSuperXanObject* element) override {
    elements_.insert(elements_.begin(), element);
  }
  void DestroyContent() override {
    // Each element is given up unless a load holds it, then the vector is emptied.
    for (TSuperXanObject*& element : elements_) GiveUp(element);
    elements_.clear();
    inherited::DestroyContent();
  }

  std::vector<TSuperXanObject*> elements_;
};
inline XAN_IMPLEMENT_CLASS(TStack)

    class TEveryKind : public TSuperXanObject {
  XAN_CLASS(TEveryKind, TSuperXanObject)
  XAN_PUBLISHED(TEveryKind) {
    // One property of each published kind. "OnChange" is a method property with no field of its
    // own.
    return {XanProp<&TEveryKind::integer_>("Integer"),   XanProp<&TEveryKind::unsigned_>("Unsigned"),
            XanProp<&TEveryKind::letter_>("Letter"),     XanProp<&TEveryKind::wide_>("Wide"),
            XanProp<&TEveryKind::shade_>("Shade"),       XanProp<&TEveryKind::shades_>("Shades"),
            XanProp<&TEveryKind::flag_>("Flag"),         XanProp<&TEveryKind::single_>("Single"),
            XanProp<&TEveryKind::double_>("Double"),     XanProp<&TEveryKind::extended_>("Extended"),
            XanProp<&TEveryKind::text_>("Text"),         XanProp<&TEveryKind::variant_>("Variant"),
            XanProp<&TEveryKind::big_>("Big"),           XanMethodProp("OnChange"),
            XanProp<&TEveryKind::integers_>("Integers"), XanProp<&TEveryKind::singles_>("Singles"),
            XanProp<&TEveryKind::items_>("Items"),       XanProp<&TEveryKind::names_>("Names"),
            XanProp<&TEveryKind::dico_>("Dico"),         XanProp<&TEveryKind::formation_>("Formation"),
            XanProp<&TEveryKind::child_>("Child"),       XanProp<&TEveryKind::father_>("Father"),
            XanProp<&TEveryKind::link_>("Link")};
  }
  XAN_XANOR(TEveryKind) {
    // The Xanor entries: some map a field directly, others go through getter and setter pairs.
    // "Father" is declared the owner reference, and the round trip checks that a child's father_
    // comes back as the root.
    XanorDescriptor<TEveryKind>()
        .Field<TXanorKind::kVector, &TEveryKind::vector_>("Vector")
        .Accessors<TXanorKind::kObjectList, &TEveryKind::ItemsX, &TEveryKind::SetItemsX>("ItemsX")
        .Field<TXanorKind::kMatrix, &TEveryKind::matrix_>("Matrix")
        .Accessors<TXanorKind::kBytePacket, &TEveryKind::Packet, &TEveryKind::SetPacket>("Packet")
        .Field<TXanorKind::kClassRef, &TEveryKind::class_ref_>("ClassRef")
        .Accessors<TXanorKind::kTaggedPacket, &TEveryKind::Tagged, &TEveryKind::SetTagged>("Tagged")
        .Field<TXanorKind::kTripleInteger, &TEveryKind::triple_>("Triple")
        .Accessors<TXanorKind::kStringList, &TEveryKind::NamesX, &TEveryKind::SetNamesX>("NamesX")
        .Field<TXanorKind::kRGB, &TEveryKind::rgb_>("Rgb")
        .Field<TXanorKind::kRGBA, &TEveryKind::rgba_>("Rgba")
        .Field<TXanorKind::kColor24, &TEveryKind::color24_>("Color24")
        .Field<TXanorKind::kColor32, &TEveryKind::color32_>("Color32")
        .OwnerReference("Father");
  }

 public:
  // Both Xanor lists are made here and never replaced: their setters copy into them with Assign.
  TEveryKind() : items_x_(new TNewList), names_x_(new TNewStringList) {}

  TNewList* ItemsX() const { return items_x_; }
  void SetItemsX(TNewList* list) { items_x_->Assign(*list); }
  TNewStringList* NamesX() const { return names_x_; }
  void SetNamesX(TNewStringList* list) { names_x_->Assign(*list); }
  TXanorBytePacket Packet() const { return packet_; }
  void SetPacket(TXanorBytePacket packet) { packet_ = std::move(packet); }
  TXanorBytePacket Tagged() const { return tagged_; }
  void SetTagged(TXanorBytePacket packet) { tagged_ = std::move(packet); }

  void DestroyContent() override {
    GiveUp(integers_);
    GiveUp(singles_);
    // items_ has its items freed unless held, through TNewList's own helper, and is then nulled.
    TNewList::FreeAllUnlessHeld(items_);
    items_ = nullptr;
    GiveUp(names_);
    GiveUpDico(dico_);
    GiveUp(formation_);
    GiveUp(child_);
    // The Xanor list keeps copies of what the load handed its setter.
    for (TSuperXanObject* item : *items_x_) FreeObjectUnlessHeld(item);
    items_x_->Clear();
    ::xan::FreeObject(items_x_);
    ::xan::FreeObject(names_x_);
    inherited::DestroyContent();
  }

  int32_t integer_ = 0;
  uint32_t unsigned_ = 0;
  char letter_ = 0;
  char16_t wide_ = 0;
  TShade shade_ = TShade::sNone;
  TXanSet<TShade> shades_;
  bool flag_ = false;
  float single_ = 0;
  double double_ = 0;
  long double extended_ = 0;
  std::string text_;
  TVariantRecord variant_;
  int64_t big_ = 0;
  TIntegerList* integers_ = nullptr;
  TSingleList* singles_ = nullptr;
  TNewList* items_ = nullptr;
  TNewStringList* names_ = nullptr;
  TXanDico* dico_ = nullptr;
  TStack* formation_ = nullptr;
  TSuperXanObject* child_ = nullptr;
  TEveryKind* father_ = nullptr;     // the enclosing object, not owned
  TSuperXanObject* link_ = nullptr;  // a shared object, not owned

  TXanorVector vector_;
  // Owned and set in the constructor. It is freed only in DestroyContent.
  TNewList* items_x_;
  TXanorMatrix matrix_;
  TXanorBytePacket packet_;
  const TXanClass* class_ref_ = nullptr;
  TXanorBytePacket tagged_;
  TXanorTripleInteger triple_;
  // Owned like items_x_: made in the constructor, filled by Assign and freed in DestroyContent.
  TNewStringList* names_x_;
  TXanorColor rgb_;
  TXanorColor rgba_;
  uint32_t color24_ = 0;
  uint32_t color32_ = 0;
};
inline XAN_IMPLEMENT_CLASS(TEveryKind)

    // Objects of this class are stored by position, without tags.
    class TFixed : public TSuperXanObject {
  XAN_CLASS(TFixed, TSuperXanObject)
  XAN_PUBLISHED(TFixed) {
    return {XanProp<&TFixed::count_>("Count"),   XanProp<&TFixed::shade_>("Shade"),
            XanProp<&TFixed::flag_>("Flag"),     XanProp<&TFixed::letter_>("Letter"),
            XanProp<&TFixed::label_>("Label"),   XanProp<&TFixed::ratio_>("Ratio"),
            XanProp<&TFixed::weight_>("Weight"), XanProp<&TFixed::precise_>("Precise"),
            XanProp<&TFixed::big_>("Big"),       XanProp<&TFixed::values_>("Values"),
            XanProp<&TFixed::owner_>("Owner"),   XanProp<&TFixed::variant_>("Variant")};
  }
  // "Owner" is the owner reference, and FixedLayout makes the object stored by position with no
  // tags, as the comment above says.
  XAN_XANOR(TFixed) { XanorDescriptor<TFixed>().OwnerReference("Owner").FixedLayout(); }

 public:
  void DestroyContent() override {
    GiveUp(values_);
    inherited::DestroyContent();
  }

  int32_t count_ = 0;
  TShade shade_ = TShade::sNone;
  bool flag_ = false;
  char letter_ = 0;
  std::string label_;
  float ratio_ = 0;
  double weight_ = 0;
  long double precise_ = 0;
  int64_t big_ = 0;
  TIntegerList* values_ = nullptr;
  TSuperXanObject* owner_ = nullptr;
  TVariantRecord variant_;
};
inline XAN_IMPLEMENT_CLASS(TFixed)

    // Two classes that inherit one published property.
    class TTileBase : public TSuperXanObject {
  XAN_CLASS(TTileBase, TSuperXanObject)
  XAN_PUBLISHED(TTileBase) { return {XanProp<&TTileBase::sides_>("Sides")}; }

 public:
  int32_t sides_ = 0;
};
inline XAN_IMPLEMENT_CLASS(TTileBase)

    class TSquareTile : public TTileBase {
  // Adds nothing of its own. It is a separate class only so a stream can name two classes that
  // share one property.
  XAN_CLASS(TSquareTile, TTileBase)
};
inline XAN_IMPLEMENT_CLASS(TSquareTile)

    class TTriangleTile : public TTileBase {
  XAN_CLASS(TTriangleTile, TTileBase)
};
inline XAN_IMPLEMENT_CLASS(TTriangleTile)

    // Every class above, the collections a stream may hold as records and the
    // value classes (a reference by a property path can put a value object
    // where a record is written), registered once.
    inline void RegisterTestClasses() {
  // The object classes, plus the collection classes a stream may hold as records.
  RegisterClasses({&C::StaticClass(), &TEveryKind::StaticClass(), &TStack::StaticClass(),
                   &TFixed::StaticClass(), &TTileBase::StaticClass(), &TSquareTile::StaticClass(),
                   &TTriangleTile::StaticClass(), &TNewStringList::StaticClass(), &TNewList::StaticClass(),
                   &TXAND3DColor::StaticClass()});
  // The value classes, which a reference by a property path can put where a record is written.
  RegisterClasses({&TXANBInteger::StaticClass(), &TXANBInt64::StaticClass(), &TXANBExtended::StaticClass(),
                   &TXANBBoolean::StaticClass(), &TXANBString::StaticClass(), &TXANBDate::StaticClass(),
                   &TXANBVector::StaticClass(), &TXANBVertex::StaticClass(), &TXANBRGB::StaticClass(),
                   &TXANBRGBA::StaticClass(), &TXANBTripleInteger::StaticClass(),
                   &TXANBMatrix4x4::StaticClass(), &TXANBBytePacket::StaticClass()});
}

}  // namespace xan::qvlbin_test
