// Class and property numbering of the binary object format. The
// non-optimised writer numbers the classes and properties of each stream
// in its own tables; the network variant uses the numbers TQVLBinHelper
// gives once, when each class is registered, so both ends of a network
// stream must register the same classes in the same order. The registry
// fingerprint (the network codec's signature) is computed over the class
// registry's keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/singleton.h"
#include "core/xanor_property.h"

namespace xan {

// A property slot of a load record or of the network numbering: either a
// published property or a Xanor property.
class TQVLBinPropertyInfo : public TSuperXanObject {
  XAN_CLASS(TQVLBinPropertyInfo, TSuperXanObject)

 public:
  const TPropInfo* native() const { return native_; }
  const TXanPropInfo* xanor() const { return xanor_; }
  bool IsXanor() const { return xanor_ != nullptr; }
  const char* Name() const { return xanor_ != nullptr ? xanor_->name().c_str() : native_->name; }

 protected:
  const TPropInfo* native_ = nullptr;
  const TXanPropInfo* xanor_ = nullptr;
};

class TQVLBinPropertyInfoNative : public TQVLBinPropertyInfo {
  XAN_CLASS(TQVLBinPropertyInfoNative, TQVLBinPropertyInfo)

 public:
  explicit TQVLBinPropertyInfoNative(const TPropInfo* property = nullptr) { native_ = property; }
};

class TQVLBinPropertyInfoXanor : public TQVLBinPropertyInfo {
  XAN_CLASS(TQVLBinPropertyInfoXanor, TQVLBinPropertyInfo)

 public:
  explicit TQVLBinPropertyInfoXanor(const TXanPropInfo* property = nullptr) { xanor_ = property; }
};

// Table entries.
struct TQVLBinDicoElt_Class {
  const TXanClass* cls;
  int32_t index;
};
struct TQVLBinDicoElt_Property {
  const TXanClass* owner;  // the class of the first object it was written for
  const TPropInfo* property;
  int32_t index;
};
struct TQVLBinDicoElt_PropertyXanor {
  const TXanClass* owner;
  const TXanPropInfo* property;
  int32_t index;
};

// A numbering table: key identity -> entry, entries kept in index order.
// Writers ask it for every property they write: a small direct-mapped cache
// answers the repeated questions before the hash map does.
template <class TKey, class TElt>
class TQVLBinTable {
 public:
  explicit TQVLBinTable(size_t initial_size) {
    positions_.reserve(initial_size);
    ForgetCache();
  }
  const TElt* Find(TKey key) const {
    TCached& cached = cache_[(reinterpret_cast<uintptr_t>(key) >> 4) % kCacheSize];
    if (cached.key == key) return &entries_[cached.position];
    const auto found = positions_.find(key);
    if (found == positions_.end()) return nullptr;
    cached = {key, found->second};
    return &entries_[found->second];
  }
  const TElt& Add(TKey key, const TElt& entry) {
    positions_.emplace(key, entries_.size());
    entries_.push_back(entry);
    return entries_.back();
  }
  const std::vector<TElt>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }
  void Clear() {
    positions_.clear();
    entries_.clear();
    ForgetCache();
  }

 private:
  static constexpr size_t kCacheSize = 64;
  struct TCached {
    TKey key;
    size_t position;
  };
  void ForgetCache() { cache_.fill({nullptr, 0}); }

  std::unordered_map<TKey, size_t> positions_;
  std::vector<TElt> entries_;
  mutable std::array<TCached, kCacheSize> cache_;
};

class TQVLBinDicoForSave_Class : public TQVLBinTable<const TXanClass*, TQVLBinDicoElt_Class> {
 public:
  using TQVLBinTable::TQVLBinTable;
};
class TQVLBinDicoForSave_Property : public TQVLBinTable<const TPropInfo*, TQVLBinDicoElt_Property> {
 public:
  using TQVLBinTable::TQVLBinTable;
};
class TQVLBinDicoForSave_PropertyXanor
    : public TQVLBinTable<const TXanPropInfo*, TQVLBinDicoElt_PropertyXanor> {
 public:
  using TQVLBinTable::TQVLBinTable;
};

// The network numbering. The singleton is made by the first class
// registration once the binary format is started; a fresh instance (not the
// singleton) serves as a private numbering.
class TQVLBinHelper : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLBinHelper, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLBinHelper)

 public:
  static constexpr size_t kClassTableSize = 1501;
  static constexpr size_t kPropertyTableSize = 3001;
  static constexpr size_t kXanorTableSize = 301;

  TQVLBinHelper();

  // Gives the class the next class number unless it has one, then each of
  // its published properties (method kind excepted) and each Xanor property
  // of its descriptor that has no number the next property number.
  void NumberClass(const TXanClass& cls);
  // The property's number, given now when it has none.
  int32_t NumberProperty(const TPropInfo& property, const TXanClass& owner);
  int32_t NumberXanorProperty(const TXanPropInfo& property, const TXanClass& owner);

  // -1 when not numbered.
  int32_t ClassNumber(const TXanClass& cls) const;
  int32_t PropertyNumber(const TPropInfo& property) const;
  int32_t XanorNumber(const TXanPropInfo& property) const;
  // Null when the number was never given.
  const TXanClass* ClassAt(int32_t number) const;
  const TQVLBinPropertyInfo* PropertyAt(int32_t number) const;
  int32_t ClassCount() const { return static_cast<int32_t>(class_list_.size()); }
  int32_t PropertyCount() const { return static_cast<int32_t>(property_list_.size()); }

  const TQVLBinDicoForSave_Class& ClassTable() const { return classes_; }
  const TQVLBinDicoForSave_Property& PropertyTable() const { return properties_; }
  const TQVLBinDicoForSave_PropertyXanor& XanorTable() const { return xanor_properties_; }

  void DestroyContent() override;

 private:
  TQVLBinDicoForSave_Class classes_{kClassTableSize};
  TQVLBinDicoForSave_Property properties_{kPropertyTableSize};
  TQVLBinDicoForSave_PropertyXanor xanor_properties_{kXanorTableSize};
  std::vector<const TXanClass*> class_list_;
  std::vector<TQVLBinPropertyInfo*> property_list_;  // owned
};

// The class registry's keys (the registered names upper-cased, as the
// registry's dictionary stores them), in its walk order.
std::vector<std::string> RegisteredClassKeys();
// The network codec's signature of the current class registry.
std::string RegistryFingerprint();

}  // namespace xan
