// Typed values: text forms, conversions, comparisons, binary element forms.
#include "persistence/xanb_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/xan_buffer.h"
#include "persistence/property_values.h"
#include "persistence/qvl_dynamic.h"
#include "persistence/qvlbin_format.h"
#include "persistence/qvlbin_writer.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXANBBase)
XAN_IMPLEMENT_CLASS(TXANBInteger)
XAN_IMPLEMENT_CLASS(TXANBInt64)
XAN_IMPLEMENT_CLASS(TXANBExtended)
XAN_IMPLEMENT_CLASS(TXANBBoolean)
XAN_IMPLEMENT_CLASS(TXANBString)
XAN_IMPLEMENT_CLASS(TXANBDate)
XAN_IMPLEMENT_CLASS(TXANBVector)
XAN_IMPLEMENT_CLASS(TXANBVertex)
XAN_IMPLEMENT_CLASS(TXANBRGB)
XAN_IMPLEMENT_CLASS(TXANBRGBA)
XAN_IMPLEMENT_CLASS(TXANBTripleInteger)
XAN_IMPLEMENT_CLASS(TXANBMatrix4x4)
XAN_IMPLEMENT_CLASS(TXANBBytePacket)
XAN_IMPLEMENT_CLASS(TXAND3DColor)
XAN_IMPLEMENT_CLASS(TXAND3DColorNoAlpha)

using namespace qvlbin;

namespace {

// OLE Automation variant types.
constexpr uint16_t kVarEmpty = 0;
constexpr uint16_t kVarInteger = 3;
constexpr uint16_t kVarDouble = 5;
constexpr uint16_t kVarDate = 7;
constexpr uint16_t kVarBoolean = 11;
constexpr uint16_t kVarInt64 = 20;

// Builds the variant record in little-endian byte order: the type goes in bytes 0 and 1 and the
// payload in bytes 8 to 15, while bytes 2 to 7 keep whatever TVariantRecord starts with. For
// example, type 3 with payload 5 gives 03 00 in the first two bytes and 05 00 00 00 00 00 00 00 at
// the end.
TVariantRecord MakeVariant(uint16_t type, uint64_t payload) {
  TVariantRecord record;
  record.bytes[0] = static_cast<uint8_t>(type);
  record.bytes[1] = static_cast<uint8_t>(type >> 8);
  for (int i = 0; i < 8; ++i) record.bytes[8 + i] = static_cast<uint8_t>(payload >> (8 * i));
  return record;
}

// Copies the double's bit pattern with memcpy, not a pointer cast, so the payload carries the IEEE
// bits unchanged; both doubles and dates go through here.
TVariantRecord DoubleVariant(uint16_t type, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return MakeVariant(type, bits);
}

// Writes count singles in array order, one WriteF32 each; count is in elements, not bytes.
void WriteFloats(TXanBuffer& out, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) out.WriteF32(values[i]);
}

// The map is allocated once and never deleted, so lookups still work while static objects are
// being destroyed. Each plain class maps to one model class, and a later DeclareModelFlavour for
// the same plain class replaces the earlier one.
std::unordered_map<const TXanClass*, const TXanClass*>& ModelFlavours() {
  static auto* flavours = new std::unordered_map<const TXanClass*, const TXanClass*>;
  return *flavours;
}

// Days from 1 March of year 0 (proleptic Gregorian) to the civil date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counts the year from March, so January and February belong to the previous year and the leap
  // day falls last in the year.
  year -= month <= 2 ? 1 : 0;
  // Rounds toward minus infinity for negative years, so each era is a whole 400-year cycle of
  // 146097 days.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Gives the day's offset within the March-based year: month index 0 is March, and December
  // (index 9) starts at (153*9+2)/5 = 275.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  // Inverts DaysFromCivil; era is again rounded toward minus infinity for negative day counts.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  // The three corrections remove the leap days that fall every 1460, 36524 and 146096 days of the
  // era, so that dividing by 365 gives the year of the era.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Gives the month index from the day of the year, with 0 for March; the next line turns it back
  // into a 1-based day.
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // Adds back the year that DaysFromCivil took off for January and February.
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

