// Property values by name and value assignment.
#include "persistence/property_values.h"

namespace xan {

// Looks up the published property first and tries the Xanor table only when the class publishes
// none of that name. A published property of an unhandled kind, such as a set, therefore yields
// the empty result, and the Xanor table is never consulted for it.
TPropertyValue PropertyValueByName(const TSuperXanObject& object, std::string_view name) {
  if (const TPropInfo* property = object.ClassType().FindPublishedProperty(name)) {
    switch (property->kind) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkEnumeration:
        // GetOrd's result is narrowed to 32 bits, so an integer and an enumeration both come back
        // as a newly allocated TXANBInteger. That allocation is why is_temporary is true.
        return {new TXANBInteger(static_cast<int32_t>(property->GetOrd(object))), true};
      case TTypeKind::tkFloat: return {new TXANBExtended(property->GetFloat(object)), true};
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
      case TTypeKind::tkWString: return {new TXANBString(property->GetStr(object)), true};
      // The held object is handed back as it is, not wrapped, so the caller must not free it. A
      // property holding null gives {nullptr, false}, which looks the same as "no value".
      case TTypeKind::tkClass: return {property->GetObj(object), false};
      default: return {};
    }
  }
  const TXanPropInfo* xanor = XanorPropertyByName(object, name);
  if (xanor == nullptr) return {};
  switch (xanor->kind()) {
    case TXanorKind::kVector: return {new TXANBVector(xanor->Get<TXanorVector>(object)), true};
    case TXanorKind::kMatrix: return {new TXANBMatrix4x4(xanor->Get<TXanorMatrix>(object)), true};
    case TXanorKind::kRGB: return {new TXANBRGB(xanor->Get<TXanorColor>(object)), true};
    // RGB and RGBA read the same TXanorColor payload; only the value class that wraps it differs.
    case TXanorKind::kRGBA: return {new TXANBRGBA(xanor->Get<TXanorColor>(object)), true};
    case TXanorKind::kColor32: return {new TXAND3DColor(xanor->Get<uint32_t>(object)), true};
    default: return {};
  }
}

// For an object property, null is accepted and passed to the setter. For every scalar kind, null
// or a value that is not a TXANBBase is refused. A kind whose setter is missing reports false
// without touching the object.
bool AssignValue(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* value) {
  if (property.kind == TTypeKind::tkClass) {
    if (property.set_object == nullptr) return false;
    // The setter casts to the declared class: anything else must not reach it.
    if (value != nullptr && property.object_class != nullptr &&
        !value->InheritsFrom(property.object_class())) {
      return false;
    }
    property.set_object(object, value);
    return true;
  }
  if (value == nullptr || !value->Is<TXANBBase>()) return false;
  const auto& typed = static_cast<const TXANBBase&>(*value);
  switch (property.kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkEnumeration:
      if (property.set_ordinal == nullptr) return false;
      property.set_ordinal(object, typed.AsInteger());
      return true;
    case TTypeKind::tkFloat:
      if (property.set_float == nullptr) return false;
      // A TXANBInteger is converted from its AsInteger result, so an integer value of 7 stores 7.0
      // whatever its AsFloat would give.
      property.set_float(object, typed.Is<TXANBInteger>() ? typed.AsInteger() : typed.AsFloat());
      return true;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
      if (property.set_string == nullptr) return false;
      // Any value kind can fill a string property through its display text, so a TXANBInteger
      // would store its printed form rather than be refused.
      property.set_string(object, typed.DisplayText());
      return true;
    default: return false;
  }
}

// Unlike the published overload, nothing is converted here: the value must be of the kind's own
// value class. A 32-bit colour property has no case, so PropertyValueByName can read one as
// TXAND3DColor but this overload always refuses it.
bool AssignValue(TSuperXanObject& object, const TXanPropInfo& property, const TSuperXanObject* value) {
  if (value == nullptr) return false;
  switch (property.kind()) {
    case TXanorKind::kVector:
      if (!value->Is<TXANBVector>()) return false;
      property.Set(object, static_cast<const TXANBVector*>(value)->Payload());
      return true;
    case TXanorKind::kMatrix:
      if (!value->Is<TXANBMatrix4x4>()) return false;
      property.Set(object, static_cast<const TXANBMatrix4x4*>(value)->Payload());
      return true;
    case TXanorKind::kRGB:
    case TXanorKind::kRGBA:
      // An RGBA property also needs a value for which Is<TXANBRGB> holds, and stores that value's
      // payload.
      if (!value->Is<TXANBRGB>()) return false;
      property.Set(object, static_cast<const TXANBRGB*>(value)->Payload());
      return true;
    default: return false;
  }
}

void GiveUpReplaced(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* previous,
                    const TSuperXanObject* value) {
  if (previous == nullptr || previous == value) return;
  // If reading the property back still gives `previous`, the setter kept the old object and copied
  // into it. Freeing it would leave the property pointing at freed memory.
  if (property.get_object != nullptr && property.get_object(object) == previous) return;
  // An object held by a load or registered under a name may still be reached through that hold, so
  // it is left alone.
  if (previous->HasFlag(kFlagHeld) || previous->HasFlag(kFlagNamed)) return;
  ::xan::FreeObject(previous);
}

bool AssignValueByName(TSuperXanObject& object, std::string_view name, TSuperXanObject* value) {
  return AssignValueByName(object, name, object.ClassType().FindPublishedProperty(name), value);
}

bool AssignValueByName(TSuperXanObject& object, std::string_view name, const TPropInfo* published,
                       TSuperXanObject* value) {
  // A published property of that name wins even when its kind cannot take the value; the result is
  // then false, and the Xanor table is not tried.
  if (published != nullptr) return AssignValue(object, *published, value);
  if (const TXanPropInfo* xanor = XanorPropertyByName(object, name)) {
    return AssignValue(object, *xanor, value);
  }
  return false;
}

}  // namespace xan
