// Typed values, the leaves of QVL data: integers, 64-bit integers, extended
// floats, booleans, strings, dates, vectors, vertices, colours, triple
// integers, 4x4 matrices and byte packets. Each is a small shared object
// that prints itself as QVL text, writes itself in the binary object
// format, compares itself with another value, converts to the common kinds
// and stores itself into a property of a live object.
//
// Text forms (QVL):
//   integer, int64   decimal                      -12
//   extended         "0.######", "." always        0.333333, 2, 0.1
//   boolean          TRUE / FALSE
//   string           quoted, quotes doubled       'it''s'
//   date             DATE[d, m, y, h, mi, s]
//   vector           VECTOR[x, y, z]               each "0.######"
//   vertex           VERTEX[$hex, ... eight]       the 32-bit patterns
//   rgb, rgba        RGB[r, g,b]  RGBA[r, g,b,a]
//   tripleint        TRIPLEINT[a, b, c]
//   matrix           MATRIX_4x4[ four rows, each a list of four numbers ]
//   byte packet      BYTEPACKET[ the bytes, sixteen a line ]
//   D3D colours      D3DRGB[r, g,b]  D3DRGBA[r, g,b,a] in decimal
// A value whose symbolic source is set prints the source's name instead,
// and writes a reference to it (tag 25) in the binary format.
//
// Texts are Windows-1252 bytes; a string value keeps the 8-bit text that its
// 16-bit characters narrow back to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/class_block_allocator.h"
#include "core/published_property.h"
#include "core/xanor_property.h"

namespace xan {

class TXanBuffer;
class TXanQVLDynamic;
class TQVLDatabaseHelperBinaireVersionNonOptim_Save;

class TXANBBase : public TSuperXanObjectFlaged {
  XAN_CLASS(TXANBBase, TSuperXanObjectFlaged)

 public:
  // Marks the value kept, and its cached syntax node with it.
  virtual void Keep();
  // The syntax node that would produce this value (model flavours). Nodes
  // belong to the deallocation list of the load that makes them, like the
  // values. Null for plain values.
  virtual TSuperXanObjectFlaged* MakeNode() const { return nullptr; }
  // MakeNode's answer, made once and marked kept with the value.
  TSuperXanObjectFlaged* CachedNode();
  // A copy of this value as its model-flavour class (its own class when
  // none is declared); the caller owns it.
  virtual TXANBBase* ToModelValue() const;
  // The QVL text of the value, or the symbolic source's name.
  std::string TextForm() const;
  // Text without quoting (strings: quotes doubled); empty here.
  virtual std::string PlainText() const { return {}; }
  virtual int32_t AsInteger() const { return 0; }
  virtual long double AsFloat() const { return 0; }
  virtual bool AsBoolean() const { return false; }
  // Takes the other's value through the matching conversion.
  virtual void AssignFrom(const TXANBBase& /*other*/) {}
  // TextForm here; a string's raw text.
  virtual std::string DisplayText() const { return TextForm(); }
  // Stores the value into the named property of a live object (published
  // first, then hand-declared); answers whether the property took it.
  virtual bool WriteToProperty(TSuperXanObject& object, std::string_view property_name) const;
  // Whether the value has an element form of its own in the binary format.
  virtual bool HasBinaryForm() const { return false; }
  // Tag and payload of the element form; nothing without one.
  virtual void WriteBinary(TXanBuffer& /*out*/,
                           TQVLDatabaseHelperBinaireVersionNonOptim_Save& /*writer*/) const {}
  // The value as an OLE Automation VARIANT record; an integer 0 here.
  virtual TVariantRecord ToVariant() const;
  virtual bool Equals(const TXANBBase& /*other*/) const { return false; }
  virtual bool NotEquals(const TXANBBase& /*other*/) const { return false; }
  // other < self.
  virtual bool Less(const TXANBBase& /*other*/) const { return false; }
  // other <= self.
  virtual bool LessOrEqual(const TXANBBase& /*other*/) const { return false; }

