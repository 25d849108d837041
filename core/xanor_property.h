// Xanor properties: values a class declares by hand, beside its published
// properties, because the published description cannot express them
// (vectors, matrices, colours, byte packets, class references, lists held
// outside published properties). A class lists them once, one line each:
//
//   XAN_XANOR(TXAND3DColor) {
//     XanorDescriptor<TXAND3DColor>()
//         .Field<TXanorKind::kColor32, &TXAND3DColor::value_>("Value");
//   }
//   XAN_XANOR(TNewStringList) {
//     XanorDescriptor<TNewStringList>()
//         .Accessors<TXanorKind::kStringList, &TNewStringList::ContentList,
//                    &TNewStringList::SetContentList>("ContentList");
//   }
//
// The descriptor registry maps a class to its descriptor; a class without
// one of its own uses its nearest ancestor's, never a merge of several.
//
// Values exchanged, by kind (the byte layouts the binary format stores):
//   1 vector            TXanorVector, 12 bytes (three singles)
//   2 object list       TNewList*              accessors only
//   3 4x4 matrix        TXanorMatrix, 64 bytes (sixteen singles, row by row)
//   4 byte packet       TXanorBytePacket       accessors only; tag unused
//   5 class reference   const TXanClass*
//   6 tagged packet     TXanorBytePacket       accessors only
//   7 three integers    TXanorTripleInteger, 12 bytes
//   8 string list       TNewStringList*        accessors only
//   9 colour RGB        TXanorColor, 16 bytes; a field reads with the fourth
//                       single forced to 0 and writes only the first 12 bytes
//  10 colour RGBA       TXanorColor, 16 bytes
//  11 24-bit colour     uint32_t; a field reads and writes only its low three
//                       bytes (the top byte of the field is left alone)
//  12 32-bit colour     uint32_t
//
// List kinds (2, 8): the getter answers the object's own list (not the
// caller's); the setter copies the items of the list it is handed, which
// stays the caller's. Packet kinds (4, 6): the getter's packet is a value
// that belongs to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/xan_object.h"

namespace xan {

class TNewList;
class TNewStringList;

enum class TXanorKind : uint8_t {
  kVector = 1,
  kObjectList = 2,
  kMatrix = 3,
  kBytePacket = 4,
  kClassRef = 5,
  kTaggedPacket = 6,
  kTripleInteger = 7,
  kStringList = 8,
  kRGB = 9,
  kRGBA = 10,
  kColor24 = 11,
  kColor32 = 12,
};
constexpr int kXanorKindCount = 12;

struct TXanorVector {
  float x = 0, y = 0, z = 0;
  bool operator==(const TXanorVector&) const = default;
};
struct TXanorMatrix {
  std::array<float, 16> cells{};
  bool operator==(const TXanorMatrix&) const = default;
};
struct TXanorTripleInteger {
  int32_t a = 0, b = 0, c = 0;
  bool operator==(const TXanorTripleInteger&) const = default;
};
struct TXanorColor {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const TXanorColor&) const = default;
};
struct TXanorBytePacket {
  uint32_t tag = 0;  // kind 6 only
  std::vector<uint8_t> bytes;
  bool operator==(const TXanorBytePacket&) const = default;
};
static_assert(sizeof(TXanorVector) == 12 && sizeof(TXanorMatrix) == 64);
static_assert(sizeof(TXanorTripleInteger) == 12 && sizeof(TXanorColor) == 16);

