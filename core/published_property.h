// Published properties: the run-time description of a class's properties
// that persistence, cloning and the text language work through. Each class
// declares its own once, beside the class, one line a property:
//
//   XAN_PUBLISHED(TFileInfo) {
//     return {XanProp<&TFileInfo::position_>("Position"),
//             XanProp<&TFileInfo::GetCompress, &TFileInfo::SetCompress>("Compress"),
//             XanProp<&TFileInfo::size_>("Size").Default(0).Stored<&TFileInfo::HasSize>()};
//   }
//
// The kind follows from the C++ type: 8-32-bit integers are integers
// (32-bit unsigned values read back as signed, as ordinal access does),
// bool is the boolean enumeration, enums are enumerations (declare their
// type info with XAN_ENUM_TYPE), TXanSet<E> is a set, 64-bit integers are
// Int64, float/double/long double are single/double/extended floats,
// std::string is a long string, pointers to framework objects are objects.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace xan {

class TSuperXanObject;
class TXanClass;

enum class TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray
};
enum class TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// A published property declared without a default.
constexpr int32_t kNoDefault = INT32_MIN;

// Identity and value names of an enumeration (or of a set's element type).
struct TOrdinalTypeInfo {
  const char* name;
  std::span<const char* const> value_names;
};
// The boolean type, recognised among enumerations by its identity.
extern const TOrdinalTypeInfo kBooleanTypeInfo;

// A set of enumeration values, stored as 32 bits.
template <class E>
struct TXanSet {
  uint32_t bits = 0;
  bool Has(E value) const { return (bits >> static_cast<unsigned>(value)) & 1U; }
  void Include(E value) { bits |= 1U << static_cast<unsigned>(value); }
  void Exclude(E value) { bits &= ~(1U << static_cast<unsigned>(value)); }
  bool operator==(const TXanSet&) const = default;
};

// An OLE Automation VARIANT record: 2-byte type, 6 reserved bytes, 8-byte value.
struct TVariantRecord {
  std::array<uint8_t, 16> bytes{};
  uint16_t Type() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  // Empty, or an interface or dispatch pointer that is nil.
  bool IsEmptyOrNil() const;
  bool operator==(const TVariantRecord&) const = default;
};

class TPropInfo {
 public:
  TPropInfo() = default;
  TPropInfo(const char* name, TTypeKind kind) : name(name), kind(kind) {}

  const char* name = "";
  TTypeKind kind = TTypeKind::tkUnknown;
  TFloatType float_type = TFloatType::ftDouble;
  const TOrdinalTypeInfo* ordinal_type = nullptr;  // enumerations and sets
  const TXanClass& (*object_class)() = nullptr;    // object kind: the declared class
  int32_t default_value = kNoDefault;

  int64_t (*get_ordinal)(const TSuperXanObject&) = nullptr;  // ordinal kinds and Int64
  void (*set_ordinal)(TSuperXanObject&, int64_t) = nullptr;
  long double (*get_float)(const TSuperXanObject&) = nullptr;
  void (*set_float)(TSuperXanObject&, long double) = nullptr;
  std::string (*get_string)(const TSuperXanObject&) = nullptr;
  void (*set_string)(TSuperXanObject&, const std::string&) = nullptr;
  TSuperXanObject* (*get_object)(const TSuperXanObject&) = nullptr;
  void (*set_object)(TSuperXanObject&, TSuperXanObject*) = nullptr;
  TVariantRecord (*get_variant)(const TSuperXanObject&) = nullptr;
  void (*set_variant)(TSuperXanObject&, const TVariantRecord&) = nullptr;
  bool (*stored)(const TSuperXanObject&) = nullptr;

  bool IsBoolean() const { return kind == TTypeKind::tkEnumeration && ordinal_type == &kBooleanTypeInfo; }
  bool IsOrdinal() const;
  bool IsStringKind() const {
    return kind == TTypeKind::tkString || kind == TTypeKind::tkLString || kind == TTypeKind::tkWString;
  }
  bool IsStored(const TSuperXanObject& object) const { return stored == nullptr || stored(object); }
  // The default as persistence uses it: no default counts as 0.
  int32_t EffectiveDefault() const { return default_value == kNoDefault ? 0 : default_value; }

