// Checked property access and the boolean type's identity.
#include "core/published_property.h"

#include <string>

#include "platform/errors.h"

namespace xan {
namespace {

// The index is the ordinal value, so "False" is 0 and "True" is 1, matching how ToOrdinal and
// FromOrdinal map bool.
constexpr const char* kBooleanNames[] = {"False", "True"};

// Throws ECallerError with a message that names the property and the refused kind of access. Being
// noreturn lets each checked accessor call its function pointer right after the null test.
[[noreturn]] void NoAccess(const TPropInfo& info, const char* what) {
  throw ECallerError(std::string("La propri\xE9t\xE9 ") + info.name + " ne permet pas " + what);
}

}  // namespace

// IsBoolean compares addresses with this object. Only properties whose ordinal_type points here
// count as boolean; another enumeration with the same two names does not.
const TOrdinalTypeInfo kBooleanTypeInfo{"Boolean", kBooleanNames};

// The type tag comes from bytes 0 and 1, read little-endian. An empty variant is always empty or
// nil. A dispatch or unknown variant counts as nil only when all eight value bytes, 8 to 15, are
// zero. Any other type returns false, even if its value is zero.
bool TVariantRecord::IsEmptyOrNil() const {
  constexpr uint16_t kVtEmpty = 0;
  constexpr uint16_t kVtDispatch = 9;
  constexpr uint16_t kVtUnknown = 13;
  const uint16_t type = Type();
  if (type == kVtEmpty) return true;
  if (type == kVtDispatch || type == kVtUnknown) {
    for (int i = 8; i < 16; ++i) {
      if (bytes[static_cast<size_t>(i)] != 0) return false;
    }
    return true;
  }
  return false;
}

// tkInt64 is not listed, so 64-bit properties are not ordinal here, although GetOrd and SetOrd
// still serve them.
bool TPropInfo::IsOrdinal() const {
  switch (kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet:
    case TTypeKind::tkWChar: return true;
    default: return false;
  }
}

// Each checked accessor works the same way: a null pointer means XanProp found no matching value
// kind. For a setter, it can also mean the property was declared read-only with a nullptr setter.
int64_t TPropInfo::GetOrd(const TSuperXanObject& object) const {
  if (get_ordinal == nullptr) NoAccess(*this, "la lecture d'un ordinal");
  return get_ordinal(object);
}

// Throws for read-only ordinals, since FillAccessors leaves set_ordinal null when the setter is
// nullptr.
void TPropInfo::SetOrd(TSuperXanObject& object, int64_t value) const {
  if (set_ordinal == nullptr)
    NoAccess(*this, "l'\xE9"
                    "criture d'un ordinal");
  set_ordinal(object, value);
}

long double TPropInfo::GetFloat(const TSuperXanObject& object) const {
  if (get_float == nullptr)
    NoAccess(*this, "la lecture d'un r\xE9"
                    "el");
  return get_float(object);
}

void TPropInfo::SetFloat(TSuperXanObject& object, long double value) const {
  if (set_float == nullptr)
    NoAccess(*this, "l'\xE9"
                    "criture d'un r\xE9"
                    "el");
  set_float(object, value);
}

std::string TPropInfo::GetStr(const TSuperXanObject& object) const {
  if (get_string == nullptr) NoAccess(*this, "la lecture d'une cha\xEEne");
  return get_string(object);
}

void TPropInfo::SetStr(TSuperXanObject& object, const std::string& value) const {
  if (set_string == nullptr)
    NoAccess(*this, "l'\xE9"
                    "criture d'une cha\xEEne");
  set_string(object, value);
}

TSuperXanObject* TPropInfo::GetObj(const TSuperXanObject& object) const {
  if (get_object == nullptr) NoAccess(*this, "la lecture d'un objet");
  return get_object(object);
}

void TPropInfo::SetObj(TSuperXanObject& object, TSuperXanObject* value) const {
  if (set_object == nullptr)
    NoAccess(*this, "l'\xE9"
                    "criture d'un objet");
  set_object(object, value);
}

TVariantRecord TPropInfo::GetVariant(const TSuperXanObject& object) const {
  if (get_variant == nullptr) NoAccess(*this, "la lecture d'un variant");
  return get_variant(object);
}

void TPropInfo::SetVariant(TSuperXanObject& object, const TVariantRecord& value) const {
  if (set_variant == nullptr)
    NoAccess(*this, "l'\xE9"
                    "criture d'un variant");
  set_variant(object, value);
}

}  // namespace xan
