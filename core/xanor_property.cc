// Xanor property access and the descriptor registry.
#include "core/xanor_property.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/dictionary.h"
#include "core/memory_allocators.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "platform/errors.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanPropInfo)
XAN_IMPLEMENT_CLASS(TXanTypeInfo)

namespace {

bool IsListKind(TXanorKind kind) {
  return kind == TXanorKind::kObjectList || kind == TXanorKind::kStringList;
}

// Descriptors are declared once and live until the end of the process, so
// the registry is never destroyed (objects reachable from it stay so).
struct TDescriptorRegistry {
  // Keyed by the class pointer itself, so two classes never share an entry even if they report the
  // same name.
  TXanDico* own = new TXanDico(100);  // class -> its own TXanTypeInfo, by identity
  // Classes whose declaration has run (or was found unnecessary).
  std::unordered_set<const TXanClass*> declared;
  // Nearest descriptor per class, forgotten whenever a class declares.
  std::unordered_map<const TXanClass*, TXanTypeInfo*> nearest;
};

// Built on first use and never freed, so descriptors handed out stay reachable until the process
// ends, even while statics are being destroyed.
TDescriptorRegistry& Registry() {
  static TDescriptorRegistry* registry = NewLongLived<TDescriptorRegistry>();
  return *registry;
}

}  // namespace

// Get and Set work out `fits` at compile time from the requested type, but the property's kind is
// only known at run time, so a mismatch is refused here.
void TXanPropInfo::CheckType(bool fits) const {
  if (!fits) {
    throw ECallerError("La propri\xE9t\xE9 Xanor " + name_ +
                       " n'\xE9"
                       "change pas ce type de valeur");
  }
}

void TXanPropInfo::CheckObject(const TSuperXanObject& object) const {
  // A default-constructed info has no owner class and refuses every object.
  if (owner_class_ == nullptr || !object.InheritsFrom(owner_class_())) {
    throw ECallerError("La propri\xE9t\xE9 Xanor " + name_ + " n'existe pas sur un objet " +
                       object.ClassName());
  }
}

void TXanPropInfo::GetRaw(const TSuperXanObject& object, void* value) const {
  CheckObject(object);
  // A property declared through Accessors has only a getter and setter, one declared through Field
  // has only the field routines; the getter wins if both were set.
  TRead read = getter_ != nullptr ? getter_ : field_read_;
  if (read == nullptr) throw ECallerError("La propri\xE9t\xE9 Xanor " + name_ + " ne se lit pas");
  read(object, value);
}

void TXanPropInfo::SetRaw(TSuperXanObject& object, const void* value) const {
  CheckObject(object);
  // For list kinds, `value` points at the erased TSuperXanObject*. A null list skips the class
  // check and reaches the setter as is.
  if (IsListKind(kind_)) {
    // The setter receives the list as its own class: refuse anything else.
    const TSuperXanObject* list = *static_cast<TSuperXanObject* const*>(value);
    const TXanClass& wanted =
        kind_ == TXanorKind::kObjectList ? TNewList::StaticClass() : TNewStringList::StaticClass();
    if (list != nullptr && !list->InheritsFrom(wanted)) {
      throw ECallerError("La propri\xE9t\xE9 Xanor " + name_ + " attend un " + wanted.ClassName() +
                         ", pas un " + list->ClassName());
    }
  }
  TWrite write = setter_ != nullptr ? setter_ : field_write_;
  if (write == nullptr)
    throw ECallerError("La propri\xE9t\xE9 Xanor " + name_ +
                       " ne s'\xE9"
                       "crit pas");
  write(object, value);
}

// The name list is made here and given up in DestroyContent along with the infos it holds.
TXanTypeInfo::TXanTypeInfo(int32_t value) : value_(value), names_(new TNewStringList) {}

int TXanTypeInfo::Count() const { return names_->Count(); }

// Position and list index agree because Add sets each info's position from the index AddObject
// returns.
TXanPropInfo* TXanTypeInfo::Property(int position) const { return names_->GetObject<TXanPropInfo>(position); }

TXanPropInfo* TXanTypeInfo::Find(std::string_view name) const {
  const int index = names_->IndexOf(name);
  return index < 0 ? nullptr : Property(index);
}