// Traced through DaysFromCivil this is 693899 (era 4, year of era 299, day of year 304), so a date
// value of 0 stands for 30 December 1899 and 1 January 1900 is day 2.
const int64_t kDateEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Month must be 1 to 12, since the table is indexed without a check; Encode checks the month
// before calling this.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// ---- Base ----------------------------------------------------------------------

void DeclareModelFlavour(const TXanClass& plain, const TXanClass& model) { ModelFlavours()[&plain] = &model; }

// Answers null when no model flavour was declared for the class.
const TXanClass* ModelFlavourOf(const TXanClass& plain) {
  const auto found = ModelFlavours().find(&plain);
  return found == ModelFlavours().end() ? nullptr : found->second;
}

// Prints six decimals, then trims trailing zeros and a bare point. For example, 1.5 gives
// "1.500000", which becomes "1.5"; 2 becomes "2"; -0.0000001 prints "-0.000000", trims to "-0" and
// is answered as "0".
std::string FormatFloatText(long double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.6Lf", value);
  std::string result;
  // When snprintf reports a length that does not fit, the text was cut short, so it is printed
  // again into a larger buffer.
  if (length > 0 && static_cast<size_t>(length) < sizeof text) {
    result.assign(text, static_cast<size_t>(length));
  } else {
    // Beyond 57 integer digits: the shortest exact form is good enough.
    result.resize(4096);
    const int long_length = std::snprintf(result.data(), result.size(), "%.6Lf", value);
    result.resize(long_length > 0 ? static_cast<size_t>(long_length) : 0);
  }
  // On an empty string find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase is
  // harmless and the empty case falls to "0" below.
  result.erase(result.find_last_not_of('0') + 1);
  if (!result.empty() && result.back() == '.') result.pop_back();
  if (result == "-0" || result.empty()) result = "0";
  return result;
}

// Returns at once when already flagged, so later calls do not touch the cached node; a node built
// after the first Keep is flagged by CachedNode instead.
void TXANBBase::Keep() {
  if (IsFlagged()) return;
  MarkFlagged();
  if (cached_node_ != nullptr) cached_node_->MarkFlagged();
}

// Built on first use by MakeNode and reused after that, and flagged on every call. If MakeNode
// answers null, null is returned and the next call tries again.
TSuperXanObjectFlaged* TXANBBase::CachedNode() {
  if (cached_node_ == nullptr) cached_node_ = MakeNode();
  if (cached_node_ != nullptr) cached_node_->MarkFlagged();
  return cached_node_;
}

// Creates the declared model flavour of this class, or the same class when none is declared, and
// copies only the value through CopyValueFrom. Unlike Clone it carries no symbolic source. The
// caller owns the result.
TXANBBase* TXANBBase::ToModelValue() const {
  const TXanClass* model = ModelFlavourOf(ClassType());
  TObjectPtr<TSuperXanObject> copy((model != nullptr ? *model : ClassType()).Create());
  auto* value = static_cast<TXANBBase*>(copy.get());
  value->CopyValueFrom(*this);
  return static_cast<TXANBBase*>(copy.release());
}

// A bound symbolic source decides the text, so a value given by name prints as that name rather
// than as its literal.
std::string TXANBBase::TextForm() const {
  if (symbolic_source_ != nullptr) return symbolic_source_->Value();
  return OwnTextForm();
}

bool TXANBBase::WriteToProperty(TSuperXanObject& object, std::string_view property_name) const {
  // Sets and 64-bit integers are ordinals too: they take the integer.
  const TPropInfo* property = object.ClassType().FindPublishedProperty(property_name);
  // Set and 64-bit properties go through the ordinal setter; a property without one answers false
  // and is left unchanged.
  if (property != nullptr && (property->kind == TTypeKind::tkSet || property->kind == TTypeKind::tkInt64)) {
    if (property->set_ordinal == nullptr) return false;
    int64_t value = AsInteger();
    // Example: an extended 1e19 stores INT64_MAX, 3.9 stores 3 and -3.9 stores -3; any other value
    // class gives its 32-bit AsInteger.
    if (property->kind == TTypeKind::tkInt64 && Is<TXANBExtended>()) {
      // Whole 64-bit values arrive as extended floats: truncated, saturated.
      const long double extended = AsFloat();
      value = std::isnan(extended)                  ? 0
              : extended >= 9223372036854775807.0L  ? std::numeric_limits<int64_t>::max()
              : extended <= -9223372036854775808.0L ? std::numeric_limits<int64_t>::min()
                                                    : static_cast<int64_t>(extended);
    }
    property->set_ordinal(object, value);
    return true;
  }
  // Every other property kind, and an unknown name (property null), is handed to AssignValueByName
  // together with this value.
  return AssignValueByName(object, property_name, property, const_cast<TXANBBase*>(this));
}