namespace detail {

// The C++ type a kind exchanges through the untyped accessors (list kinds
// travel as the framework object they are).
template <TXanorKind K>
struct XanorValue;
template <>
struct XanorValue<TXanorKind::kVector> {
  using Type = TXanorVector;
};
template <>
struct XanorValue<TXanorKind::kObjectList> {
  using Type = TSuperXanObject*;
};
template <>
struct XanorValue<TXanorKind::kMatrix> {
  using Type = TXanorMatrix;
};
template <>
struct XanorValue<TXanorKind::kBytePacket> {
  using Type = TXanorBytePacket;
};
template <>
struct XanorValue<TXanorKind::kClassRef> {
  using Type = const TXanClass*;
};
template <>
struct XanorValue<TXanorKind::kTaggedPacket> {
  using Type = TXanorBytePacket;
};
template <>
struct XanorValue<TXanorKind::kTripleInteger> {
  using Type = TXanorTripleInteger;
};
template <>
struct XanorValue<TXanorKind::kStringList> {
  using Type = TSuperXanObject*;
};
template <>
struct XanorValue<TXanorKind::kRGB> {
  using Type = TXanorColor;
};
template <>
struct XanorValue<TXanorKind::kRGBA> {
  using Type = TXanorColor;
};
template <>
struct XanorValue<TXanorKind::kColor24> {
  using Type = uint32_t;
};
template <>
struct XanorValue<TXanorKind::kColor32> {
  using Type = uint32_t;
};

// Whether the typed accessors may exchange a T with a property of `kind`.
template <class T>
constexpr bool XanorKindTakes(TXanorKind kind) {
  using K = TXanorKind;
  if constexpr (std::is_same_v<T, TXanorVector>)
    return kind == K::kVector;
  else if constexpr (std::is_same_v<T, TXanorMatrix>)
    return kind == K::kMatrix;
  else if constexpr (std::is_same_v<T, TXanorBytePacket>)
    return kind == K::kBytePacket || kind == K::kTaggedPacket;
  else if constexpr (std::is_same_v<T, const TXanClass*>)
    return kind == K::kClassRef;
  else if constexpr (std::is_same_v<T, TXanorTripleInteger>)
    return kind == K::kTripleInteger;
  else if constexpr (std::is_same_v<T, TXanorColor>)
    return kind == K::kRGB || kind == K::kRGBA;
  else if constexpr (std::is_same_v<T, uint32_t>)
    return kind == K::kColor24 || kind == K::kColor32;
  else if constexpr (std::is_same_v<T, TNewList*>)
    return kind == K::kObjectList;
  else if constexpr (std::is_same_v<T, TNewStringList*>)
    return kind == K::kStringList;
  else if constexpr (std::is_same_v<T, TSuperXanObject*>)
    return kind == K::kObjectList || kind == K::kStringList;
  else
    static_assert(sizeof(T) == 0, "no Xanor kind exchanges this type");
}

template <class T>
using XanorErased =
    std::conditional_t<std::is_pointer_v<T> && !std::is_same_v<T, const TXanClass*>, TSuperXanObject*, T>;

}  // namespace detail

// One hand-declared property. Created by a declaration, owned by its
// descriptor, alive until the end of the process.
class TXanPropInfo : public TSuperXanObject {
  XAN_CLASS(TXanPropInfo, TSuperXanObject)

 public:
  // `value` points at the kind's exchanged type (see the table above).
  using TRead = void (*)(const TSuperXanObject& object, void* value);
  using TWrite = void (*)(TSuperXanObject& object, const void* value);
  using TClassOf = const TXanClass& (*)();

  TXanPropInfo() = default;
  TXanPropInfo(TXanorKind kind, std::string name, TClassOf owner_class)
      : kind_(kind), name_(std::move(name)), owner_class_(owner_class) {}

  TXanorKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // Index in the descriptor's name list.
  int position() const { return position_; }
  uint32_t reserved() const { return reserved_; }
  bool HasGetter() const { return getter_ != nullptr; }
  bool HasSetter() const { return setter_ != nullptr; }
  // The class (or ancestor) the accessors or the field belong to; only its
  // instances can be read or written.
  const TXanClass& OwnerClass() const { return owner_class_(); }