int TXanTypeInfo::Add(TXanPropInfo* info) {
  // The name is copied before Free, because the string is destroyed with the info. The duplicate
  // is given up here, so the caller must not touch `info` after a throw.
  if (Find(info->name()) != nullptr) {
    const std::string name = info->name();
    info->Free();
    throw ECallerError("La propri\xE9t\xE9 Xanor " + name +
                       " est d\xE9"
                       "clar\xE9"
                       "e deux fois");
  }
  const int position = names_->AddObject(info->name(), info);
  info->set_position(position);
  return position;
}

bool TXanTypeInfo::IsOwnerReference(const TPropInfo* property) const {
  return std::find(owner_references_.begin(), owner_references_.end(), property) != owner_references_.end();
}

void TXanTypeInfo::DestroyContent() {
  // Each property is given up before the list that holds it.
  for (int i = names_->Count() - 1; i >= 0; --i) ::xan::FreeObject(Property(i));
  ::xan::FreeObject(names_);
  names_ = nullptr;
  TSuperXanObject::DestroyContent();
}

void DeclareDescriptor(const TXanClass& cls, TXanTypeInfo* descriptor) {
  TDescriptorRegistry& registry = Registry();
  // On a second declaration, the refused descriptor is freed before the throw, so the caller must
  // not use it afterwards.
  if (registry.own->ExistsObjectKey(&cls)) {
    descriptor->Free();
    throw ECallerError(std::string("La classe ") + cls.ClassName() +
                       " a d\xE9j\xE0 ses propri\xE9t\xE9s Xanor");
  }
  registry.own->AddObjectKey(&cls, descriptor);
  registry.declared.insert(&cls);
  // Cached answers may now be stale. If D's lookup cached A's descriptor and B, between D and A,
  // declares now, D must get B's.
  registry.nearest.clear();
}

TXanTypeInfo* OwnDescriptorOf(const TXanClass& cls) {
  return static_cast<TXanTypeInfo*>(Registry().own->GetObjectKey(&cls));
}

void EnsureXanorDeclared(const TXanClass& cls) {
  TDescriptorRegistry& registry = Registry();
  // The class is marked before its declaration runs, so a declaration that looks up its own class
  // does not run again. A class without a hook is marked too.
  if (!registry.declared.insert(&cls).second) return;
  // Descriptors live until the process ends, wherever they are first needed.
  TPileSuspend no_pile;
  // A class whose descriptor was stored directly through DeclareDescriptor is skipped, since
  // declaring it again would throw.
  if (cls.declare_xanor() != nullptr && OwnDescriptorOf(cls) == nullptr) cls.declare_xanor()();
}

TXanTypeInfo* DescriptorOf(const TXanClass& cls) {
  TDescriptorRegistry& registry = Registry();
  // Cached null answers count as hits too.
  if (auto found = registry.nearest.find(&cls); found != registry.nearest.end()) {
    return found->second;
  }
  TXanTypeInfo* descriptor = nullptr;
  // For D : B : A with only A declaring, this runs the declarations of D, B and A, stops at A, and
  // caches A's descriptor under D.
  for (const TXanClass* level = &cls; level != nullptr && descriptor == nullptr;
       level = level->ClassParent()) {
    EnsureXanorDeclared(*level);
    descriptor = OwnDescriptorOf(*level);
  }
  registry.nearest.emplace(&cls, descriptor);
  return descriptor;
}

TXanPropInfo* XanorPropertyByName(const TSuperXanObject& object, std::string_view name) {
  TXanTypeInfo* descriptor = DescriptorOf(object.ClassType());
  return descriptor == nullptr ? nullptr : descriptor->Find(name);
}

namespace detail {

void AddOwnerReferenceByName(TXanTypeInfo& descriptor, const TXanClass& cls,
                             std::string_view published_name) {
  const TPropInfo* property = cls.FindPublishedProperty(published_name);
  // Only class-kind (object) published properties can point back at the enclosing object.
  if (property == nullptr || property->kind != TTypeKind::tkClass) {
    throw ECallerError(std::string("La classe ") + cls.ClassName() + " n'a pas de propri\xE9t\xE9 objet " +
                       std::string(published_name));
  }
  descriptor.AddOwnerReference(property);
}

}  // namespace detail
}  // namespace xan
