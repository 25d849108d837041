// The base of nearly every framework class: a flag word shared by the whole
// hierarchy, a non-counted object interface, allocation from the heap or
// the scoped stack allocator, and giving objects up to a deferred-free
// collector instead of destroying them on the spot.
//
// Ownership rule: framework objects are never `delete`d by their users.
// `FreeObject(obj)` gives one up (empties it now, reclaims it later, or at
// once when FreeImmediately is on or it lives in a stack scope);
// `obj->Free()` destroys it at once. Either way DestroyContent runs exactly
// once per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/published_property.h"
#include "core/xan_class.h"

namespace xan {

class TXanStringBuffer;

// A COM-style interface identifier.
struct TGUID {
  uint32_t d1 = 0;
  uint16_t d2 = 0;
  uint16_t d3 = 0;
  uint8_t d4[8] = {};
  bool operator==(const TGUID&) const = default;
  // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" at compile time.
  static constexpr TGUID Parse(const char* text) {
    auto hex = [](char c) -> uint32_t {
      return c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
             : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                                    : static_cast<uint32_t>(c - 'A' + 10);
    };
    auto read = [&](int start, int digits) {
      uint32_t v = 0;
      for (int i = 0; i < digits; ++i) v = (v << 4) | hex(text[start + i]);
      return v;
    };
    TGUID g;
    g.d1 = read(0, 8);
    g.d2 = static_cast<uint16_t>(read(9, 4));
    g.d3 = static_cast<uint16_t>(read(14, 4));
    g.d4[0] = static_cast<uint8_t>(read(19, 2));
    g.d4[1] = static_cast<uint8_t>(read(21, 2));
    for (int i = 0; i < 6; ++i) g.d4[2 + i] = static_cast<uint8_t>(read(24 + 2 * i, 2));
    return g;
  }
};

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The non-counted object interface of framework objects and memory streams.
class IIXanUnknown {
 public:
  virtual int32_t QueryInterface(const TGUID& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;   // -1: no counting
  virtual int32_t Release() = 0;  // -1
  virtual void* GetObject() = 0;
  virtual void DestroyContent() = 0;
  virtual bool IsValid() = 0;
  virtual const char* ClassName() const = 0;
  virtual void FreeObject() = 0;
  virtual int32_t ReservedQuery() = 0;
  virtual void Free() = 0;  // destroys at once

 protected:
  ~IIXanUnknown() = default;
};
inline constexpr TGUID kIID_IIXanUnknown = TGUID::Parse("4D1B6A2C-7E0F-4C4B-9B8E-2F1A0C9E7D31");

// Flag word bits.
enum : uint32_t {
  kFlagNamed = 0x1,             // registered under a name in the object database
  kFlagAllocatedOnPile = 0x80,  // memory from the scoped stack allocator
  kFlagStreamAsExpanded = 0x200,
  kFlagHeld = 0x400,  // held by a loaded-objects list: the conditional free skips it
};

// Declares a framework class inside its body: `XAN_CLASS(TFileInfo, TSuperFileInfo)`.
// The matching XAN_IMPLEMENT_CLASS(TFileInfo) goes in the .cc file.
#define XAN_CLASS(Class, Parent)                                               \
 public:                                                                       \
  using inherited = Parent;                                                    \
  static const ::xan::TXanClass& StaticClass();                                \
  const ::xan::TXanClass& ClassType() const override { return StaticClass(); } \
                                                                               \
 private:

// Declares the class's own published properties; the body returns them.
#define XAN_PUBLISHED(Class)         \
 public:                             \
  using xan_published_owner = Class; \
  static std::vector<::xan::TPropInfo> PublishedProps()

class TSuperXanObject : public IIXanUnknown {
 public:
  TSuperXanObject();
  virtual ~TSuperXanObject();
  TSuperXanObject(const TSuperXanObject&) = delete;
  TSuperXanObject& operator=(const TSuperXanObject&) = delete;

  static const TXanClass& StaticClass();
  virtual const TXanClass& ClassType() const { return StaticClass(); }
  const char* ClassName() const override { return ClassType().ClassName(); }
  bool InheritsFrom(const TXanClass& cls) const { return ClassType().InheritsFrom(cls); }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  bool HasFlag(uint32_t bit) const { return (flags_ & bit) != 0; }
  void SetFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

