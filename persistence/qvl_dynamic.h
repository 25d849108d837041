// Dynamic values: a value that lives in the object database under a path
// ("Settings/Speed", "Hero.Size"), standing in for a typed value that was
// given by reference. The typed value prints the path as its text and is
// written as a reference to it; the dynamic value can make a fresh value
// from the database's current one and store that into a live object.
// Every dynamic value is linked into one process-wide list.
#pragma once

#include <string>
#include <string_view>

#include "core/xan_list.h"

namespace xan {

class TXANBBase;

class TXanQVLDynamic : public TXanListNode {
  XAN_CLASS(TXanQVLDynamic, TXanListNode)
  XAN_PUBLISHED(TXanQVLDynamic) { return {XanProp<&TXanQVLDynamic::value_>("Value")}; }

 public:
  // Linked into AllDynamicValues().
  TXanQVLDynamic();
  // The path in the object database.
  const std::string& Value() const { return value_; }
  void SetValue(std::string_view path) { value_ = std::string(path); }
  // The typed value this one is the symbolic source of; not owned.
  TXANBBase* typed_value() const { return typed_value_; }
  // Makes this the symbolic source of `value`.
  void Bind(TXANBBase* value);

  // A model value of this kind made from the database's current value at
  // the path (the model classes are found by name), or null when the path
  // names nothing of that kind; the caller owns it.
  virtual TSuperXanObject* MakeModelValue() const { return nullptr; }
  // Stores the database's current value into the named property of a live
  // object; answers whether the property took it.
  virtual bool StoreIntoProperty(TSuperXanObject& object, std::string_view property_name) const;
  // A dynamic value of the same class and path bound to `value`.
  TXanQVLDynamic* CopyFor(TXANBBase& value) const;

  void DestroyContent() override;

  // The list of every dynamic value.
  static TXanListWithAdd& AllDynamicValues();

 protected:
  // A new model value of class `model_class` taking the database value at
  // the path through AssignFrom; null when the path names no typed value.
  TSuperXanObject* MakeFromDatabase(std::string_view model_class) const;

 private:
  std::string value_;
  TXANBBase* typed_value_ = nullptr;
};

class TXanQVLDynamicInteger : public TXanQVLDynamic {
  XAN_CLASS(TXanQVLDynamicInteger, TXanQVLDynamic)

 public:
  TSuperXanObject* MakeModelValue() const override { return MakeFromDatabase("TMemXANBInteger"); }
};

class TXanQVLDynamicExtended : public TXanQVLDynamic {
  XAN_CLASS(TXanQVLDynamicExtended, TXanQVLDynamic)

 public:
  TSuperXanObject* MakeModelValue() const override { return MakeFromDatabase("TMemXANBExtended"); }
};

class TXanQVLDynamicString : public TXanQVLDynamic {
  XAN_CLASS(TXanQVLDynamicString, TXanQVLDynamic)

 public:
  TSuperXanObject* MakeModelValue() const override { return MakeFromDatabase("TMemXANBString"); }
};

// Stands for an object: its model value is a name to resolve.
class TXanQVLDynamicObject : public TXanQVLDynamic {
  XAN_CLASS(TXanQVLDynamicObject, TXanQVLDynamic)

 public:
  TSuperXanObject* MakeModelValue() const override;
  bool StoreIntoProperty(TSuperXanObject& object, std::string_view property_name) const override;
};

}  // namespace xan
