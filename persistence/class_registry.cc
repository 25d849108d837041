// Class registration by name.
#include "persistence/class_registry.h"

#include <algorithm>
#include <string>

#include "core/dictionary.h"
#include "core/memory_allocators.h"
#include "core/xanor_property.h"
#include "persistence/property_explorer.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TNonStreambleClassList)

namespace {

constexpr int kClassRegistrySlots = 2039;

// Registrations are never removed: the registry lives until the process ends.
struct TClassRegistry {
  TXanDico* by_name = nullptr;  // created on the first registration
  std::vector<const TXanClass*> in_order;
  std::vector<ClassRegistrationListener> listeners;
};

TClassRegistry& Registry() {
  // Built on the first call and reached only through a raw pointer, so no destructor runs for it
  // at exit.
  static TClassRegistry* registry = NewLongLived<TClassRegistry>();
  return *registry;
}

}  // namespace

void RegisterClass(const TXanClass& cls) {
  // The registry, the descriptors and the numbering a registration makes
  // live until the process ends.
  TPileSuspend no_pile;
  TClassRegistry& registry = Registry();
  if (registry.by_name == nullptr) {
    // Runs once, before the first class enters the name dictionary.
    StartReflection();
    registry.by_name = new TXanDico(kClassRegistrySlots);
  }
  // A second class with a name already taken is ignored; the first registration keeps the name.
  if (registry.by_name->Exists(cls.ClassName())) return;
  // Called before the class becomes visible by name or in the order list.
  EnsureXanorDeclared(cls);
  registry.by_name->Add(cls.ClassName(), const_cast<TXanClass*>(&cls));
  registry.in_order.push_back(&cls);
  // A copy: a listener may add another.
  const std::vector<ClassRegistrationListener> listeners = registry.listeners;
  for (ClassRegistrationListener listener : listeners) listener(cls);
}

void RegisterClasses(std::span<const TXanClass* const> classes) {
  for (const TXanClass* cls : classes) RegisterClass(*cls);
}

void RegisterClasses(std::initializer_list<const TXanClass*> classes) {
  RegisterClasses(std::span<const TXanClass* const>(classes.begin(), classes.size()));
}

const TXanClass* ClassByName(std::string_view name) {
  TXanDico* by_name = Registry().by_name;
  return by_name == nullptr ? nullptr : static_cast<const TXanClass*>(by_name->Get(name));
}

const std::vector<const TXanClass*>& RegisteredClasses() { return Registry().in_order; }

const TXanDico* ClassRegistryDico() { return Registry().by_name; }

void AddClassRegistrationListener(ClassRegistrationListener listener) {
  TClassRegistry& registry = Registry();
  // Adding the same listener twice has no effect, so each class reaches a listener only once.
  if (std::find(registry.listeners.begin(), registry.listeners.end(), listener) != registry.listeners.end()) {
    return;
  }
  // The listener is added before it replays the existing classes, so any class it registers during
  // the replay reaches it through RegisterClass. The snapshot keeps the replay valid even if
  // in_order grows.
  registry.listeners.push_back(listener);
  const std::vector<const TXanClass*> so_far = registry.in_order;
  for (const TXanClass* cls : so_far) listener(*cls);
}

void RemoveClassRegistrationListener(ClassRegistrationListener listener) {
  // Add never stores a duplicate, so this removes at most one entry.
  std::erase(Registry().listeners, listener);
}

void TNonStreambleClassList::Add(const TXanClass& cls) {
  // Linear search keeps each class at most once.
  if (!Contains(cls)) classes_.push_back(&cls);
}

bool TNonStreambleClassList::Contains(const TXanClass& cls) const {
  return std::find(classes_.begin(), classes_.end(), &cls) != classes_.end();
}

}  // namespace xan
