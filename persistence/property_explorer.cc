// The property walk, the copier and cloning.
#include "persistence/property_explorer.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TObjectPropertyExplorer)
XAN_IMPLEMENT_CLASS(TPublishedPropertyCopier)
XAN_IMPLEMENT_CLASS(TPublishedPropertyCopier_WithCloning)

namespace {

// Walkers live for one walk and are destroyed at its end.
struct TFreeNow {
  // Serves as the deleter of TWalker, so a walker is released through its own Free and not delete,
  // whichever way the entry point leaves.
  void operator()(TSuperXanObject* object) const { object->Free(); }
};
template <class T>
using TWalker = std::unique_ptr<T, TFreeNow>;

// The integer, single and formation lists belong to the layers above;
// they are recognised by a class of that name in the value's ancestry.
bool InheritsFromNamed(const TXanClass& cls, const char* name) {
  // Checks the class itself, then each parent up to the root, so a class counts when it or any
  // ancestor has the name. For example, a class two levels below one named TSingleList matches on
  // the third step. Names are compared exactly, case included.
  for (const TXanClass* level = &cls; level != nullptr; level = level->ClassParent()) {
    if (std::strcmp(level->ClassName(), name) == 0) return true;
  }
  return false;
}

// The containers the walk tells apart: an object holding one of these in a
// property owns it, so the copier gives up the one it replaces.
bool IsContainer(const TSuperXanObject& value) {
  const TXanClass& held = value.ClassType();
  // ReleasePrevious gives up a previous value only when it is one of these kinds; any other object
  // a target property held before the copy is left alone.
  return value.Is<TNewList>() || value.Is<TNewStringList>() || value.Is<TXanDico>() ||
         InheritsFromNamed(held, "TIntegerList") || InheritsFromNamed(held, "TSingleList") ||
         InheritsFromNamed(held, "TFormationListBase");
}

// Source -> target of every copy under way. A clone cycle (a's property
// holds b, b's holds a) reaches an object whose copy has begun higher up;
// it then gets that copy instead of a new clone, and the walk ends.
std::unordered_map<const TSuperXanObject*, TSuperXanObject*>& CopiesUnderWay() {
  // One map is shared by every copier in the process, so nested copies started from inside a walk
  // see the copies begun by outer ones. An entry exists only while its copy runs.
  static std::unordered_map<const TSuperXanObject*, TSuperXanObject*> copies;
  return copies;
}

// Runs the copier over `source` unless a copy of `source` is under way.
void RunCopier(TPublishedPropertyCopier& copier, const TSuperXanObject& source) {
  auto& copies = CopiesUnderWay();
  // emplace leaves the map unchanged and reports false when `source` is already a key. A second
  // copy of the same source inside an outer one therefore returns before touching its target.
  if (!copies.emplace(&source, copier.target()).second) return;
  // The guard erases the entry when RunCopier leaves, normally or by an exception from Explore, so
  // a later, separate copy of the same source is not taken for a cycle.
  struct TDone {
    const TSuperXanObject* source;
    ~TDone() { CopiesUnderWay().erase(source); }
  } done{&source};
  // Suppose a.P holds b, b.Q holds a, and both are unnamed. Copying a into a2 records a->a2.
  // Visiting P clones b; if that clone copies b through the installed hook, it records b->b2 and
  // visits Q. There it finds a under way and sets b2.Q to a2, so each object is copied once.
  copier.Explore(&source);
}

// An instance made as the loaders make theirs: constructors skip the
// defaults that the copy is about to overwrite.
TSuperXanObject* NewInstanceForCopy(const TXanClass& cls) {
  TFlagScope loading(ObjectSwitches().constructing_for_load, true);
  TFlagScope cloning(ObjectSwitches().cloning, true);
  return cls.Create();
}

// Named objects are the ones a copy shares instead of cloning and that ReleasePrevious never gives
// up. A null pointer counts as unnamed.
bool IsNamed(const TSuperXanObject* object) { return object != nullptr && object->HasFlag(kFlagNamed); }

}  // namespace

