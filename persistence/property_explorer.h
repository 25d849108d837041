// Walking every property of an object without knowing its class: the
// explorer calls one visit per property (published ones first, then the
// Xanor ones of the class's descriptor), and the copier built on it writes
// each value into a target object, which is what cloning is.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/xanor_property.h"

namespace xan {

class TNewList;
class TNewStringList;
class TXanDico;

// Every visit receives the explored object, the property's position in its
// list (published list or descriptor), the value, and the property record.
// All do nothing here. Values handed to a visit belong to the explored
// object; a byte packet is the visit's own copy.
class TObjectPropertyExplorer : public TSuperXanObject {
  XAN_CLASS(TObjectPropertyExplorer, TSuperXanObject)

 public:
  static constexpr size_t kVisitedInitialSize = 32;

  TObjectPropertyExplorer();

  // Visits the object's properties unless it is null or this explorer has
  // explored it already.
  void Explore(const TSuperXanObject* object);
  bool Explored(const TSuperXanObject* object) const { return visited_.contains(object); }

  // Xanor properties, by kind.
  virtual void VisitXanorTripleInteger(const TSuperXanObject&, int, const TXanorTripleInteger&,
                                       const TXanPropInfo&) {}
  virtual void VisitXanorVector(const TSuperXanObject&, int, const TXanorVector&, const TXanPropInfo&) {}
  virtual void VisitXanorObjectList(const TSuperXanObject&, int, TNewList*, const TXanPropInfo&) {}
  virtual void VisitXanorStringList(const TSuperXanObject&, int, TNewStringList*, const TXanPropInfo&) {}
  virtual void VisitXanorMatrix(const TSuperXanObject&, int, const TXanorMatrix&, const TXanPropInfo&) {}
  virtual void VisitXanorBytePacket(const TSuperXanObject&, int, const TXanorBytePacket&,
                                    const TXanPropInfo&) {}
  virtual void VisitXanorTaggedPacket(const TSuperXanObject&, int, const TXanorBytePacket&,
                                      const TXanPropInfo&) {}
  virtual void VisitXanorClassRef(const TSuperXanObject&, int, const TXanClass*, const TXanPropInfo&) {}
  virtual void VisitXanorRGB(const TSuperXanObject&, int, const TXanorColor&, const TXanPropInfo&) {}
  virtual void VisitXanorRGBA(const TSuperXanObject&, int, const TXanorColor&, const TXanPropInfo&) {}
  virtual void VisitXanorColor24(const TSuperXanObject&, int, uint32_t, const TXanPropInfo&) {}
  virtual void VisitXanorColor32(const TSuperXanObject&, int, uint32_t, const TXanPropInfo&) {}
  // Published scalars.
  virtual void VisitString(const TSuperXanObject&, int, const std::string&, const TPropInfo&) {}
  virtual void VisitInteger(const TSuperXanObject&, int, int32_t, const TPropInfo&) {}
  virtual void VisitInt64(const TSuperXanObject&, int, int64_t, const TPropInfo&) {}
  virtual void VisitChar(const TSuperXanObject&, int, int32_t, const TPropInfo&) {}
  virtual void VisitSet(const TSuperXanObject&, int, int32_t, const TPropInfo&) {}
  virtual void VisitEnumeration(const TSuperXanObject&, int, int32_t, const TPropInfo&) {}
  virtual void VisitBoolean(const TSuperXanObject&, int, bool, const TPropInfo&) {}
  virtual void VisitVariant(const TSuperXanObject&, int, const TVariantRecord&, const TPropInfo&) {}
  // Single and extended floats (the value narrowed to a single).
  virtual void VisitSingle(const TSuperXanObject&, int, float, const TPropInfo&) {}
  virtual void VisitDouble(const TSuperXanObject&, int, double, const TPropInfo&) {}
  // Published object properties, by what they hold.
  virtual void VisitIntegerList(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) {}
  virtual void VisitOwnerReference(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) {}
  virtual void VisitSingleList(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) {}
  virtual void VisitObjectList(const TSuperXanObject&, int, TNewList*, const TPropInfo&) {}
  virtual void VisitStringList(const TSuperXanObject&, int, TNewStringList*, const TPropInfo&) {}
  virtual void VisitDictionary(const TSuperXanObject&, int, TXanDico*, const TPropInfo&) {}
  virtual void VisitFormationList(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) {}
  // Any other object, or null.
  virtual void VisitObject(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) {}

 private:
  void VisitPublished(const TSuperXanObject& object, int position, const TPropInfo& property,
                      const TXanTypeInfo* descriptor);
  void VisitHeldObject(const TSuperXanObject& object, int position, const TPropInfo& property,
                       const TXanTypeInfo* descriptor);
  void VisitXanor(const TSuperXanObject& object, const TXanPropInfo& property);

  std::unordered_set<const TSuperXanObject*> visited_;
};

// Writes every visited value into the target: scalars by property name,
// unnamed objects as clones, named ones shared, owner references cleared.
class TPublishedPropertyCopier : public TObjectPropertyExplorer {
  XAN_CLASS(TPublishedPropertyCopier, TObjectPropertyExplorer)

 public:
  explicit TPublishedPropertyCopier(TSuperXanObject* target = nullptr) : target_(target) {}
  TSuperXanObject* target() const { return target_; }