  // Typed access: T is the kind's type (TNewList* for kind 2 and
  // TNewStringList* for kind 8). ECallerError for a type that does not fit
  // the kind or an object that is not of the owner class.
  template <class T>
  T Get(const TSuperXanObject& object) const {
    CheckType(detail::XanorKindTakes<T>(kind_));
    detail::XanorErased<T> value{};
    GetRaw(object, &value);
    if constexpr (std::is_same_v<detail::XanorErased<T>, T>) {
      return value;
    } else {
      return static_cast<T>(value);
    }
  }
  template <class T>
  void Set(TSuperXanObject& object, const T& value) const {
    CheckType(detail::XanorKindTakes<T>(kind_));
    const detail::XanorErased<T> erased = value;
    SetRaw(object, &erased);
  }

  // Through the getter or setter when there is one, else the field.
  void GetRaw(const TSuperXanObject& object, void* value) const;
  void SetRaw(TSuperXanObject& object, const void* value) const;

  // Declaration side: accessors (getter, setter) or a field (read, write).
  void SetAccessors(TRead getter, TWrite setter) {
    getter_ = getter;
    setter_ = setter;
  }
  void SetField(TRead read, TWrite write) {
    field_read_ = read;
    field_write_ = write;
  }
  void set_position(int position) { position_ = position; }

 private:
  void CheckType(bool fits) const;
  void CheckObject(const TSuperXanObject& object) const;

  TRead getter_ = nullptr;
  TWrite setter_ = nullptr;
  uint32_t reserved_ = 0;
  TXanorKind kind_ = TXanorKind::kVector;
  int32_t position_ = -1;
  std::string name_;
  // Stands for the field offset: the member's read and write.
  TRead field_read_ = nullptr;
  TWrite field_write_ = nullptr;
  TClassOf owner_class_ = nullptr;
};

// The Xanor properties of one class.
class TXanTypeInfo : public TSuperXanObject {
  XAN_CLASS(TXanTypeInfo, TSuperXanObject)

 public:
  explicit TXanTypeInfo(int32_t value = 0);

  int32_t value() const { return value_; }
  // Name -> TXanPropInfo in declaration order.
  const TNewStringList& Names() const { return *names_; }
  int Count() const;
  TXanPropInfo* Property(int position) const;
  // By name, caseless; null when absent.
  TXanPropInfo* Find(std::string_view name) const;
  // Appends and takes `info`; its position becomes its index. A name
  // already present: ECallerError (and `info` is given up).
  int Add(TXanPropInfo* info);

  // Native object properties that point back at the enclosing object.
  std::span<const TPropInfo* const> OwnerReferences() const { return owner_references_; }
  void AddOwnerReference(const TPropInfo* property) { owner_references_.push_back(property); }
  bool IsOwnerReference(const TPropInfo* property) const;

  // Objects of the class use the positional body of the binary format.
  bool FixedLayout() const { return fixed_layout_; }
  void SetFixedLayout(bool on) { fixed_layout_ = on; }

  // Gives its properties up with it.
  void DestroyContent() override;

 private:
  int32_t value_;
  TNewStringList* names_;
  std::vector<const TPropInfo*> owner_references_;
  bool fixed_layout_ = false;
};

// ---- Descriptor registry -------------------------------------------------------

// Stores `descriptor` under `cls` and takes it. A class declares once: a
// second descriptor raises ECallerError (and is given up).
void DeclareDescriptor(const TXanClass& cls, TXanTypeInfo* descriptor);
// The class's own descriptor, or null (no ancestors, no declaration run).
TXanTypeInfo* OwnDescriptorOf(const TXanClass& cls);
// Runs the class's own declaration unless it already ran.
void EnsureXanorDeclared(const TXanClass& cls);
// The descriptor of the class or of its nearest ancestor that has one, or
// null. Declarations of the classes on the way run first when they have
// not yet, so the answer does not depend on which classes were registered.
TXanTypeInfo* DescriptorOf(const TXanClass& cls);
// The Xanor property of that name of the object's class, or null.
TXanPropInfo* XanorPropertyByName(const TSuperXanObject& object, std::string_view name);
inline bool IsOwnerReference(const TXanTypeInfo* descriptor, const TPropInfo* property) {
  return descriptor != nullptr && descriptor->IsOwnerReference(property);
}
inline bool IsFixedLayout(const TXanTypeInfo* descriptor) {
  return descriptor != nullptr && descriptor->FixedLayout();
}