// ---- Explorer ---------------------------------------------------------------------

TObjectPropertyExplorer::TObjectPropertyExplorer() { visited_.reserve(kVisitedInitialSize); }

void TObjectPropertyExplorer::Explore(const TSuperXanObject* object) {
  // The visited set belongs to this explorer, so an object is walked at most once per explorer,
  // while a new explorer walks it again. insert reports false for a repeat, which ends the call
  // here.
  if (object == nullptr || !visited_.insert(object).second) return;
  const TXanClass& cls = object->ClassType();
  const TXanTypeInfo* descriptor = DescriptorOf(cls);
  // Published properties are visited first, in list order. A visit's position is the index in this
  // list, and skipped properties still use up their index, so positions can have gaps.
  const std::span<const TPropInfo* const> properties = cls.PublishedProperties();
  for (size_t i = 0; i < properties.size(); ++i) {
    const TPropInfo& property = *properties[i];
    // Method properties, and those whose stored test is false for this object, produce no visit at
    // all.
    if (property.kind == TTypeKind::tkMethod || !property.IsStored(*object)) continue;
    VisitPublished(*object, static_cast<int>(i), property, descriptor);
  }
  // Without a descriptor the class has no Xanor properties to visit. With one, each is visited in
  // descriptor order after all published ones, at the position its record gives and not this
  // loop's index.
  if (descriptor == nullptr) return;
  for (int i = 0; i < descriptor->Count(); ++i) VisitXanor(*object, *descriptor->Property(i));
}

void TObjectPropertyExplorer::VisitPublished(const TSuperXanObject& object, int position,
                                             const TPropInfo& property, const TXanTypeInfo* descriptor) {
  // Each kind leads to at most one visit. Ordinals are read as 64-bit and narrowed to 32 bits for
  // the integer, char, set and enumeration visits, while int64 values pass through whole.
  switch (property.kind) {
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString: VisitString(object, position, property.GetStr(object), property); return;
    case TTypeKind::tkInteger:
      VisitInteger(object, position, static_cast<int32_t>(property.GetOrd(object)), property);
      return;
    case TTypeKind::tkInt64: VisitInt64(object, position, property.GetOrd(object), property); return;
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      VisitChar(object, position, static_cast<int32_t>(property.GetOrd(object)), property);
      return;
    case TTypeKind::tkSet:
      VisitSet(object, position, static_cast<int32_t>(property.GetOrd(object)), property);
      return;
    case TTypeKind::tkEnumeration:
      if (property.IsBoolean()) {
        VisitBoolean(object, position, property.GetOrd(object) != 0, property);
      } else {
        VisitEnumeration(object, position, static_cast<int32_t>(property.GetOrd(object)), property);
      }
      return;
    case TTypeKind::tkFloat:
      // Double goes to VisitDouble, and single and extended go to VisitSingle as a float. Any
      // other float type gets no visit.
      if (property.float_type == TFloatType::ftDouble) {
        VisitDouble(object, position, static_cast<double>(property.GetFloat(object)), property);
      } else if (property.float_type == TFloatType::ftSingle ||
                 property.float_type == TFloatType::ftExtended) {
        VisitSingle(object, position, static_cast<float>(property.GetFloat(object)), property);
      }
      return;
    case TTypeKind::tkClass: VisitHeldObject(object, position, property, descriptor); return;
    case TTypeKind::tkUnknown:
    case TTypeKind::tkMethod:
    case TTypeKind::tkInterface: return;
    case TTypeKind::tkVariant:
    case TTypeKind::tkArray:
    case TTypeKind::tkRecord:
    case TTypeKind::tkDynArray: break;
  }
  // Variant, array, record and dynamic array values all reach VisitVariant. A property without a
  // variant getter is visited with a default-built record.
  const TVariantRecord value =
      property.get_variant != nullptr ? property.get_variant(object) : TVariantRecord{};
  VisitVariant(object, position, value, property);
}

