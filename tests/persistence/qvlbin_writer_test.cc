// The binary object writer: exact bytes of the layout in both variants,
// the width each value takes, what is left out, numbering, and the forms
// every element takes so that the reader reads back what was counted.
#include "persistence/qvlbin_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "persistence/property_values.h"
#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

using namespace qvlbin;

class QVLBinWriterTest : public QVLBinTest {};

// Header, then a record of class 0 holding one property entry of class C.
std::vector<uint8_t> WorkedExample() {
  // Non-optimised words are little-endian and every tag takes a full word. The 12-byte header, the
  // record's tag and class words (8 bytes), the byte entry (tag word, property word and value
  // byte, 9 bytes) and the end tag (4 bytes) bring the objects to 33. Class 0 named "C" adds 4+5
  // to reach 42, and property 0 of class 0 named "P" adds 4+4+5 to reach 55.
  std::vector<uint8_t> bytes;
  // The three header words are the offsets where the object, class and property sections end.
  for (uint32_t word : {33u, 42u, 55u}) PutU32(bytes, word);
  // Record tag 16 with class index 0, then entry tag 32 (a one-byte integer) on property index 0.
  for (uint32_t word : {16u, 0u, 32u, 0u}) PutU32(bytes, word);
  bytes.push_back(7);
  PutU32(bytes, 18);
  // Class table: index 0, then its name with a 32-bit length.
  PutU32(bytes, 0);
  PutString32(bytes, "C");
  // Property table: property 0, owned by class 0, then its name.
  PutU32(bytes, 0);
  PutU32(bytes, 0);
  PutString32(bytes, "P");
  return bytes;
}

TEST_F(QVLBinWriterTest, WorkedExampleNonOptimisedIs55Bytes) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  const std::vector<uint8_t> bytes = Save({object.get()});
  EXPECT_EQ(bytes.size(), 55u);
  EXPECT_EQ(bytes, WorkedExample());
  // Load returns the first top-level object, and the fixture frees everything it created.
  auto* loaded = static_cast<C*>(Load(bytes));
  ASSERT_TRUE(loaded != nullptr && loaded->Is<C>());
  EXPECT_EQ(loaded->p_, 7);
}

TEST_F(QVLBinWriterTest, WorkedExampleNetworkIs20Bytes) {
  // C registered first with P its first numbered property: a numbering of
  // our own where P is numbered before the class's other properties.
  TObjectPtr<TQVLBinHelper> numbering(new TQVLBinHelper);
  // P is numbered before its class so that it takes 0. NumberClass alone numbers the inherited
  // StreamAsExpanded_IFN first, as the registration test shows (base 0, P 1).
  const TPropInfo* p = C::StaticClass().FindPublishedProperty("P");
  numbering->NumberProperty(*p, C::StaticClass());
  numbering->NumberClass(C::StaticClass());
  ASSERT_EQ(numbering->ClassNumber(C::StaticClass()), 0);
  ASSERT_EQ(numbering->PropertyNumber(*p), 0);

  TObjectPtr<C> object(new C);
  object->p_ = 7;
  // The network variant writes numbers instead of tables, so the reader at 316 must be built on
  // this same numbering.
  TObjectPtr<TReseauQVLBin_Save> writer(new TReseauQVLBin_Save(numbering.get()));
  const std::vector<TSuperXanObject*> roots{object.get()};
  const std::vector<uint8_t> bytes = StreamVector(*writer->Save(roots));
  // Header: 20, where the objects end, then two 0xFF words for the absent tables. Record tag 0x10
  // with class 0 as a 16-bit word, entry tag 0x20 with property 0 as a 16-bit word and value 7,
  // then end tag 0x12: 12+3+4+1 = 20.
  const std::vector<uint8_t> expected{20,   0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x07, 0x12};
  EXPECT_EQ(bytes, expected);

  TObjectPtr<TReseauQVLBin_Load> reader(new TReseauQVLBin_Load(numbering.get()));
  auto* loaded = static_cast<C*>(reader->LoadBytes(bytes, loaded_.get()));
  ASSERT_TRUE(loaded != nullptr && loaded->Is<C>());
  EXPECT_EQ(loaded->p_, 7);
}