// ---- Declarations ----------------------------------------------------------------

// Inside a class body: `XAN_XANOR(C) { XanorDescriptor<C>().Field<...>("..."); }`
#define XAN_XANOR(Class)         \
 public:                         \
  using xan_xanor_owner = Class; \
  static void DeclareXanorProperties()

namespace detail {

template <TXanorKind K>
constexpr size_t kXanorFieldSize = K == TXanorKind::kMatrix                                 ? 64
                                   : K == TXanorKind::kRGB || K == TXanorKind::kRGBA        ? 16
                                   : K == TXanorKind::kColor24 || K == TXanorKind::kColor32 ? 4
                                                                                            : 12;

template <TXanorKind K, auto Member>
void ReadXanorField(const TSuperXanObject& object, void* out) {
  using Owner = typename MemberPointerTraits<decltype(Member)>::Class;
  const auto& field = static_cast<const Owner&>(object).*Member;
  if constexpr (K == TXanorKind::kClassRef) {
    *static_cast<const TXanClass**>(out) = field;
  } else if constexpr (K == TXanorKind::kColor24) {
    uint32_t bits;
    std::memcpy(&bits, &field, 4);
    *static_cast<uint32_t*>(out) = bits & 0xFFFFFFu;
  } else {
    std::memcpy(out, &field, kXanorFieldSize<K>);
    if constexpr (K == TXanorKind::kRGB) static_cast<TXanorColor*>(out)->a = 0;
  }
}

template <TXanorKind K, auto Member>
void WriteXanorField(TSuperXanObject& object, const void* in) {
  using Owner = typename MemberPointerTraits<decltype(Member)>::Class;
  auto& field = static_cast<Owner&>(object).*Member;
  if constexpr (K == TXanorKind::kClassRef) {
    field = *static_cast<const TXanClass* const*>(in);
  } else if constexpr (K == TXanorKind::kColor24) {
    uint32_t bits;
    std::memcpy(&bits, &field, 4);
    bits = (bits & 0xFF000000u) | (*static_cast<const uint32_t*>(in) & 0xFFFFFFu);
    std::memcpy(static_cast<void*>(&field), &bits, 4);
  } else if constexpr (K == TXanorKind::kRGB) {
    std::memcpy(static_cast<void*>(&field), in, 12);
  } else {
    std::memcpy(static_cast<void*>(&field), in, kXanorFieldSize<K>);
  }
}

template <TXanorKind K>
constexpr bool kXanorNeedsAccessors = K == TXanorKind::kObjectList || K == TXanorKind::kStringList ||
                                      K == TXanorKind::kBytePacket || K == TXanorKind::kTaggedPacket;

template <TXanorKind K, auto Getter>
void ReadXanorAccessor(const TSuperXanObject& object, void* out) {
  using Owner = typename GetterTraits<decltype(Getter)>::Class;
  using Erased = typename XanorValue<K>::Type;
  if constexpr (std::is_same_v<Erased, TSuperXanObject*>) {
    const TSuperXanObject* list = (static_cast<const Owner&>(object).*Getter)();
    *static_cast<Erased*>(out) = const_cast<TSuperXanObject*>(list);
  } else {
    *static_cast<Erased*>(out) = (static_cast<const Owner&>(object).*Getter)();
  }
}

template <TXanorKind K, auto Setter>
void WriteXanorAccessor(TSuperXanObject& object, const void* in) {
  using Owner = typename SetterTraits<decltype(Setter)>::Class;
  using Erased = typename XanorValue<K>::Type;
  using Argument = typename SetterTraits<decltype(Setter)>::Value;
  const Erased& value = *static_cast<const Erased*>(in);
  if constexpr (std::is_same_v<Erased, TSuperXanObject*>) {
    // The list's class was checked against the kind before this call.
    (static_cast<Owner&>(object).*Setter)(static_cast<Argument>(value));
  } else {
    (static_cast<Owner&>(object).*Setter)(value);
  }
}

// Adds the published property of that name of `cls` to the descriptor's
// owner references; ECallerError when the class has none of that name.
void AddOwnerReferenceByName(TXanTypeInfo& descriptor, const TXanClass& cls, std::string_view published_name);

}  // namespace detail