void TObjectPropertyExplorer::VisitHeldObject(const TSuperXanObject& object, int position,
                                              const TPropInfo& property, const TXanTypeInfo* descriptor) {
  TSuperXanObject* value = property.GetObj(object);
  // The owner-reference test comes before the null test, so an owner reference goes to
  // VisitOwnerReference even when it holds null.
  if (IsOwnerReference(descriptor, &property)) {
    VisitOwnerReference(object, position, value, property);
    return;
  }
  // A null value of an ordinary object property still reaches VisitObject, so a copier can write
  // null into the target's property.
  if (value == nullptr) {
    VisitObject(object, position, nullptr, property);
    return;
  }
  const TXanClass& held = value->ClassType();
  // The tests run in this order and the first match wins. A class matching more than one, such as
  // a TNewList descendant with TFormationListBase in its ancestry, gets VisitObjectList because
  // that test comes first.
  if (InheritsFromNamed(held, "TIntegerList")) {
    VisitIntegerList(object, position, value, property);
  } else if (InheritsFromNamed(held, "TSingleList")) {
    VisitSingleList(object, position, value, property);
  } else if (value->Is<TNewList>()) {
    VisitObjectList(object, position, static_cast<TNewList*>(value), property);
  } else if (InheritsFromNamed(held, "TFormationListBase")) {
    VisitFormationList(object, position, value, property);
  } else if (value->Is<TNewStringList>()) {
    VisitStringList(object, position, static_cast<TNewStringList*>(value), property);
  } else if (value->Is<TXanDico>()) {
    VisitDictionary(object, position, static_cast<TXanDico*>(value), property);
  } else {
    VisitObject(object, position, value, property);
  }
}

void TObjectPropertyExplorer::VisitXanor(const TSuperXanObject& object, const TXanPropInfo& property) {
  const int position = property.position();
  // The kind picks the value type read through Get. Byte and tagged packets are read alike and
  // differ only in the visit called, as do RGB and RGBA colours and the two 32-bit colour kinds.
  switch (property.kind()) {
    case TXanorKind::kTripleInteger:
      VisitXanorTripleInteger(object, position, property.Get<TXanorTripleInteger>(object), property);
      return;
    case TXanorKind::kVector:
      VisitXanorVector(object, position, property.Get<TXanorVector>(object), property);
      return;
    case TXanorKind::kObjectList:
      VisitXanorObjectList(object, position, property.Get<TNewList*>(object), property);
      return;
    case TXanorKind::kStringList:
      VisitXanorStringList(object, position, property.Get<TNewStringList*>(object), property);
      return;
    case TXanorKind::kMatrix:
      VisitXanorMatrix(object, position, property.Get<TXanorMatrix>(object), property);
      return;
    case TXanorKind::kBytePacket:
      VisitXanorBytePacket(object, position, property.Get<TXanorBytePacket>(object), property);
      return;
    case TXanorKind::kTaggedPacket:
      VisitXanorTaggedPacket(object, position, property.Get<TXanorBytePacket>(object), property);
      return;
    case TXanorKind::kClassRef:
      VisitXanorClassRef(object, position, property.Get<const TXanClass*>(object), property);
      return;
    case TXanorKind::kRGB:
      VisitXanorRGB(object, position, property.Get<TXanorColor>(object), property);
      return;
    case TXanorKind::kRGBA:
      VisitXanorRGBA(object, position, property.Get<TXanorColor>(object), property);
      return;
    case TXanorKind::kColor24:
      VisitXanorColor24(object, position, property.Get<uint32_t>(object), property);
      return;
    case TXanorKind::kColor32:
      VisitXanorColor32(object, position, property.Get<uint32_t>(object), property);
      return;
  }
}

