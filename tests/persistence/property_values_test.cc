// Properties read by name as value objects, and value objects stored into
// properties, published and Xanor.
#include "persistence/property_values.h"

#include <gtest/gtest.h>

#include <string>

#include "core/collector.h"

namespace xan {
namespace {

// Test class with a published property or Xanor field of each kind the value conversions handle,
// plus kinds that read as no value.
class TGauge : public TSuperXanObject {
  XAN_CLASS(TGauge, TSuperXanObject)
  XAN_PUBLISHED(TGauge) {
    // Six published properties, each bound to a member by pointer and looked up by the quoted
    // name; Child is an object pointer and the rest are plain values.
    return {XanProp<&TGauge::size_>("Size"),   XanProp<&TGauge::ratio_>("Ratio"),
            XanProp<&TGauge::label_>("Label"), XanProp<&TGauge::big_>("Big"),
            XanProp<&TGauge::on_>("On"),       XanProp<&TGauge::child_>("Child")};
  }
  XAN_XANOR(TGauge) {
    // Four Xanor fields, each tagged with the kind that decides its value class: Position and Tint
    // read as vector and RGBA values, Packed as a 3D colour carrying the raw 32-bit word, and
    // Triple as no value at all.
    XanorDescriptor<TGauge>()
        .Field<TXanorKind::kVector, &TGauge::position_>("Position")
        .Field<TXanorKind::kRGBA, &TGauge::tint_>("Tint")
        .Field<TXanorKind::kColor32, &TGauge::packed_>("Packed")
        .Field<TXanorKind::kTripleInteger, &TGauge::triple_>("Triple");
  }

 public:
  int32_t size_ = 12;
  double ratio_ = 0.5;
  std::string label_ = "jauge";
  // Starts at 1 so the refused assignment to Big can be seen to leave it unchanged.
  int64_t big_ = 1;
  bool on_ = true;
  // Null until a test points it at another gauge; reading Child gives back that object itself, not
  // a new value.
  TGauge* child_ = nullptr;
  TXanorVector position_{1, 2, 3};
  TXanorColor tint_{0.25f, 0.5f, 0.75f, 1};
  uint32_t packed_ = 0x11223344u;
  TXanorTripleInteger triple_;
};
XAN_IMPLEMENT_CLASS(TGauge)

class PropertyValuesTest : public ::testing::Test {
 protected:
  // Disposes what the collector gathered during the test, so objects from one test are not left
  // over for the next.
  void TearDown() override { DisposeAllCollected(); }
};

TEST_F(PropertyValuesTest, EachKindReadsAsItsValueClass) {
  TObjectPtr<TGauge> gauge(new TGauge);
  TObjectPtr<TGauge> child(new TGauge);
  gauge->child_ = child.get();
  struct TCase {
    const char* property;
    const TXanClass* expected;  // null: no value
  };
  // Size and On both read as integers, so the bool On becomes an integer value.
  const TCase cases[] = {
      {"Size", &TXANBInteger::StaticClass()},
      {"On", &TXANBInteger::StaticClass()},
      {"Ratio", &TXANBExtended::StaticClass()},
      {"Label", &TXANBString::StaticClass()},
      {"Position", &TXANBVector::StaticClass()},
      {"Tint", &TXANBRGBA::StaticClass()},
      {"Packed", &TXAND3DColor::StaticClass()},
      {"Big", nullptr},
      {"Triple", nullptr},
      {"Missing", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.property);
    // Each value found is a new temporary object that the caller must free, which the loop does
    // with FreeObject once its class is checked.
    const TPropertyValue value = PropertyValueByName(*gauge, c.property);
    // Big (64-bit), Triple and the unknown name all give a null value, so there is nothing to
    // free.
    if (c.expected == nullptr) {
      EXPECT_EQ(value.value, nullptr);
      continue;
    }
    ASSERT_NE(value.value, nullptr);
    EXPECT_EQ(&value.value->ClassType(), c.expected);
    EXPECT_TRUE(value.is_temporary);
    FreeObject(value.value);
  }
  // An object property hands back the object it points to, marked as not temporary, so it must not
  // be freed here.
  const TPropertyValue held = PropertyValueByName(*gauge, "Child");
  EXPECT_EQ(held.value, child.get());
  EXPECT_FALSE(held.is_temporary);

  // This temporary is taken by a TObjectPtr instead of FreeObject; its payload keeps the packed
  // word 0x11223344 unchanged.
  TObjectPtr<TSuperXanObject> packed(PropertyValueByName(*gauge, "Packed").value);
  EXPECT_EQ(static_cast<TXAND3DColor*>(packed.get())->Payload(), 0x11223344u);
}

TEST_F(PropertyValuesTest, AssigningFollowsThePropertysKind) {
  TObjectPtr<TGauge> gauge(new TGauge);
  TObjectPtr<TGauge> other(new TGauge);
  TObjectPtr<TXANBInteger> five(new TXANBInteger(5));
  TObjectPtr<TXANBExtended> precise(new TXANBExtended(2.75L));
  TObjectPtr<TXANBString> text(new TXANBString("texte"));
  TObjectPtr<TXANBVector> vector(new TXANBVector({4, 5, 6}));
  TObjectPtr<TXANBRGBA> colour(new TXANBRGBA({0, 0.5f, 1, 1}));

  // Assignment converts to the property's own type: the extended 2.75 stored into the 32-bit Size
  // keeps only 2.
  EXPECT_TRUE(AssignValueByName(*gauge, "Size", precise.get()));
  EXPECT_EQ(gauge->size_, 2);
  // An integer widens into the double Ratio as 5.0, and into the string Label as its decimal text
  // "5".
  EXPECT_TRUE(AssignValueByName(*gauge, "Ratio", five.get()));
  EXPECT_EQ(gauge->ratio_, 5.0);
  EXPECT_TRUE(AssignValueByName(*gauge, "Ratio", precise.get()));
  EXPECT_EQ(gauge->ratio_, 2.75);
  EXPECT_TRUE(AssignValueByName(*gauge, "Label", five.get()));
  EXPECT_EQ(gauge->label_, "5");
  EXPECT_TRUE(AssignValueByName(*gauge, "Label", text.get()));
  EXPECT_EQ(gauge->label_, "texte");
  EXPECT_TRUE(AssignValueByName(*gauge, "Position", vector.get()));
  EXPECT_EQ(gauge->position_, (TXanorVector{4, 5, 6}));
  EXPECT_TRUE(AssignValueByName(*gauge, "Tint", colour.get()));
  EXPECT_EQ(gauge->tint_, (TXanorColor{0, 0.5f, 1, 1}));
  // An object property takes the value object itself, so child_ ends up pointing at other.
  EXPECT_TRUE(AssignValueByName(*gauge, "Child", other.get()));
  EXPECT_EQ(gauge->child_, other.get());

  // Left unchanged: a value of the wrong class for an object property, a
  // kind without assignment, a vector for a colour, an unknown name.
  EXPECT_FALSE(AssignValueByName(*gauge, "Child", five.get()));
  EXPECT_EQ(gauge->child_, other.get());
  EXPECT_FALSE(AssignValueByName(*gauge, "Big", five.get()));
  EXPECT_EQ(gauge->big_, 1);
  EXPECT_FALSE(AssignValueByName(*gauge, "Tint", vector.get()));
  // Packed reads as a 3D colour value, yet does not take an integer value.
  EXPECT_FALSE(AssignValueByName(*gauge, "Packed", five.get()));
  EXPECT_FALSE(AssignValueByName(*gauge, "Missing", five.get()));
}

}  // namespace
}  // namespace xan