TEST_F(QVLBinWriterTest, RegistrationNumbersAncestorsPropertiesFirstAndOnce) {
  TObjectPtr<TQVLBinHelper> numbering(new TQVLBinHelper);
  // C takes class 0, TSquareTile 1 and TTriangleTile 2. The base's property is numbered once,
  // ahead of C's P, and Sides, inherited by both tiles, is numbered once, hence three properties.
  numbering->NumberClass(C::StaticClass());
  numbering->NumberClass(TSquareTile::StaticClass());
  numbering->NumberClass(TTriangleTile::StaticClass());
  const TXanClass& base = TSuperXanObject::StaticClass();
  EXPECT_EQ(numbering->PropertyNumber(*base.FindPublishedProperty("StreamAsExpanded_IFN")), 0);
  EXPECT_EQ(numbering->PropertyNumber(*C::StaticClass().FindPublishedProperty("P")), 1);
  EXPECT_EQ(numbering->PropertyNumber(*TSquareTile::StaticClass().FindPublishedProperty("Sides")), 2);
  EXPECT_EQ(numbering->ClassNumber(TTriangleTile::StaticClass()), 2);
  EXPECT_EQ(numbering->PropertyCount(), 3);

  // Xanor properties follow the published ones; methods get no number.
  numbering->NumberClass(TEveryKind::StaticClass());
  const TXanTypeInfo* descriptor = DescriptorOf(TEveryKind::StaticClass());
  const int32_t last_published =
      numbering->PropertyNumber(*TEveryKind::StaticClass().FindPublishedProperty("Link"));
  // The descriptor's Vector property takes the number right after the last published one.
  EXPECT_EQ(numbering->XanorNumber(*descriptor->Find("Vector")), last_published + 1);
  EXPECT_EQ(numbering->PropertyNumber(*TEveryKind::StaticClass().FindPublishedProperty("OnChange")), -1);
  EXPECT_TRUE(numbering->PropertyAt(last_published + 1)->IsXanor());
}