// ---- Copier -----------------------------------------------------------------------

const TPropInfo* TPublishedPropertyCopier::TargetProperty(const TSuperXanObject& source,
                                                          const TPropInfo& property) const {
  // A descendant shares its ancestors' records.
  if (target_->InheritsFrom(source.ClassType())) return &property;
  // Otherwise a property is matched by name and must also have the same kind. For example, an
  // integer Width on the source and a float Width on an unrelated target give null, and the value
  // is dropped.
  const TPropInfo* found = target_->ClassType().FindPublishedProperty(property.name);
  return found != nullptr && found->kind == property.kind ? found : nullptr;
}

void TPublishedPropertyCopier::ReleasePrevious(const TPropInfo& target_property,
                                               const TSuperXanObject* incoming,
                                               const TSuperXanObject* source_value) const {
  // Without a getter the previous value cannot be seen, so nothing is given up.
  if (target_property.get_object == nullptr) return;
  TSuperXanObject* previous = target_property.get_object(*target_);
  // These stay: the same object arriving again, the source's own object (shared when it is named),
  // named objects, and values the target marks as its own.
  if (previous == nullptr || previous == incoming || previous == source_value || IsNamed(previous) ||
      target_->KeepsOwnPropertyValue(target_property)) {
    return;
  }
  // Only the container kinds are freed here; any other previous object is overwritten by the
  // setter without being freed.
  if (IsContainer(*previous)) ::xan::FreeObject(previous);
}

bool TPublishedPropertyCopier::SetTargetObject(const TPropInfo& target_property,
                                               TSuperXanObject* value) const {
  // False tells the caller the value was not stored, so the caller must free any clone it made for
  // it.
  if (target_property.set_object == nullptr) return false;
  // The setter casts to the declared class: anything else must not reach it.
  if (value != nullptr && target_property.object_class != nullptr &&
      !value->InheritsFrom(target_property.object_class())) {
    return false;
  }
  target_property.set_object(*target_, value);
  return true;
}

TPublishedPropertyCopier::TCloned TPublishedPropertyCopier::CloneUnlessNamed(TSuperXanObject* value) {
  // Null and named values pass through unchanged and are never cloned, so the target shares a
  // named object with the source.
  if (value == nullptr || IsNamed(value)) return {value, false};
  // An object whose copy has begun higher up yields that copy. made_here is false because the
  // outer copy owns it and the copier must not free it.
  if (auto under_way = CopiesUnderWay().find(value); under_way != CopiesUnderWay().end()) {
    return {under_way->second, false};
  }
  // A fresh clone; made_here makes the caller free it if the target does not take it.
  return {value->Clone(), true};
}

void TPublishedPropertyCopier::SetOrdinal(const TSuperXanObject& source, const TPropInfo& property,
                                          int64_t value) const {
  // Every ordinal kind, booleans included, is written through set_ordinal. A missing target
  // property or setter skips the value silently.
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property != nullptr && target_property->set_ordinal != nullptr) {
    target_property->set_ordinal(*target_, value);
  }
}

void TPublishedPropertyCopier::SetFloat(const TSuperXanObject& source, const TPropInfo& property,
                                        long double value) const {
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property != nullptr && target_property->set_float != nullptr) {
    target_property->set_float(*target_, value);
  }
}

void TPublishedPropertyCopier::VisitString(const TSuperXanObject& source, int, const std::string& value,
                                           const TPropInfo& property) {
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property != nullptr && target_property->set_string != nullptr) {
    target_property->set_string(*target_, value);
  }
}

void TPublishedPropertyCopier::VisitInteger(const TSuperXanObject& source, int, int32_t value,
                                            const TPropInfo& property) {
  SetOrdinal(source, property, value);
}

void TPublishedPropertyCopier::VisitInt64(const TSuperXanObject& source, int, int64_t value,
                                          const TPropInfo& property) {
  SetOrdinal(source, property, value);
}