  // IIXanUnknown.
  int32_t QueryInterface(const TGUID& iid, void** out) override;
  int32_t AddRef() override { return -1; }
  int32_t Release() override { return -1; }
  void* GetObject() override { return this; }
  // Releases what the object owns. Overrides give their children up and
  // call the inherited one last. Runs once per object.
  void DestroyContent() override;
  bool IsValid() override { return true; }
  // Gives the object up.
  void FreeObject() override;
  int32_t ReservedQuery() override { return 0; }
  void Free() override;

  // Memory accounting (diagnostics). Registering hands the object and its
  // GetMemorySize to the installed counter while memory counting is on;
  // both answer true.
  virtual size_t GetMemorySize() const { return ClassType().InstanceSize(); }
  virtual size_t GetFullMemorySize() const { return ClassType().InstanceSize(); }
  virtual bool RegisterMemory();
  virtual bool UnregisterMemory();
  // Containers describe their content property to the reflection here.
  virtual void RegisterTypeInfo() {}
  // Creates an instance of the class inside a stack-allocation scope.
  TSuperXanObject* CreateOnStack() const;
  // Creates an instance of `cls` with the nested-construction count raised
  // for the constructor's duration: objects that the constructor makes can
  // tell that they belong to an object under construction.
  static TSuperXanObject* CreateNested(const TXanClass& cls);
  // A new instance of `cls` (own class when null) with the published
  // properties copied in.
  virtual TSuperXanObject* Clone(const TXanClass* cls = nullptr) const;

  // Called for every object a load created, all first hooks then all second ones.
  virtual void AfterLoad() {}
  virtual void AfterLoadAll() {}
  // True when the object keeps its own copy of that property's object
  // value, so a property copier must not release the previous value.
  virtual bool KeepsOwnPropertyValue(const TPropInfo& /*property*/) const { return false; }
  // Expanded collections answer true: they stand for a named object in full.
  virtual bool IsExpandedCollection() const { return false; }

  bool StreamAsExpanded_IFN() const { return HasFlag(kFlagStreamAsExpanded); }
  void SetStreamAsExpanded_IFN(bool on) { SetFlag(kFlagStreamAsExpanded, on); }

  XAN_PUBLISHED(TSuperXanObject) {
    return {XanProp<&TSuperXanObject::StreamAsExpanded_IFN, &TSuperXanObject::SetStreamAsExpanded_IFN>(
        "StreamAsExpanded_IFN")};
  }

  // Allocation: the stack allocator while a scope is active, else the heap.
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size);

 protected:
  uint32_t flags_ = 0;

 private:
  friend void RunDestroyContentOnce(TSuperXanObject* object);
  bool content_destroyed_ = false;
};

// A framework object that also exposes one interface extending
// IIXanUnknown (Interface::kIID). Both bases carry IIXanUnknown, so the
// interface side forwards to the object's own answers.
template <class Interface>
class TXanObjectWithInterface : public TSuperXanObject, public Interface {
 public:
  int32_t QueryInterface(const TGUID& iid, void** out) override {
    if (iid == Interface::kIID) {
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    return TSuperXanObject::QueryInterface(iid, out);
  }
  int32_t AddRef() override { return -1; }
  int32_t Release() override { return -1; }
  void* GetObject() override { return static_cast<TSuperXanObject*>(this); }
  void DestroyContent() override { TSuperXanObject::DestroyContent(); }
  bool IsValid() override { return true; }
  const char* ClassName() const override { return TSuperXanObject::ClassName(); }
  void FreeObject() override { TSuperXanObject::FreeObject(); }
  int32_t ReservedQuery() override { return 0; }
  void Free() override { TSuperXanObject::Free(); }
};

// An object left out of memory counting: registering answers true and
// counts nothing.
class TSuperXanObjectNoMemCount : public TSuperXanObject {
  XAN_CLASS(TSuperXanObjectNoMemCount, TSuperXanObject)

 public:
  bool RegisterMemory() override { return true; }
  bool UnregisterMemory() override { return true; }
};

// An object that can be flagged: recorded in the process-wide set of
// flagged objects, keyed by identity. The text language marks there what
// must survive the release of a parse's deallocation list ("kept"); the
// set is emptied by that release. An object leaves the set when it is
// destroyed, so a later object at the same address is never taken for it.
class TSuperXanObjectFlaged : public TSuperXanObject {
  XAN_CLASS(TSuperXanObjectFlaged, TSuperXanObject)

 public:
  // The process-wide switch (FlagFeatureOn()).
  virtual bool IsFlagFeatureOn() const;
  // Records the object in the flagged set unless it is there already.
  virtual void MarkFlagged();
  bool IsFlagged() const;
  void DestroyContent() override;
};

// The set of flagged objects, created on first use (327 buckets requested).
class TFlaggedObjects {
 public:
  static constexpr size_t kRequestedSize = 327;
  static TFlaggedObjects& Instance();