TEST_F(QVLBinWriterTest, IntegersTakeTheNarrowestTag) {
  struct TCase {
    int32_t value;
    std::vector<uint8_t> entry;  // after the record header, before tag 18
  };
  // 0 is the default, so no entry is written and the end tag sits at offset 20. 255 takes tag 32
  // and one byte, 256 and 65535 take tag 33 and two bytes, and 65536 and -1 take tag 0 and four
  // bytes. A negative value is never narrowed.
  const TCase cases[] = {
      {0, {}},
      {255, {32, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
      {256, {33, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01}},
      {65535, {33, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      {65536, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00}},
      {-1, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    TObjectPtr<C> object(new C);
    object->p_ = c.value;
    const std::vector<uint8_t> bytes = Save({object.get()});
    // Offset 20 is the 12-byte header plus the 8-byte record header.
    const std::vector<uint8_t> entry(bytes.begin() + 20,
                                     bytes.begin() + 20 + static_cast<long>(c.entry.size()));
    EXPECT_EQ(entry, c.entry);
    EXPECT_EQ(bytes[20 + c.entry.size()], 18);
    EXPECT_EQ(static_cast<C*>(Load(bytes))->p_, c.value);
  }
}

TEST_F(QVLBinWriterTest, TrueIsTag35AndFalseIsLeftOut) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  object->SetStreamAsExpanded_IFN(true);
  // StreamAsExpanded_IFN is written first, so it becomes stream property 0 with tag 35 and byte 1.
  // P follows as property 1 with tag 32 and 7, then end tag 18.
  std::vector<uint8_t> expected{35, 0, 0, 0, 0, 0, 0, 0, 1, 32, 0, 0, 0, 1, 0, 0, 0, 7, 18, 0, 0, 0};
  std::vector<uint8_t> bytes = Save({object.get()});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 42), expected);
  EXPECT_TRUE(Load(bytes)->StreamAsExpanded_IFN());

  object->SetStreamAsExpanded_IFN(false);
  bytes = Save({object.get()});
  // With the false flag left out, P is again property 0: stream indices cover only properties
  // actually written, so the bytes match the worked example.
  EXPECT_EQ(bytes, WorkedExample());
}

TEST_F(QVLBinWriterTest, AnObjectAtItsDefaultsIsHeaderAndEndOnly) {
  TObjectPtr<TSquareTile> square(new TSquareTile);
  const std::vector<uint8_t> bytes = Save({square.get()});
  std::vector<uint8_t> expected;
  // 24 = 12+8+4. The class table adds 4+(4+11) = 19 to reach 43, and with no properties the third
  // word is also 43.
  for (uint32_t word : {24u, 43u, 43u, 16u, 0u, 18u}) PutU32(expected, word);
  PutU32(expected, 0);
  PutString32(expected, "TSquareTile");
  EXPECT_EQ(bytes, expected);

  const std::vector<uint8_t> network = Save({square.get()}, true);
  // A 12-byte header, tag 16, a 16-bit class 0 and tag 18.
  ASSERT_EQ(network.size(), 16u);
  EXPECT_EQ(network[12], 16);
  EXPECT_EQ(network[15], 18);
}

TEST_F(QVLBinWriterTest, AnInheritedPropertyHasOneIndexInAStream) {
  TObjectPtr<TSquareTile> square(new TSquareTile);
  TObjectPtr<TTriangleTile> triangle(new TTriangleTile);
  square->sides_ = 4;
  triangle->sides_ = 3;
  const std::vector<uint8_t> bytes = Save({square.get(), triangle.get()});
  // Sides appears once in the property table, under class 0, and the triangle's record reuses
  // index 0.
  EXPECT_EQ(Dump(bytes),
            "@0       header: objects 12..54, classes ..94, properties ..111, Xanor properties ..111\n"
            "@54      class 0: TSquareTile\n"
            "@73      class 1: TTriangleTile\n"
            "@94      property 0: Sides of class 0 (TSquareTile)\n"
            "@12      Record class 0 (TSquareTile)\n"
            "@20        Byte property 0 (Sides) = 4\n"
            "@29      EndRecord\n"
            "@33      Record class 1 (TTriangleTile)\n"
            "@41        Byte property 0 (Sides) = 3\n"
            "@50      EndRecord\n");
  EXPECT_EQ(Load(bytes)->ClassType().ClassName(), std::string("TSquareTile"));
  // loaded_ keeps created objects in load order, so the triangle is second.
  EXPECT_EQ(static_cast<TTileBase*>(loaded_->Object(1))->sides_, 3);
}

TEST_F(QVLBinWriterTest, NetworkHeaderHasNoTablesAndNamesAreUpperCased) {
  TObjectPtr<C> object(new C);
  object->p_ = 1;
  database_->RegisterAbsolute("Zone/objet", object.get());
  const std::vector<uint8_t> bytes = Save({object.get()}, true);
  // Bytes 4..11, the two table offsets, are all 0xFF in the network variant.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 12), std::vector<uint8_t>(8, 0xFF));
  // 15 is the named-record tag. After the 16-bit class index, byte 15 is the one-byte name length
  // (10), and the upper-cased name follows.
  ASSERT_EQ(bytes[12], 15);
  EXPECT_EQ(bytes[15], 10);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 26), "ZONE/OBJET");
  TSuperXanObject* loaded = Load(bytes, true);
  // A lower-case lookup finds the loaded copy, which registered itself under the name.
  EXPECT_EQ(database_->Find("zone/objet", "").object, loaded);
}

TEST_F(QVLBinWriterTest, NetworkStringsAreLimitedTo255Characters) {
  TObjectPtr<TEveryKind> object(new TEveryKind);
  object->text_ = std::string(255, 'x');
  // 255 fits the one-byte length. One more character throws in the network variant, but not in the
  // non-optimised one, whose length is a 32-bit word.
  const std::vector<uint8_t> bytes = Save({object.get()}, true);
  EXPECT_EQ(static_cast<TEveryKind*>(Load(bytes, true))->text_, object->text_);
  object->text_ += 'x';
  EXPECT_THROW(Save({object.get()}, true), ECallerError);
  EXPECT_NO_THROW(Save({object.get()}, false));
}

