// Typed values: text forms, conversions, comparisons, dates, property
// stores, sharing, and the element form of a value given by reference.
#include "persistence/xanb_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>

#include "persistence/qvl_dynamic.h"
#include "tests/persistence/qvlbin_test_support.h"

namespace xan {
namespace {

using qvlbin_test::QVLBinTest;
using qvlbin_test::TEveryKind;

// One row of the text-form table: a label for the trace, a factory that builds a fresh value, and
// the text expected from it.
struct TextCase {
  const char* name;
  std::function<TXANBBase*()> make;
  const char* text;
};

TEST(XanbValuesTest, TextForms) {
  TXanorMatrix identity;
  // i * 5 walks the diagonal of a row-major 4x4 matrix, setting cells 0, 5, 10 and 15. Cell 1, set
  // next, shows up as the second entry of the first row.
  for (int i = 0; i < 4; ++i) identity.cells[static_cast<size_t>(i * 5)] = 1;
  identity.cells[1] = 0.5f;
  // Extended values print with at most six decimals and no trailing zeros, so 1/3 gives 0.333333
  // and 2.0 gives 2. A value that rounds to zero loses its sign. Strings are wrapped in single
  // quotes with inner quotes doubled.
  const TextCase cases[] = {
      {"integer", [] { return new TXANBInteger(-12); }, "-12"},
      {"int64", [] { return new TXANBInt64(int64_t{1} << 40); }, "1099511627776"},
      {"tenth", [] { return new TXANBExtended(0.1L); }, "0.1"},
      {"third", [] { return new TXANBExtended(1.0L / 3); }, "0.333333"},
      {"two", [] { return new TXANBExtended(2.0L); }, "2"},
      {"tiny negative", [] { return new TXANBExtended(-0.0000001L); }, "0"},
      {"negative", [] { return new TXANBExtended(-2.5L); }, "-2.5"},
      {"large", [] { return new TXANBExtended(1e20L); }, "100000000000000000000"},
      {"true", [] { return new TXANBBoolean(true); }, "TRUE"},
      {"false", [] { return new TXANBBoolean(false); }, "FALSE"},
      {"string", [] { return new TXANBString("it's"); }, "'it''s'"},
      {"empty string", [] { return new TXANBString(""); }, "''"},
      {"date",
       [] {
         // Encode returns an optional, which is dereferenced here because every field is valid.
         // The text lists day, month and year, then the time.
         return new TXANBDate(*TXANBDate::Encode({2003, 12, 25, 13, 45, 30}));
       },
       "DATE[25, 12, 2003, 13, 45, 30]"},
      {"epoch", [] { return new TXANBDate(0); }, "DATE[30, 12, 1899, 0, 0, 0]"},
      {"vector",
       [] {
         // Vector components print as short decimals, with one space after every comma.
         return new TXANBVector({1, -2.5f, 0.25f});
       },
       "VECTOR[1, -2.5, 0.25]"},
      {"vertex",
       [] {
         // Vertex components are not printed as decimals but as eight dollar-prefixed hex words.
         return new TXANBVertex({1, -1, 0, 0, 0, 0, 0, 2});
       },
       "VERTEX[$3F800000, $BF800000, $00000000, $00000000, $00000000, $00000000, $00000000, $40000000]"},
      {"rgb",
       [] {
         // The RGB text shows only three of the four components given, and only the first
         // separator carries a space.
         return new TXANBRGB({1, 0.5f, 0, 0});
       },
       "RGB[1, 0.5,0]"},
      {"rgba",
       [] {
         return new TXANBRGBA({1, 0.5f, 0, 0.25f});
       },
       "RGBA[1, 0.5,0,0.25]"},
      {"tripleint",
       [] {
         return new TXANBTripleInteger({-1, 0, 7});
       },
       "TRIPLEINT[-1, 0, 7]"},
      {"matrix", [identity] { return new TXANBMatrix4x4(identity); },
       "MATRIX_4x4[\n[1, 0.5, 0, 0],\n[0, 1, 0, 0],\n[0, 0, 1, 0],\n[0, 0, 0, 1]]"},
      {"empty packet", [] { return new TXANBBytePacket(); }, "BYTEPACKET[]"},
      {"packet",
       [] {
         // Only the byte list in the second member appears in the text, and 255 prints unsigned.
         return new TXANBBytePacket({0, {1, 2, 255}});
       },
       "BYTEPACKET[1, 2, 255]"},
      {"d3drgba", [] { return new TXAND3DColor(0x80FF1002); }, "D3DRGBA[255, 16,2,128]"},
      {"d3drgb", [] { return new TXAND3DColorNoAlpha(0x00FF1002); }, "D3DRGB[255, 16,2]"},
  };
  // The D3D colours split the packed word by bytes: 0x80FF1002 gives 0xFF = 255, 0x10 = 16, 0x02 =
  // 2, and the top byte 0x80 = 128 as alpha. The no-alpha form drops the top byte.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TObjectPtr<TXANBBase> value(c.make());
    EXPECT_EQ(value->TextForm(), c.text);
  }
}

TEST(XanbValuesTest, BytePacketsBreakLinesEverySixteenBytes) {
  TObjectPtr<TXANBBytePacket> packet(new TXANBBytePacket);
  // Growing the packet to 17 bytes fills it with zeros. The text breaks after the sixteenth byte,
  // so the seventeenth starts a new line after the trailing comma.
  packet->SetSize(17);
  EXPECT_EQ(packet->Size(), 17u);
  EXPECT_EQ(packet->TextForm(), "BYTEPACKET[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,\n0]");
}

TEST(XanbValuesTest, StringsConvertAndCompareByTheirText) {
  TObjectPtr<TXANBString> text(new TXANBString("it's"));
  // PlainText keeps the doubled quote of the text form but drops the surrounding quotes.
  // DisplayText returns the raw characters.
  EXPECT_EQ(text->PlainText(), "it''s");
  EXPECT_EQ(text->DisplayText(), "it's");

  TObjectPtr<TXANBString> upper(new TXANBString("IT'S"));
  TObjectPtr<TXANBString> other(new TXANBString("its"));
  // String equality ignores case, so it's equals IT'S, while its, which lacks the quote, differs.
  EXPECT_TRUE(text->Equals(*upper));
  EXPECT_FALSE(text->NotEquals(*upper));
  EXPECT_FALSE(text->Equals(*other));

  TObjectPtr<TXANBString> number(new TXANBString("42"));
  EXPECT_EQ(number->AsInteger(), 42);
  // Text that is not a number converts to 0 rather than failing.
  EXPECT_EQ(text->AsInteger(), 0);
  // Taking another value's text takes its raw text: no doubled quotes, and
  // a number's digits.
  number->AssignFrom(*text);
  EXPECT_EQ(number->Value(), "it's");
  TObjectPtr<TXANBInteger> five(new TXANBInteger(5));
  number->AssignFrom(*five);
  EXPECT_EQ(number->Value(), "5");
  // Once the string holds 5, it compares equal to the integer 5.
  EXPECT_TRUE(number->Equals(*five));
}

TEST(XanbValuesTest, NumbersConvertAndCompare) {
  TObjectPtr<TXANBInteger> three(new TXANBInteger(3));
  TObjectPtr<TXANBExtended> three_and_half(new TXANBExtended(3.5L));
  TObjectPtr<TXANBExtended> huge(new TXANBExtended(1e12L));
  TObjectPtr<TXANBExtended> minus_huge(new TXANBExtended(-1e12L));
  TObjectPtr<TXANBBoolean> yes(new TXANBBoolean(true));
  TObjectPtr<TXANBInt64> big(new TXANBInt64((int64_t{1} << 32) + 3));

  // 3.5 converts to 3. Out-of-range values clamp to the 32-bit limits instead of wrapping, so 1e12
  // gives 2147483647 and -1e12 gives -2147483648.
  EXPECT_EQ(three_and_half->AsInteger(), 3);
  EXPECT_EQ(huge->AsInteger(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(minus_huge->AsInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(three->AsBoolean());
  EXPECT_EQ(yes->AsInteger(), 1);

  EXPECT_TRUE(three->Equals(*three_and_half));  // the other's integer
  // Seen from the extended side, the integer converts to 3.0, which differs from 3.5. Equality
  // therefore depends on which operand is asked.
  EXPECT_FALSE(three_and_half->Equals(*three));
  EXPECT_TRUE(three_and_half->Less(*three));  // 3 < 3.5
  EXPECT_FALSE(three_and_half->Less(*huge));
  EXPECT_TRUE(three_and_half->LessOrEqual(*three_and_half));
  // The boolean side compares by truth value, and 3 converts to true, so they are equal.
  EXPECT_TRUE(yes->Equals(*three));
  // Both halves count: 2^32 + 3 is not 3.
  EXPECT_FALSE(big->Equals(*three));
  EXPECT_TRUE(big->NotEquals(*three));

  // Assigning an extended into an integer truncates 3.5 to 3. Assigning TRUE into an extended
  // stores 1.0.
  three->AssignFrom(*three_and_half);
  EXPECT_EQ(three->Value(), 3);
  three_and_half->AssignFrom(*yes);
  EXPECT_EQ(three_and_half->Value(), 1.0L);
}

TEST(XanbValuesTest, DatesEncodeValidFieldsOnly) {
  EXPECT_EQ(TXANBDate::Encode({1899, 12, 30, 0, 0, 0}), 0.0);
  // Encoding counts whole days from the epoch shown by TXANBDate(0) and adds the time as a
  // fraction of a day. Two days after the epoch at noon gives 2 + 12/24 = 2.5.
  EXPECT_EQ(TXANBDate::Encode({1900, 1, 1, 12, 0, 0}), 2.5);
  EXPECT_EQ(TXANBDate::Encode({1899, 12, 29, 6, 0, 0}), -1.25);  // the time counts forward
  // Year 2000 is divisible by 400 and so is a leap year, which makes its day 29 of month 2 valid.
  EXPECT_EQ(TXANBDate::Encode({2000, 2, 29, 0, 0, 0}), 36585.0);
  // Each case breaks one rule: a missing leap day, day 31 in a 30-day month, month 13, year 0,
  // hour 24, minute 60 or day 0. Encode yields an empty optional rather than a normalised date.
  for (const TXANBDate::TParts& invalid :
       {TXANBDate::TParts{2001, 2, 29}, TXANBDate::TParts{2003, 4, 31}, TXANBDate::TParts{2003, 13, 1},
        TXANBDate::TParts{0, 1, 1}, TXANBDate::TParts{2003, 1, 1, 24}, TXANBDate::TParts{2003, 1, 1, 0, 60},
        TXANBDate::TParts{2003, 1, 0}}) {
    EXPECT_FALSE(TXANBDate::Encode(invalid).has_value()) << invalid.year << "-" << invalid.month;
  }
  // Decode maps -1.25 back to the day before the epoch at hour 6, so the sign convention survives
  // the round trip.
  const TXANBDate::TParts back = TXANBDate::Decode(-1.25);
  EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour), std::make_tuple(1899, 12, 29, 6));
}

TEST(XanbValuesTest, CopiesKeepClassValueAndSource) {
  TObjectPtr<TXANBString> text(new TXANBString("abc"));
  auto* source = new TXanQVLDynamicString;
  source->SetValue("Settings/Name");
  // Once a dynamic source is bound, the text form shows the source's reference path instead of the
  // string's own text.
  source->Bind(text.get());
  EXPECT_EQ(text->TextForm(), "Settings/Name");

  // The clone keeps the plain value but gets its own source, bound back to the clone rather than
  // shared with the original. Its text form therefore still shows the path.
  TObjectPtr<TSuperXanObject> copy(text->Clone());
  ASSERT_TRUE(copy->Is<TXANBString>());
  auto& typed = static_cast<TXANBString&>(*copy);
  EXPECT_EQ(typed.Value(), "abc");
  ASSERT_NE(typed.symbolic_source(), nullptr);
  EXPECT_NE(typed.symbolic_source(), source);
  EXPECT_EQ(typed.symbolic_source()->typed_value(), &typed);
  EXPECT_EQ(typed.TextForm(), "Settings/Name");

  // Without a declared model flavour the model copy is of the same class.
  TObjectPtr<TXANBBase> model(text->ToModelValue());
  EXPECT_EQ(&model->ClassType(), &TXANBString::StaticClass());
}

TEST(XanbValuesTest, GivingASharedValueUpLowersItsUseCountFirst) {
  // free_immediately makes FreeObject act at once. It is switched off again at the end so later
  // tests see it off.
  ObjectSwitches().free_immediately = true;
  const int64_t live = ObjectSwitches().live_objects;
  auto* value = new TXANBInteger(1);
  value->AddUse();
  // With one added use, the first FreeObject only lowers the count to 0 and leaves the object
  // live. The second call frees it, bringing live_objects back to its starting value.
  FreeObject(value);
  EXPECT_EQ(value->use_count(), 0);
  EXPECT_EQ(ObjectSwitches().live_objects, live + 1);
  FreeObject(value);
  EXPECT_EQ(ObjectSwitches().live_objects, live);
  ObjectSwitches().free_immediately = false;
}

class XanbValuesStoreTest : public QVLBinTest {};

TEST_F(XanbValuesStoreTest, ValuesWriteThemselvesIntoPropertiesOfTheirKind) {
  TObjectPtr<TEveryKind> object(new TEveryKind);
  TObjectPtr<TXANBInt64> big(new TXANBInt64((int64_t{1} << 40) + 1));
  TObjectPtr<TXANBInteger> five(new TXANBInteger(5));
  TObjectPtr<TXANBExtended> half(new TXANBExtended(0.5L));
  TObjectPtr<TXANBBoolean> yes(new TXANBBoolean(true));
  TObjectPtr<TXANBString> text(new TXANBString("mot"));
  TObjectPtr<TXANBVector> vector(new TXANBVector({1, 2, 3}));

  // WriteToProperty finds the property by name and converts the value to that property's kind. It
  // returns false for a name the class lacks, as with Missing below.
  EXPECT_TRUE(big->WriteToProperty(*object, "Big"));
  EXPECT_EQ(object->big_, (int64_t{1} << 40) + 1);
  // A 32-bit integer widens into the 64-bit property, replacing the earlier value.
  EXPECT_TRUE(five->WriteToProperty(*object, "Big"));
  EXPECT_EQ(object->big_, 5);
  EXPECT_TRUE(five->WriteToProperty(*object, "Shades"));  // a set takes the bits
  EXPECT_EQ(object->shades_.bits, 5u);
  EXPECT_TRUE(half->WriteToProperty(*object, "Double"));
  EXPECT_EQ(object->double_, 0.5);
  EXPECT_TRUE(yes->WriteToProperty(*object, "Flag"));
  EXPECT_TRUE(object->flag_);
  EXPECT_TRUE(text->WriteToProperty(*object, "Text"));
  EXPECT_EQ(object->text_, "mot");
  EXPECT_TRUE(vector->WriteToProperty(*object, "Vector"));
  EXPECT_EQ(object->vector_, (TXanorVector{1, 2, 3}));
  EXPECT_FALSE(five->WriteToProperty(*object, "Missing"));
}

TEST_F(XanbValuesStoreTest, AValueGivenByReferenceIsWrittenAsTheReference) {
  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->items_ = new TNewList;
  auto* value = new TXANBExtended(0.1L);
  auto* source = new TXanQVLDynamicExtended;
  source->SetValue("Settings/Speed");
  // This first item is bound to Settings/Speed, so the save writes that reference in place of the
  // number 0.1.
  source->Bind(value);
  owner->items_->Add(value);
  owner->items_->Add(new TXANBExtended(0.1L));
  TObjectPtr<TXANBExtended> speed(new TXANBExtended(4));
  speed->SetFlag(kFlagHeld, true);  // the loaded list must not give it up
  // Registering speed under the same path lets the loader resolve the reference to this exact
  // object.
  database_->RegisterAbsolute("Settings/Speed", speed.get());

  auto* loaded = static_cast<TEveryKind*>(Load(Save({owner.get()})));
  ASSERT_EQ(loaded->items_->Count(), 2);
  EXPECT_EQ(loaded->items_->Object(0), speed.get());  // the reference resolved
  // The value itself travels as a single.
  ASSERT_TRUE(loaded->items_->Object(1)->Is<TXANBExtended>());
  EXPECT_EQ(static_cast<TXANBExtended*>(loaded->items_->Object(1))->Value(), static_cast<long double>(0.1f));
  // 0.1 has no exact binary form, so the round trip through float changes it and it no longer
  // equals the long double 0.1.
  EXPECT_NE(static_cast<TXANBExtended*>(loaded->items_->Object(1))->Value(), 0.1L);
  // The registration is removed before speed is released at the end of the test.
  database_->Remove("Settings/Speed");
}

}  // namespace
}  // namespace xan