  // Same class, same contents, a copy of the symbolic source.
  TSuperXanObject* Clone(const TXanClass* cls = nullptr) const override;
  // Copies the contents of a value of the same payload; other classes are
  // left alone.
  virtual void CopyValueFrom(const TXANBBase& /*other*/) {}

  // The named dynamic value this one stands for, or null; not owned.
  TXanQVLDynamic* symbolic_source() const { return symbolic_source_; }
  void set_symbolic_source(TXanQVLDynamic* source) { symbolic_source_ = source; }

  // Values are shared: each extra holder raises the use count, and giving
  // the value up lowers it while it is above zero, destroying it at zero.
  void AddUse() { ++use_count_; }
  int use_count() const { return use_count_; }
  void FreeObject() override;
  void DestroyContent() override;

 protected:
  // The text form of the value itself.
  virtual std::string OwnTextForm() const { return {}; }

 private:
  TSuperXanObjectFlaged* cached_node_ = nullptr;
  TXanQVLDynamic* symbolic_source_ = nullptr;
  int use_count_ = 0;
};

// The model-flavour class of a plain value class (the text language
// declares them); ToModelValue makes one.
void DeclareModelFlavour(const TXanClass& plain, const TXanClass& model);
const TXanClass* ModelFlavourOf(const TXanClass& plain);

// "0.######" with "." as the decimal separator: at most six decimals, no
// trailing zeros, "-0" printed as 0.
std::string FormatFloatText(long double value);

class TXANBInteger : public TXANBBase {
  XAN_CLASS(TXANBInteger, TXANBBase)
  XAN_PUBLISHED(TXANBInteger) { return {XanProp<&TXANBInteger::value_>("Value")}; }

 public:
  explicit TXANBInteger(int32_t value = 0) : value_(value) {}
  XAN_CLASS_BLOCK_ALLOCATION(TXANBInteger, true)
  int32_t Value() const { return value_; }
  void SetValue(int32_t value) { value_ = value; }

  int32_t AsInteger() const override { return value_; }
  long double AsFloat() const override { return value_; }
  bool AsBoolean() const override { return value_ > 0; }
  void AssignFrom(const TXANBBase& other) override { value_ = other.AsInteger(); }
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  TVariantRecord ToVariant() const override;
  bool Equals(const TXANBBase& other) const override { return value_ == other.AsInteger(); }
  bool NotEquals(const TXANBBase& other) const override { return value_ != other.AsInteger(); }
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override { return std::to_string(value_); }

 private:
  int32_t value_;
};

class TXANBInt64 : public TXANBBase {
  XAN_CLASS(TXANBInt64, TXANBBase)
  XAN_PUBLISHED(TXANBInt64) { return {XanProp<&TXANBInt64::value_>("Value")}; }

 public:
  explicit TXANBInt64(int64_t value = 0) : value_(value) {}
  int64_t Value() const { return value_; }
  void SetValue(int64_t value) { value_ = value; }

  int32_t AsInteger() const override { return static_cast<int32_t>(value_); }
  long double AsFloat() const override { return static_cast<long double>(value_); }
  bool AsBoolean() const override { return value_ > 0; }
  void AssignFrom(const TXANBBase& other) override;
  bool WriteToProperty(TSuperXanObject& object, std::string_view property_name) const override;
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  TVariantRecord ToVariant() const override;
  // Both halves: the other as a 64-bit integer.
  bool Equals(const TXANBBase& other) const override;
  bool NotEquals(const TXANBBase& other) const override { return !Equals(other); }
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override { return std::to_string(value_); }

 private:
  int64_t value_;
};

class TXANBExtended : public TXANBBase {
  XAN_CLASS(TXANBExtended, TXANBBase)
  XAN_PUBLISHED(TXANBExtended) { return {XanProp<&TXANBExtended::value_>("Value")}; }