// The base answers an integer variant of 0; value classes that have their own variant form
// override this.
TVariantRecord TXANBBase::ToVariant() const { return MakeVariant(kVarInteger, 0); }

// Creates the given class or this one. The value and a copy of the symbolic source are carried
// only when the new object is a TXANBBase. Because each CopyValueFrom ignores other classes, a
// clone into an unrelated value class keeps that class's default.
TSuperXanObject* TXANBBase::Clone(const TXanClass* cls) const {
  TObjectPtr<TSuperXanObject> copy((cls != nullptr ? *cls : ClassType()).Create());
  if (copy->Is<TXANBBase>()) {
    auto* value = static_cast<TXANBBase*>(copy.get());
    value->CopyValueFrom(*this);
    if (symbolic_source_ != nullptr) value->symbolic_source_ = symbolic_source_->CopyFor(*value);
  }
  return copy.release();
}

// use_count_ counts extra holders: each FreeObject call drops one, and only a call at 0 really
// frees. With use_count_ at 2, it takes three calls.
void TXANBBase::FreeObject() {
  if (use_count_ > 0) {
    --use_count_;
    return;
  }
  TSuperXanObjectFlaged::FreeObject();
}

void TXANBBase::DestroyContent() {
  // Unbinds the source only when it points back at this value, so a source bound to another value
  // keeps its binding. Both pointers are cleared before the base tears down the rest.
  if (symbolic_source_ != nullptr && symbolic_source_->typed_value() == this) symbolic_source_->Bind(nullptr);
  symbolic_source_ = nullptr;
  cached_node_ = nullptr;
  TSuperXanObjectFlaged::DestroyContent();
}

// ---- Integers, floats, booleans, strings ---------------------------------------

void TXANBInteger::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagInteger);
  // The value follows the integer tag as a 4-byte signed integer.
  out.WriteI32(value_);
}

TVariantRecord TXANBInteger::ToVariant() const {
  // The cast through uint32_t keeps the upper four payload bytes zero for negatives: -1 gives FF
  // FF FF FF followed by four zero bytes.
  return MakeVariant(kVarInteger, static_cast<uint32_t>(value_));
}

// Copies only from another TXANBInteger; AssignFrom-style conversion from other classes is not
// done here.
void TXANBInteger::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBInteger>()) value_ = static_cast<const TXANBInteger&>(other).value_;
}

void TXANBInt64::AssignFrom(const TXANBBase& other) {
  // A non-Int64 source is converted through its 32-bit AsInteger, so it never carries more than 32
  // bits.
  value_ = other.Is<TXANBInt64>() ? static_cast<const TXANBInt64&>(other).value_ : other.AsInteger();
}

bool TXANBInt64::WriteToProperty(TSuperXanObject& object, std::string_view property_name) const {
  const TPropInfo* property = object.ClassType().FindPublishedProperty(property_name);
  // A 64-bit property takes the full value directly; other kinds, or a property without a setter,
  // go through the base path.
  if (property != nullptr && property->kind == TTypeKind::tkInt64 && property->set_ordinal != nullptr) {
    property->set_ordinal(object, value_);
    return true;
  }
  return TXANBBase::WriteToProperty(object, property_name);
}

void TXANBInt64::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagInt64);
  // The low word goes first and then the high word; 0x100000002 is written as 2 followed by 1.
  out.WriteU32(static_cast<uint32_t>(value_));
  out.WriteU32(static_cast<uint32_t>(static_cast<uint64_t>(value_) >> 32));
}