void TPublishedPropertyCopier::VisitChar(const TSuperXanObject& source, int, int32_t value,
                                         const TPropInfo& property) {
  SetOrdinal(source, property, value);
}

void TPublishedPropertyCopier::VisitSet(const TSuperXanObject& source, int, int32_t value,
                                        const TPropInfo& property) {
  SetOrdinal(source, property, value);
}

void TPublishedPropertyCopier::VisitEnumeration(const TSuperXanObject& source, int, int32_t value,
                                                const TPropInfo& property) {
  SetOrdinal(source, property, value);
}

void TPublishedPropertyCopier::VisitBoolean(const TSuperXanObject& source, int, bool value,
                                            const TPropInfo& property) {
  // Booleans are written as ordinal 1 or 0, whatever non-zero ordinal the source held.
  SetOrdinal(source, property, value ? 1 : 0);
}

void TPublishedPropertyCopier::VisitVariant(const TSuperXanObject& source, int, const TVariantRecord& value,
                                            const TPropInfo& property) {
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property != nullptr && target_property->set_variant != nullptr) {
    target_property->set_variant(*target_, value);
  }
}

void TPublishedPropertyCopier::VisitSingle(const TSuperXanObject& source, int, float value,
                                           const TPropInfo& property) {
  // An extended value reaches the visit narrowed to a single; a copy must
  // not lose its precision, so it is read again in full.
  if (property.float_type == TFloatType::ftExtended) {
    SetFloat(source, property, property.GetFloat(source));
  } else {
    SetFloat(source, property, value);
  }
}

void TPublishedPropertyCopier::VisitDouble(const TSuperXanObject& source, int, double value,
                                           const TPropInfo& property) {
  SetFloat(source, property, value);
}

const TXanPropInfo* TPublishedPropertyCopier::TargetXanor(const TXanPropInfo& property) const {
  // A target of the owning class or a descendant takes the value through the same record;
  // otherwise the match is by name and kind, as for published properties.
  if (target_->InheritsFrom(property.OwnerClass())) return &property;
  const TXanPropInfo* found = XanorPropertyByName(*target_, property.name());
  return found != nullptr && found->kind() == property.kind() ? found : nullptr;
}

template <class T>
void TPublishedPropertyCopier::CopyXanor(const TXanPropInfo& property, const T& value) const {
  if (const TXanPropInfo* target_property = TargetXanor(property)) {
    target_property->Set<T>(*target_, value);
  }
}

void TPublishedPropertyCopier::CopyXanorList(const TSuperXanObject& source, TSuperXanObject* list,
                                             const TXanPropInfo& property) const {
  const TXanPropInfo* target_property = TargetXanor(property);
  if (target_property == nullptr) return;
  // A list presents its own content as its "ContentList": the copy under
  // way for it is the target itself, so its content is cloned here.
  const bool own_content = list == &source && !IsNamed(list);
  // For a list exploring itself (list == source), the under-way entry would hand back the target
  // itself, so a clone is made directly. Other lists follow the usual share, under-way or clone
  // rule.
  const TCloned copy = own_content ? TCloned{list->Clone(), true} : CloneUnlessNamed(list);
  // SetRaw receives the address of the pointer, not the object. After it returns, a list made here
  // is freed, while a shared or under-way one is left to its owner.
  target_property->SetRaw(*target_, &copy.object);
  // The setter copied the items; the list object made here is no one's.
  if (copy.made_here) ::xan::FreeObject(copy.object);
}

