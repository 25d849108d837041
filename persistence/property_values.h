// Properties as value objects: reading a property of any object by name
// into a small value object, and storing a value object into a property.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/xanor_property.h"
#include "persistence/xanb_values.h"

namespace xan {

// ---- Reading and storing properties by value ------------------------------------

struct TPropertyValue {
  TSuperXanObject* value = nullptr;
  // A value object made for the caller, which gives it up; false when the
  // answer is the object a property holds.
  bool is_temporary = false;
};

// The named property (published first, then Xanor) as a value: integers
// and enumerations as TXANBInteger, floats as TXANBExtended, strings as
// TXANBString, an object property as the object it holds; Xanor vectors,
// matrices, RGB, RGBA and 32-bit colours as TXANBVector, TXANBMatrix4x4,
// TXANBRGB, TXANBRGBA and TXAND3DColor. Anything else: no value.
TPropertyValue PropertyValueByName(const TSuperXanObject& object, std::string_view name);

// Stores the value into a published property; answers whether it did.
// Integers and enumerations take the value's integer; floats the integer
// of a TXANBInteger, else its float; strings its text; an object property
// the value itself when its declared class accepts it. Other kinds, and
// scalar kinds handed something that is not a value, are left unchanged.
bool AssignValue(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* value);
// Stores the payload of a vector, matrix, RGB or RGBA value into a Xanor
// property of that kind; other kinds are left unchanged.
bool AssignValue(TSuperXanObject& object, const TXanPropInfo& property, const TSuperXanObject* value);
// The published property of that name if the class has one, else the Xanor one.
bool AssignValueByName(TSuperXanObject& object, std::string_view name, TSuperXanObject* value);
// The same for a caller that has looked the published property up already
// (`published`, null when the class has none of that name).
bool AssignValueByName(TSuperXanObject& object, std::string_view name, const TPropInfo* published,
                       TSuperXanObject* value);
// After a load stored `value` into an object property that held `previous`
// (an object the constructor made, say): gives `previous` up unless the
// property still holds it (a setter that copies into a container of its
// own), it is `value`, or a load or a name holds it.
void GiveUpReplaced(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* previous,
                    const TSuperXanObject* value);

}  // namespace xan
