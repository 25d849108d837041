// Live classes that QVL test data instantiates: one with a property of
// every kind the text language fills, registered by name.
#pragma once

#include <cstdint>
#include <string>

#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/class_registry.h"
#include "persistence/value_lists.h"
#include "persistence/xanb_values.h"

namespace xan::qvl_test {

// One-byte enum; XAN_ENUM_TYPE lists its enumerators' names in declaration order.
enum TWeather : uint8_t { wtSun, wtRain, wtSnow };
XAN_ENUM_TYPE(TWeather, "wtSun", "wtRain", "wtSnow")

// Gives an owned object up unless a load record holds it.
template <class T>
void GiveUpOwned(T*& object) {
  // Setting the caller's own pointer to null after the call means a later DestroyContent or setter
  // sees nothing left to free.
  FreeObjectUnlessHeld(object);
  object = nullptr;
}

// DestroyContent releases every reference the object owns, so a test can load text into it and
// then destroy it.
class TQVLTarget : public TSuperXanObject {
  XAN_CLASS(TQVLTarget, TSuperXanObject)
  XAN_PUBLISHED(TQVLTarget) {
    // Each entry binds a text name either to a field or to a getter and setter pair. Child, Items,
    // Names, Integers, Singles and Dico go through their setters; the other names write the field
    // directly.
    return {XanProp<&TQVLTarget::count_>("Count"),
            XanProp<&TQVLTarget::ratio_>("Ratio"),
            XanProp<&TQVLTarget::precise_>("Precise"),
            XanProp<&TQVLTarget::label_>("Label"),
            XanProp<&TQVLTarget::weather_>("Weather"),
            XanProp<&TQVLTarget::weathers_>("Weathers"),
            XanProp<&TQVLTarget::enabled_>("Enabled"),
            XanProp<&TQVLTarget::big_>("Big"),
            XanProp<&TQVLTarget::Child, &TQVLTarget::SetChild>("Child"),
            XanProp<&TQVLTarget::father_>("Father"),
            XanProp<&TQVLTarget::link_>("Link"),
            XanProp<&TQVLTarget::Items, &TQVLTarget::SetItems>("Items"),
            XanProp<&TQVLTarget::Names, &TQVLTarget::SetNames>("Names"),
            XanProp<&TQVLTarget::Integers, &TQVLTarget::SetIntegers>("Integers"),
            XanProp<&TQVLTarget::Singles, &TQVLTarget::SetSingles>("Singles"),
            XanProp<&TQVLTarget::Dico, &TQVLTarget::SetDico>("Dico"),
            XanProp<&TQVLTarget::value_>("Value")};
  }
  // The second descriptor covers the TXanorKind fields. ItemsX goes through accessors, so its
  // setter copies what it is handed into the object's own list.
  XAN_XANOR(TQVLTarget) {
    XanorDescriptor<TQVLTarget>()
        .Field<TXanorKind::kVector, &TQVLTarget::position_>("Position")
        .Field<TXanorKind::kMatrix, &TQVLTarget::matrix_>("Matrix")
        .Field<TXanorKind::kRGBA, &TQVLTarget::tint_>("Tint")
        .Field<TXanorKind::kClassRef, &TQVLTarget::kind_>("Kind")
        .Field<TXanorKind::kColor32, &TQVLTarget::colour_>("Colour")
        .Accessors<TXanorKind::kObjectList, &TQVLTarget::ItemsX, &TQVLTarget::SetItemsX>("ItemsX");
  }

 public:
  int32_t count_ = 0;
  float ratio_ = 0;
  double precise_ = 0;
  std::string label_;
  TWeather weather_ = wtSun;
  TXanSet<TWeather> weathers_;
  bool enabled_ = false;
  int64_t big_ = 0;
  // Owned. It is freed, unless a load record holds it, when SetChild replaces it and in
  // DestroyContent.
  TQVLTarget* child_ = nullptr;
  // DestroyContent frees neither father_ nor link_, so they only refer to objects that something
  // else frees.
  TQVLTarget* father_ = nullptr;
  TQVLTarget* link_ = nullptr;
  // DestroyContent frees this list together with its elements.
  TNewList* items_ = nullptr;
  TNewStringList* names_ = nullptr;
  TIntegerList* integers_ = nullptr;
  TSingleList* singles_ = nullptr;
  // DestroyContent frees the node values one by one, then the dictionary itself.
  TXanDico* dico_ = nullptr;
  TXANBBase* value_ = nullptr;
  TXanorVector position_;
  TXanorMatrix matrix_;
  TXanorColor tint_;
  const TXanClass* kind_ = nullptr;
  uint32_t colour_ = 0;
  // Made with the object, unlike the other lists, so ItemsX returns a list until DestroyContent.
  // SetItemsX refills it and never replaces it.
  TNewList* items_x_ = new TNewList;

