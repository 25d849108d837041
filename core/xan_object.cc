// Base object: allocation, giving up, destruction and the process-wide switches.
#include "core/xan_object.h"

#include <unordered_set>

#include "core/collector.h"
#include "core/debug_hook.h"
#include "core/memory_allocators.h"
#include "platform/errors.h"

namespace xan {
namespace {

// Removes the object's name from the object database, when it has one.
void ForgetName(TSuperXanObject* object) {
  // Only named objects reach the destroyed hook. Clearing the flag makes a second call do nothing.
  if (!object->HasFlag(kFlagNamed)) return;
  if (ObjectHooks().object_destroyed != nullptr) ObjectHooks().object_destroyed(object);
  object->SetFlag(kFlagNamed, false);
}

}  // namespace

TObjectSwitches& ObjectSwitches() {
  // A function-local static is built on its first use, so the switches exist before the first
  // object is constructed.
  static TObjectSwitches switches;
  return switches;
}

std::vector<TSuperXanObject*>& ObjectsFreedDuringSweep() {
  static std::vector<TSuperXanObject*> objects;
  return objects;
}

TObjectHooks& ObjectHooks() {
  static TObjectHooks hooks;
  return hooks;
}

TMemoryCounterHooks& MemoryCounterHooks() {
  static TMemoryCounterHooks hooks;
  return hooks;
}

std::string NameOf(const TSuperXanObject* object) {
  if (object == nullptr || !object->HasFlag(kFlagNamed) || ObjectHooks().name_of == nullptr) {
    return {};
  }
  return ObjectHooks().name_of(object);
}

const TXanClass& TSuperXanObject::StaticClass() {
  static const TXanClass kClass("TSuperXanObject", nullptr, detail::ConstructorOf<TSuperXanObject>(),
                                sizeof(TSuperXanObject), &TSuperXanObject::PublishedProps, nullptr);
  return kClass;
}

TSuperXanObject::TSuperXanObject() {
  // Each construction counts one live object, and the base DestroyContent takes it off again.
  ++ObjectSwitches().live_objects;
  const TPileAlloc* pile = TPileAlloc::Existing();
  // An object whose address lies in the existing pile is marked, so FreeObject frees it at once
  // instead of handing it to the collector.
  if (pile != nullptr && pile->Owns(this)) flags_ |= kFlagAllocatedOnPile;
}

TSuperXanObject::~TSuperXanObject() = default;

void* TSuperXanObject::operator new(size_t size) {
  // While the pile is active, new objects are taken from it; otherwise they come from the global
  // heap.
  if (PileActive()) return TPileAlloc::Instance().Alloc(size);
  return ::operator new(size);
}

void TSuperXanObject::operator delete(void* memory, size_t size) {
  if (memory == nullptr) return;
  TPileAlloc* pile = TPileAlloc::Existing();
  // The allocator is chosen by which one owns the address, not by whether the pile is active now.
  if (pile != nullptr && pile->Owns(memory)) {
    pile->Release(memory, size);
  } else {
    ::operator delete(memory);
  }
}

int32_t TSuperXanObject::QueryInterface(const TGUID& iid, void** out) {
  // Only the base unknown interface is answered. For any other id, out is set to null.
  if (iid == kIID_IIXanUnknown) {
    *out = static_cast<IIXanUnknown*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void TSuperXanObject::DestroyContent() { --ObjectSwitches().live_objects; }

void RunDestroyContentOnce(TSuperXanObject* object) {
  // content_destroyed_ makes DestroyContent run at most once per object, so the live count drops
  // once however many give-up paths reach it.
  if (object->content_destroyed_) return;
  object->content_destroyed_ = true;
  object->DestroyContent();
}

void TSuperXanObject::Free() {
  // The immediate path: the name is forgotten first, then the content is destroyed, then the
  // memory is released.
  ForgetName(this);
  RunDestroyContentOnce(this);
  delete this;
}

void TSuperXanObject::FreeObject() {
  if (content_destroyed_) {
    // Already given up: a second give-up must not park it twice.
    CoreDebugLine(std::string("FreeObject : objet d\xE9j\xE0 lib\xE9r\xE9 (") + ClassName() + ")");
    return;
  }
  ForgetName(this);
  TObjectSwitches& switches = ObjectSwitches();
  // There are three outcomes. Outside a sweep, with free_immediately set or the object on the
  // pile, it is freed at once. Outside a sweep otherwise, its content is destroyed and it is
  // handed to the collector. During a sweep, sweep_lock is positive, its content is destroyed and
  // it is parked in ObjectsFreedDuringSweep.
  if (switches.sweep_lock <= 0) {
    if (switches.free_immediately || HasFlag(kFlagAllocatedOnPile)) {
      Free();
      return;
    }
    RunDestroyContentOnce(this);
    // handing_over is raised while the collector takes the object.
    TFlagScope handing(switches.handing_over, true);
    TXanGC_SuperXanObject::Ensure()->Add(this);
  } else {
    RunDestroyContentOnce(this);
    ObjectsFreedDuringSweep().push_back(this);
  }
}

bool TSuperXanObject::RegisterMemory() {
  // Reports only when memory counting is on and the hook is set; it returns true either way.
  if (ObjectSwitches().memory_counting && MemoryCounterHooks().register_object != nullptr) {
    MemoryCounterHooks().register_object(this, GetMemorySize());
  }
  return true;
}

bool TSuperXanObject::UnregisterMemory() {
  if (ObjectSwitches().memory_counting && MemoryCounterHooks().unregister_object != nullptr) {
    MemoryCounterHooks().unregister_object(this);
  }
  return true;
}

TSuperXanObject* TSuperXanObject::CreateNested(const TXanClass& cls) {
  struct TNestedScope {
    // The count is raised for the Create call and lowered by the scope's destructor, even when
    // Create throws.
    TNestedScope() { ++ObjectSwitches().nested_constructions; }
    ~TNestedScope() { --ObjectSwitches().nested_constructions; }
  } nested;
  return cls.Create();
}

TSuperXanObject* TSuperXanObject::CreateOnStack() const {
  // The object is created inside a TPileScope.
  TPileScope scope;
  return ClassType().Create();
}

TSuperXanObject* TSuperXanObject::Clone(const TXanClass* cls) const {
  // Copying needs the copy_properties hook; without it no copy is created.
  if (ObjectHooks().copy_properties == nullptr) {
    throw ECallerError("Clonage impossible : la r\xE9"
                       "flexion n'est pas d\xE9marr\xE9"
                       "e");
  }
  TSuperXanObject* copy;
  {
    // cloning is raised only while the copy is constructed, not while its properties are copied.
    TFlagScope cloning(ObjectSwitches().cloning, true);
    copy = (cls != nullptr ? *cls : ClassType()).Create();
  }
  ObjectHooks().copy_properties(*this, *copy);
  return copy;
}

// ---- Flagged objects -------------------------------------------------------------

XAN_IMPLEMENT_CLASS(TSuperXanObjectNoMemCount)
XAN_IMPLEMENT_CLASS(TSuperXanObjectFlaged)

struct TFlaggedObjects::TImpl {
  std::unordered_set<const TSuperXanObjectFlaged*> objects;
};

TFlaggedObjects::TFlaggedObjects() : impl_(new TImpl) { impl_->objects.reserve(kRequestedSize); }

TFlaggedObjects& TFlaggedObjects::Instance() {
  // Lives until the end of the process, like the collectors.
  static TFlaggedObjects* instance = new TFlaggedObjects;
  return *instance;
}

bool TFlaggedObjects::Add(const TSuperXanObjectFlaged* object) {
  // Answers false when the object was already in the set.
  return impl_->objects.insert(object).second;
}

bool TFlaggedObjects::Contains(const TSuperXanObjectFlaged* object) const {
  return impl_->objects.contains(object);
}

void TFlaggedObjects::Remove(const TSuperXanObjectFlaged* object) { impl_->objects.erase(object); }

size_t TFlaggedObjects::Count() const { return impl_->objects.size(); }

void TFlaggedObjects::Clear() { impl_->objects.clear(); }

bool TSuperXanObjectFlaged::IsFlagFeatureOn() const { return ObjectSwitches().flag_feature; }

void TSuperXanObjectFlaged::MarkFlagged() { TFlaggedObjects::Instance().Add(this); }

bool TSuperXanObjectFlaged::IsFlagged() const { return TFlaggedObjects::Instance().Contains(this); }

void TSuperXanObjectFlaged::DestroyContent() {
  TFlaggedObjects& flagged = TFlaggedObjects::Instance();
  // The set is searched only when it is not empty, so giving objects up costs no lookup while
  // nothing is flagged.
  if (flagged.Count() != 0) flagged.Remove(this);
  TSuperXanObject::DestroyContent();
}

void FreeObject(TSuperXanObject* object) {
  if (object != nullptr) object->FreeObject();
}

void FreeObject(IIXanUnknown* object) {
  if (object != nullptr) object->FreeObject();
}

void FreeObjectUnlessHeld(TSuperXanObject* object) {
  // An object with kFlagHeld is left alone; everything else goes through the usual FreeObject
  // path.
  if (object != nullptr && !object->HasFlag(kFlagHeld)) object->FreeObject();
}

}  // namespace xan