// Builds the descriptor of C inside C::DeclareXanorProperties; the
// descriptor is declared as soon as the builder is made.
template <class C>
class TXanorDeclaration {
 public:
  TXanorDeclaration() : descriptor_(new TXanTypeInfo(0)) { DeclareDescriptor(C::StaticClass(), descriptor_); }

  // A property stored in a member of C (or of an ancestor of C).
  template <TXanorKind K, auto Member>
  TXanorDeclaration& Field(const char* name) {
    static_assert(std::is_member_object_pointer_v<decltype(Member)>, "Field needs a data member");
    static_assert(!detail::kXanorNeedsAccessors<K>, "this kind needs a getter and a setter");
    using FieldType = typename detail::MemberPointerTraits<decltype(Member)>::Value;
    if constexpr (K == TXanorKind::kClassRef) {
      static_assert(std::is_same_v<FieldType, const TXanClass*>,
                    "a class reference field is a const TXanClass*");
    } else {
      static_assert(
          std::is_trivially_copyable_v<FieldType> && sizeof(FieldType) == detail::kXanorFieldSize<K>,
          "the field does not have the kind's byte layout");
    }
    auto* info = NewInfo<K, typename detail::MemberPointerTraits<decltype(Member)>::Class>(name);
    info->SetField(&detail::ReadXanorField<K, Member>, &detail::WriteXanorField<K, Member>);
    descriptor_->Add(info);
    return *this;
  }

  // A property read by a const getter and written by a setter of C.
  template <TXanorKind K, auto Getter, auto Setter>
  TXanorDeclaration& Accessors(const char* name) {
    using Erased = typename detail::XanorValue<K>::Type;
    using Got = typename detail::GetterTraits<decltype(Getter)>::Value;
    using Taken = typename detail::SetterTraits<decltype(Setter)>::Value;
    if constexpr (std::is_same_v<Erased, TSuperXanObject*>) {
      static_assert(std::is_pointer_v<Got> && std::is_pointer_v<Taken>, "list kinds exchange list pointers");
    } else {
      static_assert(std::is_same_v<Got, Erased> && std::is_same_v<Taken, Erased>,
                    "the accessors do not exchange the kind's type");
    }
    using Owner = typename detail::GetterTraits<decltype(Getter)>::Class;
    auto* info = NewInfo<K, Owner>(name);
    info->SetAccessors(&detail::ReadXanorAccessor<K, Getter>, &detail::WriteXanorAccessor<K, Setter>);
    descriptor_->Add(info);
    return *this;
  }

  // A native object property of C that points back at the enclosing object.
  TXanorDeclaration& OwnerReference(std::string_view published_name) {
    detail::AddOwnerReferenceByName(*descriptor_, C::StaticClass(), published_name);
    return *this;
  }

  TXanorDeclaration& FixedLayout() {
    descriptor_->SetFixedLayout(true);
    return *this;
  }

  TXanTypeInfo& descriptor() const { return *descriptor_; }

 private:
  template <TXanorKind K, class Owner>
  static TXanPropInfo* NewInfo(const char* name) {
    static_assert(std::is_base_of_v<Owner, C> || std::is_same_v<Owner, C>,
                  "the member belongs to another class");
    return new TXanPropInfo(K, name, &Owner::StaticClass);
  }

  TXanTypeInfo* descriptor_;
};

template <class C>
TXanorDeclaration<C> XanorDescriptor() {
  return TXanorDeclaration<C>();
}

}  // namespace xan