  // Instances alive now.
  static inline int alive = 0;
  // Constructions raise alive and DestroyContent lowers it, so a value above zero after a test
  // means an instance was not destroyed.
  TQVLTarget() { ++alive; }

  TQVLTarget* Child() const { return child_; }
  // A new child replaces the one the object made or held before.
  void SetChild(TQVLTarget* child) {
    // If the same pointer comes back, nothing is freed, so setting the current child again keeps
    // it alive. A different old child is freed unless held, even if the caller still points at it.
    if (child_ != child && child_ != nullptr) FreeObjectUnlessHeld(child_);
    child_ = child;
  }
  TNewList* Items() const { return items_; }
  // The plain setters overwrite the pointer and free nothing, unlike SetChild.
  void SetItems(TNewList* items) { items_ = items; }
  TNewStringList* Names() const { return names_; }
  void SetNames(TNewStringList* names) { names_ = names; }
  TIntegerList* Integers() const { return integers_; }
  void SetIntegers(TIntegerList* integers) { integers_ = integers; }
  TSingleList* Singles() const { return singles_; }
  void SetSingles(TSingleList* singles) { singles_ = singles; }
  TXanDico* Dico() const { return dico_; }
  void SetDico(TXanDico* dico) { dico_ = dico; }
  TNewList* ItemsX() const { return items_x_; }
  // Clearing first makes the call a replacement, and null leaves the list empty. Only the elements
  // are added; the handed list's pointer is not stored.
  void SetItemsX(TNewList* items) {
    items_x_->Clear();
    if (items != nullptr) items_x_->AddAll(*items);
  }

  // Every owned reference is released before the base DestroyContent, which runs last.
  void DestroyContent() override {
    --alive;
    GiveUpOwned(child_);
    // FreeAllUnlessHeld does not null the member, so the next line does it.
    TNewList::FreeAllUnlessHeld(items_);
    items_ = nullptr;
    GiveUpOwned(names_);
    GiveUpOwned(integers_);
    GiveUpOwned(singles_);
    if (dico_ != nullptr) {
      // The callback returns true to go on to the next node. The values are freed while the
      // dictionary's nodes still exist.
      dico_->Iterate([](TStDictNode* node) {
        FreeObjectUnlessHeld(node->Value<TSuperXanObject>());
        return true;
      });
      GiveUpOwned(dico_);
    }
    GiveUpOwned(value_);
    // The hand-declared list keeps what its setter was handed.
    for (TSuperXanObject* item : *items_x_) FreeObjectUnlessHeld(item);
    // Clearing after the items are freed means the list holds no freed pointers when it is freed
    // itself.
    items_x_->Clear();
    ::xan::FreeObject(items_x_);
    items_x_ = nullptr;
    TSuperXanObject::DestroyContent();
  }
};
inline XAN_IMPLEMENT_CLASS(TQVLTarget)

    // A class whose constructor makes a sub-object ("inherited" changes it).
    class TQVLOwner : public TQVLTarget {
  XAN_CLASS(TQVLOwner, TQVLTarget)

 public:
  // The base constructor runs first and counts this object. The child made here counts as well, so
  // one TQVLOwner raises alive by two. child_ is set directly because there is no earlier child to
  // free.
  TQVLOwner() {
    child_ = new TQVLTarget;
    child_->count_ = 5;
    child_->label_ = "default";
  }
};
inline XAN_IMPLEMENT_CLASS(TQVLOwner)

    inline void RegisterLiveClasses() {
  // Both classes are registered together, so text can name either one once this has run.
  RegisterClasses({&TQVLTarget::StaticClass(), &TQVLOwner::StaticClass()});
}

}  // namespace xan::qvl_test
