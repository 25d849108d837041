// Properties as value objects: reading a property of any object by name
// into a small value object, and storing a value object into a property.
// Also the value classes themselves, reduced here to their payloads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/xanor_property.h"

namespace xan {

// ---- Value classes -------------------------------------------------------------

// Base of the typed values; the conversions answer 0, false or empty here.
class TXANBBase : public TSuperXanObject {
  XAN_CLASS(TXANBBase, TSuperXanObject)

 public:
  virtual int32_t AsInteger() const { return 0; }
  virtual long double AsFloat() const { return 0; }
  virtual bool AsBoolean() const { return false; }
  // The value as plain text (a string's own characters, unquoted).
  virtual std::string DisplayText() const { return {}; }
};

class TXANBInteger : public TXANBBase {
  XAN_CLASS(TXANBInteger, TXANBBase)
  XAN_PUBLISHED(TXANBInteger) { return {XanProp<&TXANBInteger::value_>("Value")}; }

 public:
  explicit TXANBInteger(int32_t value = 0) : value_(value) {}
  int32_t Value() const { return value_; }
  int32_t AsInteger() const override { return value_; }
  long double AsFloat() const override { return value_; }
  bool AsBoolean() const override { return value_ > 0; }
  std::string DisplayText() const override { return std::to_string(value_); }

 private:
  int32_t value_;
};

class TXANBInt64 : public TXANBBase {
  XAN_CLASS(TXANBInt64, TXANBBase)
  XAN_PUBLISHED(TXANBInt64) { return {XanProp<&TXANBInt64::value_>("Value")}; }

 public:
  explicit TXANBInt64(int64_t value = 0) : value_(value) {}
  int64_t Value() const { return value_; }
  int32_t AsInteger() const override { return static_cast<int32_t>(value_); }
  long double AsFloat() const override { return static_cast<long double>(value_); }
  bool AsBoolean() const override { return value_ > 0; }
  std::string DisplayText() const override { return std::to_string(value_); }

 private:
  int64_t value_;
};

class TXANBExtended : public TXANBBase {
  XAN_CLASS(TXANBExtended, TXANBBase)
  XAN_PUBLISHED(TXANBExtended) { return {XanProp<&TXANBExtended::value_>("Value")}; }

 public:
  explicit TXANBExtended(long double value = 0) : value_(value) {}
  long double Value() const { return value_; }
  int32_t AsInteger() const override { return static_cast<int32_t>(value_); }
  long double AsFloat() const override { return value_; }
  bool AsBoolean() const override { return value_ > 0; }
  // "0.######": at most six decimals, no trailing zeros.
  std::string DisplayText() const override;

 private:
  long double value_;
};

class TXANBBoolean : public TXANBBase {
  XAN_CLASS(TXANBBoolean, TXANBBase)
  XAN_PUBLISHED(TXANBBoolean) { return {XanProp<&TXANBBoolean::value_>("Value")}; }

 public:
  explicit TXANBBoolean(bool value = false) : value_(value) {}
  bool Value() const { return value_; }
  int32_t AsInteger() const override { return value_ ? 1 : 0; }
  long double AsFloat() const override { return value_ ? 1 : 0; }
  bool AsBoolean() const override { return value_; }
  std::string DisplayText() const override { return value_ ? "TRUE" : "FALSE"; }

 private:
  bool value_;
};

class TXANBString : public TXANBBase {
  XAN_CLASS(TXANBString, TXANBBase)
  XAN_PUBLISHED(TXANBString) { return {XanProp<&TXANBString::value_>("Value")}; }

 public:
  explicit TXANBString(std::string value = {}) : value_(std::move(value)) {}
  const std::string& Value() const { return value_; }
  // The text read as a decimal integer; 0 when it is not one.
  int32_t AsInteger() const override;
  std::string DisplayText() const override { return value_; }

 private:
  std::string value_;
};

// Days since 30 December 1899, the time as the fraction.
class TXANBDate : public TXANBBase {
  XAN_CLASS(TXANBDate, TXANBBase)
  XAN_PUBLISHED(TXANBDate) { return {XanProp<&TXANBDate::value_>("Value")}; }

 public:
  explicit TXANBDate(double value = 0) : value_(value) {}
  double Value() const { return value_; }
  long double AsFloat() const override { return value_; }

 private:
  double value_;
};

class TXANBVector : public TXANBBase {
  XAN_CLASS(TXANBVector, TXANBBase)
  XAN_PUBLISHED(TXANBVector) {
    return {XanProp<&TXANBVector::x_>("X"), XanProp<&TXANBVector::y_>("Y"), XanProp<&TXANBVector::z_>("Z")};
  }

 public:
  explicit TXANBVector(const TXanorVector& value = {}) : x_(value.x), y_(value.y), z_(value.z) {}
  TXanorVector Payload() const { return {x_, y_, z_}; }

 private:
  float x_, y_, z_;
};

// A value that is only its payload, kept as it is.
template <class TPayload>
class TXANBPayloadValue : public TXANBBase {
 public:
  explicit TXANBPayloadValue(TPayload value = {}) : value_(std::move(value)) {}
  const TPayload& Payload() const { return value_; }

 private:
  TPayload value_;
};

// Eight singles.
class TXANBVertex : public TXANBPayloadValue<std::array<float, 8>> {
  XAN_CLASS(TXANBVertex, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
};

// Four singles r, g, b, a; a is 0 when the value was made from RGB.
class TXANBRGB : public TXANBPayloadValue<TXanorColor> {
  XAN_CLASS(TXANBRGB, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
};

class TXANBRGBA : public TXANBRGB {
  XAN_CLASS(TXANBRGBA, TXANBRGB)

 public:
  using TXANBRGB::TXANBRGB;
};

class TXANBTripleInteger : public TXANBPayloadValue<TXanorTripleInteger> {
  XAN_CLASS(TXANBTripleInteger, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
};

// Sixteen singles, row by row.
class TXANBMatrix4x4 : public TXANBPayloadValue<TXanorMatrix> {
  XAN_CLASS(TXANBMatrix4x4, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
};

class TXANBBytePacket : public TXANBPayloadValue<TXanorBytePacket> {
  XAN_CLASS(TXANBBytePacket, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
};

// One 32-bit colour: bytes b, g, r, a from low to high.
class TXAND3DColor : public TXANBBase {
  XAN_CLASS(TXAND3DColor, TXANBBase)
  XAN_XANOR(TXAND3DColor) {
    XanorDescriptor<TXAND3DColor>().Field<TXanorKind::kColor32, &TXAND3DColor::value_>("Value");
  }

 public:
  explicit TXAND3DColor(uint32_t value = 0) : value_(value) {}
  uint32_t Payload() const { return value_; }

 private:
  uint32_t value_;
};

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

}  // namespace xan