TVariantRecord TXANBInt64::ToVariant() const { return MakeVariant(kVarInt64, static_cast<uint64_t>(value_)); }

bool TXANBInt64::Equals(const TXANBBase& other) const {
  // Another Int64 compares on all 64 bits; any other value is widened from its 32-bit AsInteger.
  const int64_t others =
      other.Is<TXANBInt64>() ? static_cast<const TXANBInt64&>(other).value_ : int64_t{other.AsInteger()};
  return value_ == others;
}

void TXANBInt64::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBInt64>()) value_ = static_cast<const TXANBInt64&>(other).value_;
}

// Example: 3e9 gives 2147483647, -2.7 gives -2, and NaN gives 0.
int32_t TXANBExtended::AsInteger() const {
  // Truncated toward zero; out of range saturates (a cast would be undefined).
  if (std::isnan(value_)) return 0;
  if (value_ >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (value_ <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value_);
}

void TXANBExtended::WriteBinary(TXanBuffer& out,
                                TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  // Extended values are narrowed to a single on the way out, so digits beyond a float's precision
  // are lost: 16777217 reads back as 16777216.
  writer.WriteTag(out, kTagSingle);
  out.WriteF32(static_cast<float>(value_));
}

TVariantRecord TXANBExtended::ToVariant() const {
  return DoubleVariant(kVarDouble, static_cast<double>(value_));
}

void TXANBExtended::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBExtended>()) value_ = static_cast<const TXANBExtended&>(other).value_;
}

void TXANBBoolean::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  // Booleans travel as the integer tag with 1 or 0, so they read back as integers.
  writer.WriteTag(out, kTagInteger);
  out.WriteI32(value_ ? 1 : 0);
}

TVariantRecord TXANBBoolean::ToVariant() const {
  // VARIANT_BOOL: -1 for true.
  return MakeVariant(kVarBoolean, value_ ? 0xFFFFu : 0u);
}

void TXANBBoolean::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBBoolean>()) value_ = static_cast<const TXANBBoolean&>(other).value_;
}

// Doubles each single quote, so it's becomes it''s; OwnTextForm then wraps the result as 'it''s'.
std::string TXANBString::PlainText() const {
  std::string doubled;
  doubled.reserve(value_.size() + 2);
  for (const char c : value_) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  return doubled;
}

std::string TXANBString::OwnTextForm() const { return "'" + PlainText() + "'"; }

int32_t TXANBString::AsInteger() const {
  int32_t value = 0;
  // The whole string must be one decimal integer: "12" gives 12, but "12a", " 12", "", and text
  // beyond the int32 range all give 0.
  const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), value);
  return error == std::errc() && end == value_.data() + value_.size() ? value : 0;
}

// Takes the other value's display text whatever its class, so any value can be assigned to a
// string.
void TXANBString::AssignFrom(const TXANBBase& other) { value_ = other.DisplayText(); }

void TXANBString::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagString);
  writer.WriteString(out, value_);
}

// A string has no variant form here and answers the empty variant.
TVariantRecord TXANBString::ToVariant() const { return MakeVariant(kVarEmpty, 0); }

bool TXANBString::Equals(const TXANBBase& other) const {
  // Compares without regard to case against the other value's display text, so the other value may
  // be of any class.
  return CompareTextCaseless(value_, other.DisplayText()) == 0;
}

void TXANBString::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBString>()) value_ = static_cast<const TXANBString&>(other).value_;
}

// ---- Dates -----------------------------------------------------------------------

std::optional<double> TXANBDate::Encode(const TParts& parts) {
  // Any field out of range answers nullopt; 29/2/1900 is rejected because 1900 is not a leap year.
  if (parts.year < 1 || parts.year > 9999 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
      parts.day > DaysInMonth(parts.year, parts.month) || parts.hour < 0 || parts.hour > 23 ||
      parts.minute < 0 || parts.minute > 59 || parts.second < 0 || parts.second > 59) {
    return std::nullopt;
  }
  const double days = static_cast<double>(DaysFromCivil(parts.year, parts.month, parts.day) - kDateEpoch);
  // Example: 29/12/1899 at 12:00:00 gives days -1 and time 0.5, which encodes as -1.5.
  const double time = (parts.hour * 3600.0 + parts.minute * 60.0 + parts.second) / 86400.0;
  // Before the epoch the day count is negative and the time still counts
  // forward from midnight: it is subtracted.
  return days < 0 ? days - time : days + time;
}

