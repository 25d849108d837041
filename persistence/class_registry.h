// The class registry: every class that can occur in a stored object graph,
// found by its name. The first class registered under a name keeps it.
// Registration also makes sure the class's Xanor properties are declared,
// then tells the listeners (the binary format numbers classes there).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "core/singleton.h"

namespace xan {

class TXanDico;

// Registers the class unless its name is taken (case-insensitive, as every
// dictionary key); a taken name leaves the registry and the listeners alone.
void RegisterClass(const TXanClass& cls);
// Registers each class in order.
void RegisterClasses(std::span<const TXanClass* const> classes);
void RegisterClasses(std::initializer_list<const TXanClass*> classes);
// The class registered under the name, or null.
const TXanClass* ClassByName(std::string_view name);
// Registered classes in registration order.
const std::vector<const TXanClass*>& RegisteredClasses();
// The registry itself (name -> class), for walks in its own key order;
// null before the first registration.
const TXanDico* ClassRegistryDico();

// Called once per newly registered class, after it is in the registry.
using ClassRegistrationListener = void (*)(const TXanClass& cls);
// Adds a listener and hands it every class registered so far, in order,
// so that a late listener numbers them as an early one would have. A
// listener already added is left as it is.
void AddClassRegistrationListener(ClassRegistrationListener listener);
void RemoveClassRegistrationListener(ClassRegistrationListener listener);

// Classes that must not be streamed; the system leaves the list empty.
class TNonStreambleClassList : public TSuperXanObjectSingleton {
  XAN_CLASS(TNonStreambleClassList, TSuperXanObjectSingleton)
  XAN_SINGLETON(TNonStreambleClassList)

 public:
  void Add(const TXanClass& cls);
  bool Contains(const TXanClass& cls) const;
  const std::vector<const TXanClass*>& classes() const { return classes_; }

 private:
  std::vector<const TXanClass*> classes_;
};

}  // namespace xan