 public:
  explicit TXANBExtended(long double value = 0) : value_(value) {}
  XAN_CLASS_BLOCK_ALLOCATION(TXANBExtended, true)
  long double Value() const { return value_; }
  void SetValue(long double value) { value_ = value; }

  int32_t AsInteger() const override;
  long double AsFloat() const override { return value_; }
  bool AsBoolean() const override { return value_ > 0; }
  void AssignFrom(const TXANBBase& other) override { value_ = other.AsFloat(); }
  bool HasBinaryForm() const override { return true; }
  // Tag 1 and the value rounded to a single.
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  TVariantRecord ToVariant() const override;
  bool Equals(const TXANBBase& other) const override { return value_ == other.AsFloat(); }
  bool NotEquals(const TXANBBase& other) const override { return value_ != other.AsFloat(); }
  bool Less(const TXANBBase& other) const override { return other.AsFloat() < value_; }
  bool LessOrEqual(const TXANBBase& other) const override { return other.AsFloat() <= value_; }
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override { return FormatFloatText(value_); }

 private:
  long double value_;
};

class TXANBBoolean : public TXANBBase {
  XAN_CLASS(TXANBBoolean, TXANBBase)
  XAN_PUBLISHED(TXANBBoolean) { return {XanProp<&TXANBBoolean::value_>("Value")}; }

 public:
  explicit TXANBBoolean(bool value = false) : value_(value) {}
  bool Value() const { return value_; }
  void SetValue(bool value) { value_ = value; }

  int32_t AsInteger() const override { return value_ ? 1 : 0; }
  long double AsFloat() const override { return value_ ? 1 : 0; }
  bool AsBoolean() const override { return value_; }
  void AssignFrom(const TXANBBase& other) override { value_ = other.AsBoolean(); }
  bool HasBinaryForm() const override { return true; }
  // Tag 0 and 0 or 1 in four bytes: it reads back as an integer.
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  TVariantRecord ToVariant() const override;
  bool Equals(const TXANBBase& other) const override { return value_ == other.AsBoolean(); }
  bool NotEquals(const TXANBBase& other) const override { return value_ != other.AsBoolean(); }
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override { return value_ ? "TRUE" : "FALSE"; }

 private:
  bool value_;
};

class TXANBString : public TXANBBase {
  XAN_CLASS(TXANBString, TXANBBase)
  XAN_PUBLISHED(TXANBString) { return {XanProp<&TXANBString::value_>("Value")}; }

 public:
  explicit TXANBString(std::string value = {}) : value_(std::move(value)) {}
  XAN_CLASS_BLOCK_ALLOCATION(TXANBString, true)
  const std::string& Value() const { return value_; }
  void SetValue(std::string value) { value_ = std::move(value); }
  std::string& MutableValue() { return value_; }

  // The text with every "'" doubled.
  std::string PlainText() const override;
  // The text form read as a decimal integer; 0 when it is not one.
  int32_t AsInteger() const override;
  void AssignFrom(const TXANBBase& other) override;
  std::string DisplayText() const override { return value_; }
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  // A text cannot travel inside the 16-byte record: an empty variant.
  TVariantRecord ToVariant() const override;
  // PlainText compared without regard to case.
  bool Equals(const TXANBBase& other) const override;
  bool NotEquals(const TXANBBase& other) const override { return !Equals(other); }
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override;

 private:
  std::string value_;
};

// Days since 30 December 1899, the time of day as the fraction.
class TXANBDate : public TXANBBase {
  XAN_CLASS(TXANBDate, TXANBBase)
  XAN_PUBLISHED(TXANBDate) { return {XanProp<&TXANBDate::value_>("Value")}; }

 public:
  struct TParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  };

  explicit TXANBDate(double value = 0) : value_(value) {}
  double Value() const { return value_; }
  void SetValue(double value) { value_ = value; }