  // Checked access: ECallerError when the property has no such accessor.
  int64_t GetOrd(const TSuperXanObject& object) const;
  void SetOrd(TSuperXanObject& object, int64_t value) const;
  long double GetFloat(const TSuperXanObject& object) const;
  void SetFloat(TSuperXanObject& object, long double value) const;
  std::string GetStr(const TSuperXanObject& object) const;
  void SetStr(TSuperXanObject& object, const std::string& value) const;
  TSuperXanObject* GetObj(const TSuperXanObject& object) const;
  void SetObj(TSuperXanObject& object, TSuperXanObject* value) const;
  TVariantRecord GetVariant(const TSuperXanObject& object) const;
  void SetVariant(TSuperXanObject& object, const TVariantRecord& value) const;

  // Chainable settings for declarations.
  TPropInfo& Default(int32_t value) {
    default_value = value;
    return *this;
  }
  template <auto Predicate>
  TPropInfo& Stored();
};

namespace detail {

template <class T>
struct MemberPointerTraits;
template <class C, class T>
struct MemberPointerTraits<T C::*> {
  using Class = C;
  using Value = T;
};

template <class F>
struct GetterTraits;
template <class C, class R>
struct GetterTraits<R (C::*)() const> {
  using Class = C;
  using Value = std::remove_cvref_t<R>;
};

template <class F>
struct SetterTraits;
template <class C, class A>
struct SetterTraits<void (C::*)(A)> {
  using Class = C;
  using Value = std::remove_cvref_t<A>;
};

template <class T>
concept FrameworkObjectPointer =
    std::is_pointer_v<T> && std::is_base_of_v<TSuperXanObject, std::remove_pointer_t<T>>;

template <class T>
struct IsXanSet : std::false_type {};
template <class E>
struct IsXanSet<TXanSet<E>> : std::true_type {
  using Element = E;
};

// Sets kind, float type and type identity from the C++ value type.
template <class T>
void DescribeType(TPropInfo& info) {
  if constexpr (std::is_same_v<T, bool>) {
    info.kind = TTypeKind::tkEnumeration;
    info.ordinal_type = &kBooleanTypeInfo;
  } else if constexpr (std::is_same_v<T, char>) {
    info.kind = TTypeKind::tkChar;
  } else if constexpr (std::is_same_v<T, char16_t>) {
    info.kind = TTypeKind::tkWChar;
  } else if constexpr (std::is_enum_v<T>) {
    info.kind = TTypeKind::tkEnumeration;
    info.ordinal_type = &XanEnumType(T{});
  } else if constexpr (IsXanSet<T>::value) {
    info.kind = TTypeKind::tkSet;
    info.ordinal_type = &XanEnumType(typename IsXanSet<T>::Element{});
  } else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
    info.kind = TTypeKind::tkInt64;
  } else if constexpr (std::is_integral_v<T>) {
    info.kind = TTypeKind::tkInteger;
  } else if constexpr (std::is_same_v<T, float>) {
    info.kind = TTypeKind::tkFloat;
    info.float_type = TFloatType::ftSingle;
  } else if constexpr (std::is_same_v<T, double>) {
    info.kind = TTypeKind::tkFloat;
    info.float_type = TFloatType::ftDouble;
  } else if constexpr (std::is_same_v<T, long double>) {
    info.kind = TTypeKind::tkFloat;
    info.float_type = TFloatType::ftExtended;
  } else if constexpr (std::is_same_v<T, std::string>) {
    info.kind = TTypeKind::tkLString;
  } else if constexpr (std::is_same_v<T, TVariantRecord>) {
    info.kind = TTypeKind::tkVariant;
  } else if constexpr (FrameworkObjectPointer<T>) {
    info.kind = TTypeKind::tkClass;
    info.object_class = &std::remove_pointer_t<T>::StaticClass;
  } else {
    static_assert(sizeof(T) == 0, "no published kind for this C++ type");
  }
}

// Ordinal value as the run time reads it: 32-bit values sign-extended
// (a 32-bit unsigned property above 2^31 reads negative), narrower ones as
// they are, enumerations and sets as their bits.
template <class T>
int64_t ToOrdinal(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (IsXanSet<T>::value) {
    return static_cast<int32_t>(value.bits);
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<int32_t>(value);
  } else {
    return static_cast<int64_t>(value);
  }
}

template <class T>
T FromOrdinal(int64_t value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value != 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (IsXanSet<T>::value) {
    return T{static_cast<uint32_t>(value)};
  } else {
    return static_cast<T>(value);
  }
}

template <class T>
constexpr bool kIsOrdinalLike = std::is_integral_v<T> || std::is_enum_v<T> || IsXanSet<T>::value;