void TPublishedPropertyCopier::VisitXanorTripleInteger(const TSuperXanObject&, int,
                                                       const TXanorTripleInteger& value,
                                                       const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorVector(const TSuperXanObject&, int, const TXanorVector& value,
                                                const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorObjectList(const TSuperXanObject& source, int, TNewList* value,
                                                    const TXanPropInfo& property) {
  CopyXanorList(source, value, property);
}

void TPublishedPropertyCopier::VisitXanorStringList(const TSuperXanObject& source, int, TNewStringList* value,
                                                    const TXanPropInfo& property) {
  CopyXanorList(source, value, property);
}

void TPublishedPropertyCopier::VisitXanorMatrix(const TSuperXanObject&, int, const TXanorMatrix& value,
                                                const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorBytePacket(const TSuperXanObject&, int,
                                                    const TXanorBytePacket& value,
                                                    const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorTaggedPacket(const TSuperXanObject&, int,
                                                      const TXanorBytePacket& value,
                                                      const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorClassRef(const TSuperXanObject&, int, const TXanClass* value,
                                                  const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorRGB(const TSuperXanObject&, int, const TXanorColor& value,
                                             const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorRGBA(const TSuperXanObject&, int, const TXanorColor& value,
                                              const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorColor24(const TSuperXanObject&, int, uint32_t value,
                                                 const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitXanorColor32(const TSuperXanObject&, int, uint32_t value,
                                                 const TXanPropInfo& property) {
  CopyXanor(property, value);
}

void TPublishedPropertyCopier::VisitObject(const TSuperXanObject& source, int, TSuperXanObject* value,
                                           const TPropInfo& property) {
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property == nullptr) return;
  // The clone is made before the previous value is given up, so ReleasePrevious can tell the
  // incoming object from the old one and keep it.
  const TCloned copy = CloneUnlessNamed(value);
  ReleasePrevious(*target_property, copy.object, value);
  // A clone the setter refused is freed here. A shared or under-way object is never freed by the
  // copier.
  if (!SetTargetObject(*target_property, copy.object) && copy.made_here) ::xan::FreeObject(copy.object);
}

// The call is explicitly qualified, so the deep-cloning copier's VisitObject override is bypassed:
// integer lists always follow the base clone-or-share rule.
void TPublishedPropertyCopier::VisitIntegerList(const TSuperXanObject& source, int position,
                                                TSuperXanObject* value, const TPropInfo& property) {
  // The clone gets a list of its own, as for any object value: a shared one
  // would have two owners, and a class that gives its list up in
  // DestroyContent would give it up twice. The list's own Clone copies the
  // values, which a deep copy of its properties would not.
  TPublishedPropertyCopier::VisitObject(source, position, value, property);
}

void TPublishedPropertyCopier::VisitOwnerReference(const TSuperXanObject& source, int, TSuperXanObject*,
                                                   const TPropInfo& property) {
  if (const TPropInfo* target_property = TargetProperty(source, property)) {
    // The owner reference is set to null instead of copied, so the copy never points at the
    // source's owner. If the target property has no object setter, nothing changes.
    SetTargetObject(*target_property, nullptr);
  }
}

// Unlike integer lists, this goes through the virtual VisitObject, so the deep-cloning copier
// applies its own rule to single lists. String lists, dictionaries and formation lists below do
// the same.
void TPublishedPropertyCopier::VisitSingleList(const TSuperXanObject& source, int position,
                                               TSuperXanObject* value, const TPropInfo& property) {
  VisitObject(source, position, value, property);
}

void TPublishedPropertyCopier::VisitObjectList(const TSuperXanObject& source, int, TNewList* value,
                                               const TPropInfo& property) {
  // Object lists never pass through VisitObject, so even the deep-cloning copier gives them the
  // base clone-or-share rule.
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property == nullptr) return;
  const TCloned copy = CloneUnlessNamed(value);
  // When the source keeps its own value for this property, the target's previous list is not given
  // up, and the clone is freed once the setter has seen it.
  const bool keeps_own_copy = source.KeepsOwnPropertyValue(property);
  if (!keeps_own_copy) ReleasePrevious(*target_property, copy.object, value);
  const bool stored = SetTargetObject(*target_property, copy.object);
  // Some cases: if the source keeps its value, the clone is freed after the setter. If it does not
  // and the setter accepts, the target holds the clone. If the setter refuses, the clone is freed.
  // Shared or under-way lists are never freed.
  if ((keeps_own_copy || !stored) && copy.made_here) ::xan::FreeObject(copy.object);
}

void TPublishedPropertyCopier::VisitStringList(const TSuperXanObject& source, int position,
                                               TNewStringList* value, const TPropInfo& property) {
  VisitObject(source, position, value, property);
}

void TPublishedPropertyCopier::VisitDictionary(const TSuperXanObject& source, int position, TXanDico* value,
                                               const TPropInfo& property) {
  VisitObject(source, position, value, property);
}

void TPublishedPropertyCopier::VisitFormationList(const TSuperXanObject& source, int position,
                                                  TSuperXanObject* value, const TPropInfo& property) {
  VisitObject(source, position, value, property);
}

void TPublishedPropertyCopier_WithCloning::VisitObject(const TSuperXanObject& source, int position,
                                                       TSuperXanObject* value, const TPropInfo& property) {
  // The deep path is taken only for non-null values found in objects_to_clone by IndexOf, or for
  // any non-null value when clone_all is on. Everything else, null included, takes the base rule.
  const bool deep = value != nullptr &&
                    (clone_all_ || (objects_to_clone_ != nullptr && objects_to_clone_->IndexOf(value) >= 0));
  if (!deep) {
    TPublishedPropertyCopier::VisitObject(source, position, value, property);
    return;
  }
  const TPropInfo* target_property = TargetProperty(source, property);
  if (target_property == nullptr) return;
  // The under-way check comes before DeepClone, so a cycle among deep-cloned objects ends at the
  // copy already begun instead of recursing.
  auto under_way = CopiesUnderWay().find(value);
  const bool made_here = under_way == CopiesUnderWay().end();
  // DeepClone passes on the same list and flag, so objects reached from the clone are judged by
  // the same rule at every depth.
  TSuperXanObject* copy = made_here ? DeepClone(*value, objects_to_clone_, clone_all_) : under_way->second;
  ReleasePrevious(*target_property, copy, value);
  // Only a deep clone made here is freed on refusal; an under-way copy belongs to the outer copy.
  if (!SetTargetObject(*target_property, copy) && made_here) ::xan::FreeObject(copy);
}

// ---- Entry points -----------------------------------------------------------------

void StartReflection() { ObjectHooks().copy_properties = &CopyProperties; }

void CopyProperties(const TSuperXanObject& source, TSuperXanObject& target) {
  // Each call gets a new copier and so a fresh visited set. Repeats across nested copies are
  // stopped by RunCopier's shared map instead.
  TWalker<TPublishedPropertyCopier> copier(new TPublishedPropertyCopier(&target));
  RunCopier(*copier, source);
}

TSuperXanObject* CloneObject(const TSuperXanObject& object, const TXanClass* cls) {
  // The instance is built from `cls` when one is given, so the target may be of another class.
  // Then only properties matching by name and kind are copied.
  TObjectPtr<TSuperXanObject> copy(NewInstanceForCopy(cls != nullptr ? *cls : object.ClassType()));
  CopyProperties(object, *copy);
  // TObjectPtr holds the copy until CopyProperties returns; release then hands it to the caller.
  return copy.release();
}

TSuperXanObject* DeepClone(const TSuperXanObject& object, const TNewList* objects_to_clone, bool clone_all) {
  // Always the source's own class, unlike CloneObject.
  TObjectPtr<TSuperXanObject> copy(NewInstanceForCopy(object.ClassType()));
  TWalker<TPublishedPropertyCopier_WithCloning> copier(
      new TPublishedPropertyCopier_WithCloning(copy.get(), clone_all, objects_to_clone));
  // RunCopier is called directly with the deep-cloning walker, because CopyProperties would use
  // the plain copier.
  RunCopier(*copier, object);
  return copy.release();
}

}  // namespace xan