TEST_F(QVLBinWriterTest, TheFingerprintIsTheCodecSignature) {
  // The empty list gives the signature's starting value.
  EXPECT_EQ(RegistrySignature({}), "FACE");
  // A NUL byte brings the value to 0, where it stays.
  const std::vector<std::string> zero{std::string("A\0B", 3)};
  EXPECT_EQ(RegistrySignature(zero), "0000");
  const std::vector<std::string> keys = RegisteredClassKeys();
  ASSERT_FALSE(keys.empty());
  // The registry's keys, upper-cased as its dictionary stores them.
  for (const std::string& key : keys) {
    EXPECT_EQ(std::count_if(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; }), 0) << key;
  }
  EXPECT_NE(std::find(keys.begin(), keys.end(), "TEVERYKIND"), keys.end());
  // The network codec's signature is the one computed over the registry's class keys.
  EXPECT_EQ(EnsureSingleton<TQVLDatabaseCodec_QVLBin_Reseau>()->GetSignature(), RegistrySignature(keys));
}

TEST_F(QVLBinWriterTest, ACyclicGraphIsRefusedAndTheNextSaveStartsClean) {
  TObjectPtr<TEveryKind> first(new TEveryKind);
  auto* second = new TEveryKind;
  first->child_ = second;
  second->child_ = first.get();
  // Both variants detect the cycle and throw instead of recursing.
  for (const bool network : {false, true}) EXPECT_THROW(Save({first.get()}, network), ECallerError);
  // The cycle is undone before the objects are released.
  second->child_ = nullptr;

  TObjectPtr<C> object(new C);
  object->p_ = 7;
  // The next save equals the worked example byte for byte, so no class or property index from the
  // aborted saves carries over.
  EXPECT_EQ(Save({object.get()}), WorkedExample());
}

TEST_F(QVLBinWriterTest, EveryValueObjectReadsBackAsAnElement) {
  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->items_ = new TNewList;
  TXanorMatrix matrix;
  // Each cell gets a distinct value, i/4.
  for (size_t i = 0; i < 16; ++i) matrix.cells[i] = static_cast<float>(i) / 4;
  const std::vector<TSuperXanObject*> values{
      new TXANBInteger(-5),
      new TXANBInt64(int64_t{1} << 40),
      new TXANBExtended(2.5L),
      new TXANBString("texte"),
      new TXANBDate(45000.25),
      new TXANBVertex(std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}),
      new TXANBVector(TXanorVector{1, 2, 3}),
      new TXANBMatrix4x4(matrix),
      new TXANBTripleInteger(TXanorTripleInteger{-1, 0, 1}),
      new TXANBRGB(TXanorColor{0.25f, 0.5f, 0.75f, 0}),
      new TXANBRGBA(TXanorColor{0.25f, 0.5f, 0.75f, 1}),
      new TXANBBytePacket(TXanorBytePacket{0, {1, 2, 3}}),
      new TXANBBytePacket(TXanorBytePacket{77, {4, 5}}),
      new TXAND3DColor(0x11223344),
      new TXANBBoolean(true),
  };
  for (TSuperXanObject* value : values) owner->items_->Add(value);
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network);
    // Each variant saves and loads in one go. FreeLoaded at 521 empties loaded_ before the next
    // variant.
    auto* loaded = static_cast<TEveryKind*>(Load(Save({owner.get()}, network), network));
    ASSERT_EQ(loaded->items_->Count(), static_cast<int>(values.size()));
    // The last value is left out of the class check because the boolean comes back as an integer.
    for (size_t i = 0; i + 1 < values.size(); ++i) {
      SCOPED_TRACE(values[i]->ClassName());
      TSuperXanObject* back = loaded->items_->Object(static_cast<int>(i));
      ASSERT_EQ(&back->ClassType(), &values[i]->ClassType());
    }
    auto item = [&](int i) { return loaded->items_->Object(i); };
    EXPECT_EQ(static_cast<TXANBInteger*>(item(0))->Value(), -5);
    EXPECT_EQ(static_cast<TXANBInt64*>(item(1))->Value(), int64_t{1} << 40);
    EXPECT_EQ(static_cast<TXANBExtended*>(item(2))->Value(), 2.5L);
    EXPECT_EQ(static_cast<TXANBString*>(item(3))->Value(), "texte");
    EXPECT_EQ(static_cast<TXANBDate*>(item(4))->Value(), 45000.25);
    EXPECT_EQ(static_cast<TXANBVertex*>(item(5))->Payload()[7], 8);
    EXPECT_EQ(static_cast<TXANBVector*>(item(6))->Payload(), (TXanorVector{1, 2, 3}));
    EXPECT_EQ(static_cast<TXANBMatrix4x4*>(item(7))->Payload(), matrix);
    EXPECT_EQ(static_cast<TXANBTripleInteger*>(item(8))->Payload(), (TXanorTripleInteger{-1, 0, 1}));
    EXPECT_EQ(static_cast<TXANBRGB*>(item(9))->Payload(), (TXanorColor{0.25f, 0.5f, 0.75f, 0}));
    EXPECT_EQ(static_cast<TXANBRGBA*>(item(10))->Payload(), (TXanorColor{0.25f, 0.5f, 0.75f, 1}));
    // Packets with tag 0 and tag 77 must both survive the round trip.
    EXPECT_EQ(static_cast<TXANBBytePacket*>(item(11))->Payload(), (TXanorBytePacket{0, {1, 2, 3}}));
    EXPECT_EQ(static_cast<TXANBBytePacket*>(item(12))->Payload(), (TXanorBytePacket{77, {4, 5}}));
    EXPECT_EQ(static_cast<TXAND3DColor*>(item(13))->Payload(), 0x11223344u);
    // A boolean element travels as an integer.
    ASSERT_TRUE(item(14)->Is<TXANBInteger>());
    EXPECT_EQ(static_cast<TXANBInteger*>(item(14))->Value(), 1);
    FreeLoaded();
  }
}