// Reads the value of a field or a getter.
template <auto Access>
auto ReadValue(const TSuperXanObject& object) {
  if constexpr (std::is_member_object_pointer_v<decltype(Access)>) {
    using C = typename MemberPointerTraits<decltype(Access)>::Class;
    return static_cast<const C&>(object).*Access;
  } else {
    using C = typename GetterTraits<decltype(Access)>::Class;
    return (static_cast<const C&>(object).*Access)();
  }
}

template <auto Access, class T>
void WriteValue(TSuperXanObject& object, T value) {
  if constexpr (std::is_member_object_pointer_v<decltype(Access)>) {
    using C = typename MemberPointerTraits<decltype(Access)>::Class;
    static_cast<C&>(object).*Access = std::move(value);
  } else {
    using C = typename SetterTraits<decltype(Access)>::Class;
    (static_cast<C&>(object).*Access)(std::move(value));
  }
}

// The value type of a field or a getter (only the matching traits are instantiated).
template <class A, bool kIsField = std::is_member_object_pointer_v<A>>
struct AccessValue {
  using Type = typename GetterTraits<A>::Value;
};
template <class A>
struct AccessValue<A, true> {
  using Type = typename MemberPointerTraits<A>::Value;
};
template <auto Access>
using ValueOf = typename AccessValue<decltype(Access)>::Type;

template <auto Getter, auto Setter>
void FillAccessors(TPropInfo& info) {
  using T = ValueOf<Getter>;
  constexpr bool kWritable = !std::is_same_v<decltype(Setter), std::nullptr_t>;
  if constexpr (kIsOrdinalLike<T>) {
    info.get_ordinal = [](const TSuperXanObject& o) { return ToOrdinal<T>(ReadValue<Getter>(o)); };
    if constexpr (kWritable) {
      info.set_ordinal = [](TSuperXanObject& o, int64_t v) { WriteValue<Setter, T>(o, FromOrdinal<T>(v)); };
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    info.get_float = [](const TSuperXanObject& o) { return static_cast<long double>(ReadValue<Getter>(o)); };
    if constexpr (kWritable) {
      info.set_float = [](TSuperXanObject& o, long double v) { WriteValue<Setter, T>(o, static_cast<T>(v)); };
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    info.get_string = [](const TSuperXanObject& o) { return std::string(ReadValue<Getter>(o)); };
    if constexpr (kWritable) {
      info.set_string = [](TSuperXanObject& o, const std::string& v) { WriteValue<Setter, T>(o, v); };
    }
  } else if constexpr (std::is_same_v<T, TVariantRecord>) {
    info.get_variant = [](const TSuperXanObject& o) { return TVariantRecord(ReadValue<Getter>(o)); };
    if constexpr (kWritable) {
      info.set_variant = [](TSuperXanObject& o, const TVariantRecord& v) { WriteValue<Setter, T>(o, v); };
    }
  } else if constexpr (FrameworkObjectPointer<T>) {
    info.get_object = [](const TSuperXanObject& o) -> TSuperXanObject* { return ReadValue<Getter>(o); };
    if constexpr (kWritable) {
      info.set_object = [](TSuperXanObject& o, TSuperXanObject* v) {
        using Target = std::remove_pointer_t<T>;
        WriteValue<Setter, T>(o, static_cast<Target*>(v));
      };
    }
  }
}

}  // namespace detail

// A published property over a field (read and write), or over a getter and
// a setter (pass nullptr as the setter for a read-only property).
template <auto Access, auto Setter = Access>
TPropInfo XanProp(const char* name) {
  TPropInfo info;
  info.name = name;
  detail::DescribeType<detail::ValueOf<Access>>(info);
  detail::FillAccessors<Access, Setter>(info);
  return info;
}

// A property of method kind: listed, never read, written or visited.
inline TPropInfo XanMethodProp(const char* name) { return TPropInfo(name, TTypeKind::tkMethod); }

template <auto Predicate>
TPropInfo& TPropInfo::Stored() {
  stored = [](const TSuperXanObject& o) {
    using C = typename detail::GetterTraits<decltype(Predicate)>::Class;
    return (static_cast<const C&>(o).*Predicate)();
  };
  return *this;
}

// Declares the type info of an enumeration, next to the enum:
//   XAN_ENUM_TYPE(enumTypeCryptage, "etcNoCryptage", "etcSimpleCryptage", "etcBlowFish")
#define XAN_ENUM_TYPE(Enum, ...)                               \
  inline const ::xan::TOrdinalTypeInfo& XanEnumType(Enum) {    \
    static constexpr const char* kNames[] = {__VA_ARGS__};     \
    static const ::xan::TOrdinalTypeInfo kInfo{#Enum, kNames}; \
    return kInfo;                                              \
  }

}  // namespace xan