  void VisitXanorTripleInteger(const TSuperXanObject&, int, const TXanorTripleInteger&,
                               const TXanPropInfo&) override;
  void VisitXanorVector(const TSuperXanObject&, int, const TXanorVector&, const TXanPropInfo&) override;
  void VisitXanorObjectList(const TSuperXanObject&, int, TNewList*, const TXanPropInfo&) override;
  void VisitXanorStringList(const TSuperXanObject&, int, TNewStringList*, const TXanPropInfo&) override;
  void VisitXanorMatrix(const TSuperXanObject&, int, const TXanorMatrix&, const TXanPropInfo&) override;
  void VisitXanorBytePacket(const TSuperXanObject&, int, const TXanorBytePacket&,
                            const TXanPropInfo&) override;
  void VisitXanorTaggedPacket(const TSuperXanObject&, int, const TXanorBytePacket&,
                              const TXanPropInfo&) override;
  void VisitXanorClassRef(const TSuperXanObject&, int, const TXanClass*, const TXanPropInfo&) override;
  void VisitXanorRGB(const TSuperXanObject&, int, const TXanorColor&, const TXanPropInfo&) override;
  void VisitXanorRGBA(const TSuperXanObject&, int, const TXanorColor&, const TXanPropInfo&) override;
  void VisitXanorColor24(const TSuperXanObject&, int, uint32_t, const TXanPropInfo&) override;
  void VisitXanorColor32(const TSuperXanObject&, int, uint32_t, const TXanPropInfo&) override;
  void VisitString(const TSuperXanObject&, int, const std::string&, const TPropInfo&) override;
  void VisitInteger(const TSuperXanObject&, int, int32_t, const TPropInfo&) override;
  void VisitInt64(const TSuperXanObject&, int, int64_t, const TPropInfo&) override;
  void VisitChar(const TSuperXanObject&, int, int32_t, const TPropInfo&) override;
  void VisitSet(const TSuperXanObject&, int, int32_t, const TPropInfo&) override;
  void VisitEnumeration(const TSuperXanObject&, int, int32_t, const TPropInfo&) override;
  void VisitBoolean(const TSuperXanObject&, int, bool, const TPropInfo&) override;
  void VisitVariant(const TSuperXanObject&, int, const TVariantRecord&, const TPropInfo&) override;
  void VisitSingle(const TSuperXanObject&, int, float, const TPropInfo&) override;
  void VisitDouble(const TSuperXanObject&, int, double, const TPropInfo&) override;
  void VisitIntegerList(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) override;
  void VisitOwnerReference(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) override;
  void VisitSingleList(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) override;
  void VisitObjectList(const TSuperXanObject&, int, TNewList*, const TPropInfo&) override;
  void VisitStringList(const TSuperXanObject&, int, TNewStringList*, const TPropInfo&) override;
  void VisitDictionary(const TSuperXanObject&, int, TXanDico*, const TPropInfo&) override;
  void VisitFormationList(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) override;
  void VisitObject(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) override;

 protected:
  // The target's published property of the same name, or null.
  const TPropInfo* TargetProperty(const TSuperXanObject& source, const TPropInfo& property) const;
  // Before the target's property takes `incoming` (copied from the
  // source's `source_value`): gives its previous object up when that is an
  // unnamed list the target does not keep. A previous object that is the
  // source's own value is shared, not the target's, and stays.
  void ReleasePrevious(const TPropInfo& target_property, const TSuperXanObject* incoming,
                       const TSuperXanObject* source_value) const;
  // Sets the target's object property, when its declared class accepts the value.
  bool SetTargetObject(const TPropInfo& target_property, TSuperXanObject* value) const;
  struct TCloned {
    TSuperXanObject* object;
    bool made_here;  // a new clone that the copier must give up if unused
  };
  // The clone of an unnamed object (the copy already under way when the
  // object is being copied higher up), the object itself when named.
  static TCloned CloneUnlessNamed(TSuperXanObject* value);

 private:
  void SetOrdinal(const TSuperXanObject& source, const TPropInfo& property, int64_t value) const;
  void SetFloat(const TSuperXanObject& source, const TPropInfo& property, long double value) const;
  // The Xanor property the target takes the value through, or null.
  const TXanPropInfo* TargetXanor(const TXanPropInfo& property) const;
  template <class T>
  void CopyXanor(const TXanPropInfo& property, const T& value) const;
  void CopyXanorList(const TSuperXanObject& source, TSuperXanObject* list,
                     const TXanPropInfo& property) const;

  TSuperXanObject* target_;
};

// Deep-cloning variant: objects in `objects_to_clone`, or every object when
// `clone_all` is on, are deep-cloned instead of shared or copied once.
class TPublishedPropertyCopier_WithCloning : public TPublishedPropertyCopier {
  XAN_CLASS(TPublishedPropertyCopier_WithCloning, TPublishedPropertyCopier)

 public:
  TPublishedPropertyCopier_WithCloning() = default;
  TPublishedPropertyCopier_WithCloning(TSuperXanObject* target, bool clone_all,
                                       const TNewList* objects_to_clone)
      : TPublishedPropertyCopier(target), clone_all_(clone_all), objects_to_clone_(objects_to_clone) {}

  void VisitObject(const TSuperXanObject&, int, TSuperXanObject*, const TPropInfo&) override;

 private:
  bool clone_all_ = false;
  const TNewList* objects_to_clone_ = nullptr;
};

// Installs the copy hook of the base object (what Clone needs). Idempotent;
// the object database and the first class registration call it.
void StartReflection();

// Copies the properties of `source` into `target`. Copying an object that
// is already being copied higher up (a cycle of clones) does nothing, so
// cyclic graphs are cloned once per object instead of without end.
void CopyProperties(const TSuperXanObject& source, TSuperXanObject& target);
// A new instance of `cls` (the object's own class when null) built as for
// a load, with the object's properties copied in. Belongs to the caller.
TSuperXanObject* CloneObject(const TSuperXanObject& object, const TXanClass* cls = nullptr);
// A new instance of the object's class filled by the deep-cloning copier.
TSuperXanObject* DeepClone(const TSuperXanObject& object, const TNewList* objects_to_clone, bool clone_all);

}  // namespace xan