TEST_F(QVLBinWriterTest, EmptyContainersInsideAListAreWrittenAndCounted) {
  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->items_ = new TNewList;
  // One of each container kind, all empty, then an integer. A count of 7, with the integer at
  // index 6, shows that each empty container kept its place in the stream.
  for (TSuperXanObject* empty : std::initializer_list<TSuperXanObject*>{
           new TNewList, new TIntegerList, new TSingleList, new TNewStringList, new TXanDico, new TStack}) {
    owner->items_->Add(empty);
  }
  owner->items_->Add(new TXANBInteger(9));
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network);
    auto* loaded = static_cast<TEveryKind*>(Load(Save({owner.get()}, network), network));
    ASSERT_EQ(loaded->items_->Count(), 7);
    EXPECT_TRUE(loaded->items_->Object(0)->Is<TNewList>());
    EXPECT_TRUE(loaded->items_->Object(1)->Is<TIntegerList>());
    EXPECT_TRUE(loaded->items_->Object(2)->Is<TSingleList>());
    EXPECT_TRUE(loaded->items_->Object(3)->Is<TNewStringList>());
    EXPECT_TRUE(loaded->items_->Object(4)->Is<TXanDico>());
    EXPECT_TRUE(loaded->items_->Object(5)->Is<TStack>());
    EXPECT_EQ(static_cast<TXANBInteger*>(loaded->items_->Object(6))->Value(), 9);
    FreeLoaded();
  }
}

TEST_F(QVLBinWriterTest, NilElementIsTag34AtItsPosition) {
  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->items_ = new TNewList;
  owner->items_->Add(new TXANBInteger(1));
  owner->items_->Add(nullptr);
  owner->items_->Add(new TXANBInteger(3));
  const std::vector<uint8_t> bytes = Save({owner.get()});
  // The dump shows Nil as its own indented line inside the list.
  EXPECT_NE(Dump(bytes).find("  Nil\n"), std::string::npos);
  auto* loaded = static_cast<TEveryKind*>(Load(bytes));
  ASSERT_EQ(loaded->items_->Count(), 3);
  EXPECT_EQ(loaded->items_->Object(1), nullptr);
  EXPECT_EQ(static_cast<TXANBInteger*>(loaded->items_->Object(2))->Value(), 3);
}

TEST_F(QVLBinWriterTest, AColourWithAlphaIsKeptWhenOnlyItsRedIsZero) {
  TObjectPtr<TEveryKind> object(new TEveryKind);
  object->rgba_ = {0, 0.5f, 0.5f, 1};
  // A zero red channel must not lose the other channels or the alpha.
  auto* loaded = static_cast<TEveryKind*>(Load(Save({object.get()})));
  EXPECT_EQ(loaded->rgba_, object->rgba_);
}

}  // namespace
}  // namespace xan::qvlbin_test