  // The date-time of a calendar date and a time (no milliseconds); none
  // when a field is out of range (day 31 of April, hour 24, year 0).
  static std::optional<double> Encode(const TParts& parts);
  // The calendar fields, the time rounded to the second.
  static TParts Decode(double value);

  long double AsFloat() const override { return value_; }
  void AssignFrom(const TXANBBase& other) override { value_ = static_cast<double>(other.AsFloat()); }
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  TVariantRecord ToVariant() const override;
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override;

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
  void SetPayload(const TXanorVector& value) {
    x_ = value.x;
    y_ = value.y;
    z_ = value.z;
  }
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override;

 private:
  float x_, y_, z_;
};

// A value that is only its payload, kept as it is.
template <class TPayload>
class TXANBPayloadValue : public TXANBBase {
 public:
  using TValuePayload = TPayload;
  explicit TXANBPayloadValue(TPayload value = {}) : value_(std::move(value)) {}
  const TPayload& Payload() const { return value_; }
  TPayload& MutablePayload() { return value_; }
  void SetPayload(TPayload value) { value_ = std::move(value); }
  void CopyValueFrom(const TXANBBase& other) override {
    if (const auto* same = dynamic_cast<const TXANBPayloadValue*>(&other)) value_ = same->value_;
  }

 private:
  TPayload value_;
};

// Eight singles.
class TXANBVertex : public TXANBPayloadValue<std::array<float, 8>> {
  XAN_CLASS(TXANBVertex, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;

 protected:
  std::string OwnTextForm() const override;
};

// Four singles r, g, b, a; a is 0 when the value was made from RGB.
class TXANBRGB : public TXANBPayloadValue<TXanorColor> {
  XAN_CLASS(TXANBRGB, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
  bool HasBinaryForm() const override { return true; }
  // Tag 27 (28 for RGBA) and the four singles.
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;

 protected:
  std::string OwnTextForm() const override;
};

class TXANBRGBA : public TXANBRGB {
  XAN_CLASS(TXANBRGBA, TXANBRGB)

 public:
  using TXANBRGB::TXANBRGB;

 protected:
  std::string OwnTextForm() const override;
};

class TXANBTripleInteger : public TXANBPayloadValue<TXanorTripleInteger> {
  XAN_CLASS(TXANBTripleInteger, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;

 protected:
  std::string OwnTextForm() const override;
};

// Sixteen singles, row by row.
class TXANBMatrix4x4 : public TXANBPayloadValue<TXanorMatrix> {
  XAN_CLASS(TXANBMatrix4x4, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
  bool HasBinaryForm() const override { return true; }
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;

 protected:
  std::string OwnTextForm() const override;
};

class TXANBBytePacket : public TXANBPayloadValue<TXanorBytePacket> {
  XAN_CLASS(TXANBBytePacket, TXANBBase)

 public:
  using TXANBPayloadValue::TXANBPayloadValue;
  // n bytes, zero.
  virtual void SetSize(size_t n) { MutablePayload().bytes.assign(n, 0); }
  size_t Size() const { return Payload().bytes.size(); }
  bool HasBinaryForm() const override { return true; }
  // Tag 14, or 22 with the tag value when it is not 0.
  void WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const override;

 protected:
  std::string OwnTextForm() const override;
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
  void SetPayload(uint32_t value) { value_ = value; }
  void CopyValueFrom(const TXANBBase& other) override;

 protected:
  std::string OwnTextForm() const override;

 private:
  uint32_t value_;
};

// One 32-bit colour whose alpha byte is not used.
class TXAND3DColorNoAlpha : public TXAND3DColor {
  XAN_CLASS(TXAND3DColorNoAlpha, TXAND3DColor)

 public:
  using TXAND3DColor::TXAND3DColor;

 protected:
  std::string OwnTextForm() const override;
};

}  // namespace xan
