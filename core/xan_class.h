// The class reference: what the framework knows of a class at run time
// (name, parent, virtual constructor, instance size, published properties,
// the hook that declares its hand-written properties). Creating an object
// by class is one call: `cls.Create()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xan {

class TSuperXanObject;
class TPropInfo;

class TXanClass {
 public:
  using Constructor = TSuperXanObject* (*)();
  using PropertyListBuilder = std::vector<TPropInfo> (*)();
  using DeclareHook = void (*)();

  TXanClass(const char* name, const TXanClass* parent, Constructor constructor, size_t instance_size,
            PropertyListBuilder own_properties, DeclareHook declare_xanor);
  ~TXanClass();
  TXanClass(const TXanClass&) = delete;
  TXanClass& operator=(const TXanClass&) = delete;

  const char* ClassName() const { return name_; }
  const TXanClass* ClassParent() const { return parent_; }
  size_t InstanceSize() const { return instance_size_; }
  bool IsAbstract() const { return constructor_ == nullptr; }
  // Whether this class is `other` or descends from it.
  bool InheritsFrom(const TXanClass& other) const;

  // A new instance through the class's virtual constructor. Throws
  // ECallerError for an abstract class.
  TSuperXanObject* Create() const;

  // Published properties, ancestors' first, each class's in declaration
  // order. A record is shared by the class that declares it and its
  // descendants (its address identifies the property).
  std::span<const TPropInfo* const> PublishedProperties() const;
  // The published property of that name (case-insensitive; the first in
  // PublishedProperties order when names repeat), or null.
  const TPropInfo* FindPublishedProperty(std::string_view name) const;

  // The class's own hand-declared-properties hook, or null.
  DeclareHook declare_xanor() const { return declare_xanor_; }

 private:
  void BuildProperties() const;

  const char* name_;
  const TXanClass* parent_;
  Constructor constructor_;
  size_t instance_size_;
  PropertyListBuilder own_properties_builder_;
  DeclareHook declare_xanor_;
  mutable bool properties_built_ = false;
  mutable std::vector<std::unique_ptr<TPropInfo>> own_properties_;
  mutable std::vector<const TPropInfo*> all_properties_;
  // The published properties by caseless name, made with the list: open
  // addressing over a power-of-two table at most half full. Loading data
  // looks a property up by name for every value it stores.
  struct TNameSlot {
    const TPropInfo* info = nullptr;
    uint32_t hash = 0;
    uint32_t length = 0;
  };
  mutable std::vector<TNameSlot> name_index_;
  static bool SameName(const TNameSlot& slot, std::string_view name, uint32_t hash);
};

}  // namespace xan