  // Answers false when the object was there already.
  bool Add(const TSuperXanObjectFlaged* object);
  bool Contains(const TSuperXanObjectFlaged* object) const;
  void Remove(const TSuperXanObjectFlaged* object);
  size_t Count() const;
  void Clear();

 private:
  TFlaggedObjects();
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// Null-safe helpers.
void FreeObject(TSuperXanObject* object);
void FreeObject(IIXanUnknown* object);
// Gives the object up only when it is not held (flag 0x400 clear).
void FreeObjectUnlessHeld(TSuperXanObject* object);
// Runs DestroyContent unless it already ran for this object.
void RunDestroyContentOnce(TSuperXanObject* object);

// Gives the object up when it goes out of scope.
struct TFreeObjectDeleter {
  void operator()(TSuperXanObject* object) const { FreeObject(object); }
};
template <class T>
using TObjectPtr = std::unique_ptr<T, TFreeObjectDeleter>;

// Process-wide switches and counters.
struct TObjectSwitches {
  bool free_immediately = false;  // FreeImmediately
  bool handing_over = false;      // set while an object goes to a shared collector
  int sweep_lock = 0;             // raised while the free collector sweeps
  bool sweeping = false;          // set while a shared collector disposes its pending items
  int64_t live_objects = 0;
  int nested_constructions = 0;  // raised by CreateNested
  bool flag_feature = true;      // answered by IsFlagFeatureOn
  bool memory_counting = false;  // RegisterMemory reaches the counter
  bool constructing_for_load = false;
  bool cloning = false;
};
TObjectSwitches& ObjectSwitches();

// Objects given up while a collector sweeps; handed to the free collector later.
std::vector<TSuperXanObject*>& ObjectsFreedDuringSweep();

// Hooks the object database installs.
struct TObjectHooks {
  void (*object_destroyed)(TSuperXanObject* object) = nullptr;
  std::string (*name_of)(const TSuperXanObject* object) = nullptr;
  // The same name written into a string buffer (no allocation per call).
  void (*name_of_into_buffer)(const TSuperXanObject* object, TXanStringBuffer& buffer) = nullptr;
  // Copies the published properties of `source` into `target`.
  void (*copy_properties)(const TSuperXanObject& source, TSuperXanObject& target) = nullptr;
};
TObjectHooks& ObjectHooks();

// The memory counter of diagnostics; either routine may be null.
struct TMemoryCounterHooks {
  void (*register_object)(const TSuperXanObject* object, size_t size) = nullptr;
  void (*unregister_object)(const TSuperXanObject* object) = nullptr;
};
TMemoryCounterHooks& MemoryCounterHooks();

// The object's name in the object database, or empty.
std::string NameOf(const TSuperXanObject* object);

// Sets a switch for the lifetime of the scope.
class TFlagScope {
 public:
  TFlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~TFlagScope() { flag_ = saved_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

namespace detail {

template <class C>
TXanClass::Constructor ConstructorOf() {
  if constexpr (std::is_abstract_v<C> || !std::is_default_constructible_v<C>) {
    return nullptr;
  } else {
    return []() -> TSuperXanObject* { return new C(); };
  }
}

template <class C>
TXanClass::PropertyListBuilder PropertiesOf() {
  if constexpr (requires { typename C::xan_published_owner; }) {
    if constexpr (std::is_same_v<typename C::xan_published_owner, C>) return &C::PublishedProps;
  }
  return nullptr;
}

template <class C>
TXanClass::DeclareHook XanorDeclarationOf() {
  if constexpr (requires { typename C::xan_xanor_owner; }) {
    if constexpr (std::is_same_v<typename C::xan_xanor_owner, C>) {
      return &C::DeclareXanorProperties;
    }
  }
  return nullptr;
}

}  // namespace detail

#define XAN_IMPLEMENT_CLASS(Class)                                                               \
  const ::xan::TXanClass& Class::StaticClass() {                                                 \
    static const ::xan::TXanClass kClass(                                                        \
        #Class, &inherited::StaticClass(), ::xan::detail::ConstructorOf<Class>(), sizeof(Class), \
        ::xan::detail::PropertiesOf<Class>(), ::xan::detail::XanorDeclarationOf<Class>());       \
    return kClass;                                                                               \
  }

}  // namespace xan