TXANBDate::TParts TXANBDate::Decode(double value) {
  TParts parts;
  // A value that is not finite, or beyond 31/12/9999 either way, answers a default TParts.
  if (!std::isfinite(value) || std::fabs(value) > 2958466.0) return parts;  // beyond 31/12/9999
  double whole_days;
  // The fraction is taken as positive, so -1.5 decodes as day -1 at 12:00, matching Encode.
  const double fraction = std::fabs(std::modf(value, &whole_days));
  int64_t days = static_cast<int64_t>(whole_days);
  int64_t seconds = std::llround(fraction * 86400.0);
  // Rounding can reach a full 86400 seconds; the extra day is carried away from zero, in the
  // direction the value's sign gives.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += value < 0 ? -1 : 1;
  }
  CivilFromDays(days + kDateEpoch, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  return parts;
}

// Fields are printed as day, month, year, hour, minute, second.
std::string TXANBDate::OwnTextForm() const {
  const TParts parts = Decode(value_);
  return "DATE[" + std::to_string(parts.day) + ", " + std::to_string(parts.month) + ", " +
         std::to_string(parts.year) + ", " + std::to_string(parts.hour) + ", " +
         std::to_string(parts.minute) + ", " + std::to_string(parts.second) + "]";
}

void TXANBDate::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  // The date is written as a double-tagged value: its eight IEEE bytes, low word first.
  writer.WriteTag(out, kTagDouble);
  uint64_t bits;
  std::memcpy(&bits, &value_, sizeof bits);
  out.WriteU32(static_cast<uint32_t>(bits));
  out.WriteU32(static_cast<uint32_t>(bits >> 32));
}

// The variant carries the same day count as the stored value, with the fraction as the time of
// day.
TVariantRecord TXANBDate::ToVariant() const { return DoubleVariant(kVarDate, value_); }

void TXANBDate::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBDate>()) value_ = static_cast<const TXANBDate&>(other).value_;
}

// ---- Vectors, vertices, colours, matrices, packets --------------------------------

std::string TXANBVector::OwnTextForm() const {
  return "VECTOR[" + FormatFloatText(x_) + ", " + FormatFloatText(y_) + ", " + FormatFloatText(z_) + "]";
}

void TXANBVector::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagVector);
  const float values[3] = {x_, y_, z_};
  // Three singles in x, y, z order follow the vector tag.
  WriteFloats(out, values, 3);
}

void TXANBVector::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXANBVector>()) SetPayload(static_cast<const TXANBVector&>(other).Payload());
}

std::string TXANBVertex::OwnTextForm() const {
  std::string text = "VERTEX[";
  // Each single is printed as its raw bits in hex, so the text keeps the exact value: 1.0f prints
  // as $3F800000.
  for (size_t i = 0; i < Payload().size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &Payload()[i], sizeof bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08X", bits);
    if (i != 0) text += ", ";
    text += hex;
  }
  return text + "]";
}

void TXANBVertex::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagVertex);
  // Writes as many singles as the payload holds, with no count before them.
  WriteFloats(out, Payload().data(), Payload().size());
}

std::string TXANBRGB::OwnTextForm() const {
  const TXanorColor& c = Payload();
  return "RGB[" + FormatFloatText(c.r) + ", " + FormatFloatText(c.g) + "," + FormatFloatText(c.b) + "]";
}

void TXANBRGB::WriteBinary(TXanBuffer& out, TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  // Both colours travel as their four singles; the reader takes the same.
  writer.WriteTag(out, Is<TXANBRGBA>() ? kTagRGBA : kTagRGB);
  // Writes four singles starting at r, so an RGB value carries its alpha here even though its text
  // form leaves alpha out.
  WriteFloats(out, &Payload().r, 4);
}

std::string TXANBRGBA::OwnTextForm() const {
  const TXanorColor& c = Payload();
  return "RGBA[" + FormatFloatText(c.r) + ", " + FormatFloatText(c.g) + "," + FormatFloatText(c.b) + "," +
         FormatFloatText(c.a) + "]";
}

std::string TXANBTripleInteger::OwnTextForm() const {
  const TXanorTripleInteger& t = Payload();
  return "TRIPLEINT[" + std::to_string(t.a) + ", " + std::to_string(t.b) + ", " + std::to_string(t.c) + "]";
}

void TXANBTripleInteger::WriteBinary(TXanBuffer& out,
                                     TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagTripleInteger);
  out.WriteI32(Payload().a);
  out.WriteI32(Payload().b);
  out.WriteI32(Payload().c);
}

std::string TXANBMatrix4x4::OwnTextForm() const {
  // One row a line, each row a list, so that the text reads back as the
  // MATRIX_4x4 list of lists it came from.
  std::string text = "MATRIX_4x4[";
  for (int row = 0; row < 4; ++row) {
    text += "\n[";
    for (int column = 0; column < 4; ++column) {
      if (column != 0) text += ", ";
      // Cells are row-major: row 1, column 2 is cell 6.
      text += FormatFloatText(Payload().cells[static_cast<size_t>(row * 4 + column)]);
    }
    text += row < 3 ? "]," : "]";
  }
  return text + "]";
}

void TXANBMatrix4x4::WriteBinary(TXanBuffer& out,
                                 TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  writer.WriteTag(out, kTagMatrix);
  // The sixteen cells are written in the same row-major order the text uses.
  WriteFloats(out, Payload().cells.data(), 16);
}

std::string TXANBBytePacket::OwnTextForm() const {
  constexpr size_t kBytesPerLine = 16;
  const std::vector<uint8_t>& bytes = Payload().bytes;
  std::string text = "BYTEPACKET[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Puts a line break before bytes 16, 32, and so on, and a plain ", " between the others.
    if (i != 0) text += i % kBytesPerLine == 0 ? ",\n" : ", ";
    text += std::to_string(bytes[i]);
  }
  return text + "]";
}

void TXANBBytePacket::WriteBinary(TXanBuffer& out,
                                  TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer) const {
  const TXanorBytePacket& packet = Payload();
  // The count is written as an int32, so a larger packet is refused with ECallerError before any
  // byte is written.
  if (packet.bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw ECallerError("Paquet d'octets de " + std::to_string(packet.bytes.size()) +
                       " octets trop grand pour le format binaire.");
  }
  // A nonzero tag selects the tagged form, which writes the tag word between the type tag and the
  // count; a tag of 0 selects the plain form.
  if (packet.tag != 0) {
    writer.WriteTag(out, kTagTaggedPacket);
    out.WriteU32(packet.tag);
  } else {
    writer.WriteTag(out, kTagBytePacket);
  }
  out.WriteI32(static_cast<int32_t>(packet.bytes.size()));
  out.WriteBytes(packet.bytes);
}

void TXAND3DColor::CopyValueFrom(const TXANBBase& other) {
  if (other.Is<TXAND3DColor>()) value_ = static_cast<const TXAND3DColor&>(other).value_;
}

std::string TXAND3DColor::OwnTextForm() const {
  // The value packs alpha in bits 24 to 31, red in 16 to 23, green in 8 to 15 and blue in 0 to 7,
  // and the text lists alpha last: 0x80FF4000 prints as D3DRGBA[255, 64,0,128].
  return "D3DRGBA[" + std::to_string((value_ >> 16) & 0xFF) + ", " + std::to_string((value_ >> 8) & 0xFF) +
         "," + std::to_string(value_ & 0xFF) + "," + std::to_string(value_ >> 24) + "]";
}

std::string TXAND3DColorNoAlpha::OwnTextForm() const {
  const uint32_t value = Payload();
  // The top byte is not printed, so whatever it holds does not show in the text.
  return "D3DRGB[" + std::to_string((value >> 16) & 0xFF) + ", " + std::to_string((value >> 8) & 0xFF) + "," +
         std::to_string(value & 0xFF) + "]";
}

}  // namespace xan
