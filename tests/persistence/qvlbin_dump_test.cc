// The stream listing: what it shows of a known stream, and that it refuses
// a malformed stream with the reader's own error.
#include "persistence/qvlbin_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

// Fixture with no members of its own; Save, Load, Dump, Writer, TFullGraph and the C and
// TEveryKind classes come from the shared QVLBin test support.
class QVLBinDumpTest : public QVLBinTest {};

// The non-optimised stream of TFullGraph as the listing shows it ("Caf\xE9" is Café).
constexpr const char* kFullGraphDump =
    "@0       header: objects 12..1399, classes ..1454, properties ..1858, Xanor properties ..2073\n"
    "@1399    class 0: C\n"
    "@1408    class 1: TEveryKind\n"
    "@1426    class 2: TFixed\n"
    "@1440    class 3: TStack\n"
    "@1454    property 0: P of class 0 (C)\n"
    "@1467    property 1: Integer of class 1 (TEveryKind)\n"
    "@1486    property 2: Unsigned of class 1 (TEveryKind)\n"
    "@1506    property 3: Letter of class 1 (TEveryKind)\n"
    "@1524    property 4: Wide of class 1 (TEveryKind)\n"
    "@1540    property 5: Shade of class 1 (TEveryKind)\n"
    "@1557    property 6: Shades of class 1 (TEveryKind)\n"
    "@1575    property 7: Flag of class 1 (TEveryKind)\n"
    "@1591    property 8: Single of class 1 (TEveryKind)\n"
    "@1609    property 9: Double of class 1 (TEveryKind)\n"
    "@1627    property 10: Extended of class 1 (TEveryKind)\n"
    "@1647    property 11: Text of class 1 (TEveryKind)\n"
    "@1663    property 12: Variant of class 1 (TEveryKind)\n"
    "@1682    property 13: Big of class 1 (TEveryKind)\n"
    "@1697    property 14: Integers of class 1 (TEveryKind)\n"
    "@1717    property 15: Singles of class 1 (TEveryKind)\n"
    "@1736    property 16: Items of class 1 (TEveryKind)\n"
    "@1753    property 17: Names of class 1 (TEveryKind)\n"
    "@1770    property 18: Dico of class 1 (TEveryKind)\n"
    "@1786    property 19: Formation of class 1 (TEveryKind)\n"
    "@1807    property 20: Child of class 1 (TEveryKind)\n"
    "@1824    property 21: Father of class 1 (TEveryKind)\n"
    "@1842    property 22: Link of class 1 (TEveryKind)\n"
    "@1858    Xanor property 23: Vector of class 1 (TEveryKind)\n"
    "@1876    Xanor property 24: ItemsX of class 1 (TEveryKind)\n"
    "@1894    Xanor property 25: ClassRef of class 1 (TEveryKind)\n"
    "@1914    Xanor property 26: NamesX of class 1 (TEveryKind)\n"
    "@1932    Xanor property 27: Matrix of class 1 (TEveryKind)\n"
    "@1950    Xanor property 28: Packet of class 1 (TEveryKind)\n"
    "@1968    Xanor property 29: Tagged of class 1 (TEveryKind)\n"
    "@1986    Xanor property 30: Triple of class 1 (TEveryKind)\n"
    "@2004    Xanor property 31: Rgb of class 1 (TEveryKind)\n"
    "@2019    Xanor property 32: Rgba of class 1 (TEveryKind)\n"
    "@2035    Xanor property 33: Color24 of class 1 (TEveryKind)\n"
    "@2054    Xanor property 34: Color32 of class 1 (TEveryKind)\n"
    "@12      NamedRecord class 0 (C) name \"Graphe/Partage\"\n"
    "@38        Integer property 0 (P) = 70000\n"
    "@50      EndRecord\n"
    "@54      Record class 1 (TEveryKind)\n"
    "@62        Integer property 1 (Integer) = -1\n"
    "@74        Integer property 2 (Unsigned) = -16\n"
    "@86        String property 3 (Letter) = \"x\"\n"
    "@99        Word property 4 (Wide) = 300\n"
    "@109       Byte property 5 (Shade) = 2\n"
    "@118       Byte property 6 (Shades) = 10\n"
    "@127       Boolean property 7 (Flag) = true\n"
    "@136       Single property 8 (Single) = 1.5\n"
    "@148       Double property 9 (Double) = -2.25\n"
    "@164       Extended property 10 (Extended) = 0.333333333\n"
    "@182       String property 11 (Text) = \"Caf\xE9\"\n"
    "@198       Variant property 12 (Variant) = 03 00 00 00 00 00 00 00 2A 00 00 00 00 00 00 00\n"
    "@222       Int64 property 13 (Big) = -1099511627776\n"
    "@238       IntegerList property 14 (Integers) [3] 1 -2 70000\n"
    "@262       SingleList property 15 (Singles) [1] 0.5\n"
    "@278       ObjectList property 16 (Items) [23]\n"
    "@290         Integer = 5\n"
    "@298         Single = 0.5\n"
    "@306         String = \"s\"\n"
    "@315         Double = 44000.5\n"
    "@327         Vertex = 1 2 3 4 5 6 7 8\n"
    "@363         Vector = 1 2 3\n"
    "@379         Matrix = 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 0\n"
    "@447         BytePacket = 2 bytes 01 02\n"
    "@457         TaggedPacket = tag 9, 1 bytes 03\n"
    "@470         TripleInteger = 1 2 3\n"
    "@486         RGB = 1 0 0 0\n"
    "@506         RGBA = 0 1 0 1\n"
    "@526         Int64 = 34359738368\n"
    "@538         Nil\n"
    "@542         NamedObject = name \"Graphe/Partage\"\n"
    "@564         Record class 2 (TFixed), by position\n"
    "@572           Boolean StreamAsExpanded_IFN = false\n"
    "@581           Word Count = 300\n"
    "@591           Byte Shade = 1\n"
    "@600           Boolean Flag = true\n"
    "@609           String Letter = \"q\"\n"
    "@618           String Label = \"fixe\"\n"
    "@630           Single Ratio = 0.75\n"
    "@638           Double Weight = 9.5\n"
    "@650           Extended Precise = 2.5\n"
    "@664           Int64 Big = 5\n"
    "@676           Object Values IntegerList [1] 4\n"
    "@692           Owner Owner (owner)\n"
    "@696           Variant Variant = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "@716         IntegerList [1] 13\n"
    "@728         SingleList [1] 14\n"
    "@740         StringList [1]\n"
    "@748           \"e\"\n"
    "@753         ObjectList [1]\n"
    "@761           Integer = 11\n"
    "@769         Dictionary [1]\n"
    "@782           \"K\": String = \"v\"\n"
    "@791         FormationList class 3 (TStack) [1]\n"
    "@803           Integer = 12\n"
    "@811         Reference = name \"Graphe/Partage\"\n"
    "@833       StringList property 17 (Names) [2]\n"
    "@845         \"un\"\n"
    "@851         \"deux\"\n"
    "@859       Dictionary property 18 (Dico) [3]\n"
    "@879         \"BETA\": NamedObject = name \"Graphe/Partage\"\n"
    "@910         \"GAMMA\": Reference = name \"Graphe/Partage\"\n"
    "@941         \"ALPHA\": Integer = 1\n"
    "@949       FormationList property 19 (Formation) class 3 (TStack) [2]\n"
    "@965         Integer = 1\n"
    "@973         String = \"deux\"\n"
    "@985       Object property 20 (Child)\n"
    "@993         Record class 1 (TEveryKind)\n"
    "@1001          Owner property 21 (Father)\n"
    "@1009          NamedObject property 22 (Link) = name \"Graphe/Partage\"\n"
    "@1035          XanorReference property 23 (Vector) = name \"Graphe/Vecteur\"\n"
    "@1061          ObjectList property 24 (ItemsX) [0]\n"
    "@1073          ClassRef property 25 (ClassRef) = nil\n"
    "@1085          StringList property 26 (NamesX) [0]\n"
    "@1097        EndRecord\n"
    "@1101      Owner property 21 (Father)\n"
    "@1109      Reference property 22 (Link) = name \"Graphe/Partage\"\n"
    "@1135      Vector property 23 (Vector) = 1 2 3\n"
    "@1155      ObjectList property 24 (ItemsX) [1]\n"
    "@1167        Integer = 21\n"
    "@1175      Matrix property 27 (Matrix) = 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 0\n"
    "@1247      BytePacket property 28 (Packet) = 3 bytes 01 02 03\n"
    "@1262      ClassRef property 25 (ClassRef) = class 0 (C)\n"
    "@1274      TaggedPacket property 29 (Tagged) = tag 5, 1 bytes 06\n"
    "@1291      TripleInteger property 30 (Triple) = 1 2 3\n"
    "@1311      StringList property 26 (NamesX) [1]\n"
    "@1323        \"x\"\n"
    "@1328      RGB property 31 (Rgb) = 0.5 0.25 0.125\n"
    "@1348      RGBA property 32 (Rgba) = 0.5 0.25 0.125 1\n"
    "@1372      Color24 property 33 (Color24) = 11259375\n"
    "@1383      Color32 property 34 (Color32) = 16909060\n"
    "@1395    EndRecord\n";

// Each listing line starts with "@" and the byte offset of what it describes, padded to a fixed
// column, then two spaces of indent per nesting level.
TEST_F(QVLBinDumpTest, ListsHeaderTablesAndOneIndentedLinePerTag) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  // Offsets of the smallest stream: a 12-byte header, the one record from 12 to 33 (8 bytes of
  // record header, 9 for the property, 4 for EndRecord), the class table to 42, the property table
  // to 55, and an empty Xanor table since it also ends at 55. Tables are listed before the objects
  // even though the objects come first in the bytes. The value 7 is listed as a Byte property,
  // while 70000 in the full graph is listed as Integer.
  EXPECT_EQ(Dump(Save({object.get()})),
            "@0       header: objects 12..33, classes ..42, properties ..55, Xanor properties ..55\n"
            "@33      class 0: C\n"
            "@42      property 0: P of class 0 (C)\n"
            "@12      Record class 0 (C)\n"
            "@20        Byte property 0 (P) = 7\n"
            "@29      EndRecord\n");

  // The second stream nests a record inside an object list inside the owner, to check that deeper
  // tags are indented further and that strings are quoted with escapes.
  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->names_ = new TNewStringList;
  owner->names_->Add("a\"b");
  owner->items_ = new TNewList;
  owner->items_->Add(object.get());
  object->SetFlag(kFlagHeld, true);
  // Only substrings are checked here, since the offsets of this stream are not pinned.
  const std::string dump = Dump(Save({owner.get()}, true), true);
  EXPECT_NE(dump.find("  ObjectList property "), std::string::npos);
  EXPECT_NE(dump.find("      Record class "), std::string::npos);
  EXPECT_NE(dump.find("        Byte property "), std::string::npos);
  // The embedded quote of a"b is listed as \x22 inside the quotes, whereas the byte \xE9 of Café
  // in the full listing appears as is.
  EXPECT_NE(dump.find("\"a\\x22b\""), std::string::npos);
  // Empties the list so owner no longer refers to object, which its own TObjectPtr still holds
  // when the test ends.
  owner->items_->Clear();
}

// Every tag of the format in one stream, listed in full: the listing of
// each payload is pinned.
TEST_F(QVLBinDumpTest, AGraphUsingEveryTagIsListedInFull) {
  // TFullGraph builds objects that between them use every tag; Writer(false) saves its top-level
  // objects and notations as the stream pinned in kFullGraphDump.
  TFullGraph graph;
  const std::vector<TSuperXanObject*> top_level = graph.TopLevel();
  const std::vector<uint8_t> bytes =
      StreamVector(*Writer(false).Save(top_level, nullptr, graph.notations.get()));
  const std::string dump = Dump(bytes);
  // Comparing the whole text pins every offset too, so a one-byte change anywhere in the writer
  // shifts the later "@" columns and fails here.
  EXPECT_EQ(dump, kFullGraphDump);
}

// The listing and the loader must both reject each damaged stream with the same message, so the
// listing checks the format by the same rules as the loader.
TEST_F(QVLBinDumpTest, MalformedStreamsAreRefusedWithTheReadersError) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  const std::vector<uint8_t> example = Save({object.get()});
  // at is the byte offset to overwrite and value the byte put there.
  struct TCase {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // Each case changes one byte of the small stream laid out in the first test: offset 1 lies in
  // the header, 37 inside class 0 which starts at 33, 12 is the record's first byte, and 45 is
  // inside property 0 which starts at 42.
  const TCase cases[] = {
      {"objects end past the stream", 1, 0x10},
      {"class name past the end", 37, 100},
      {"record header neither 15 nor 16", 12, 17},
      {"negative property index of the table", 45, 0x80},
  };
  for (const TCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Each case starts from a fresh copy, so only one byte differs from the valid stream.
    std::vector<uint8_t> bytes = example;
    bytes[test_case.at] = test_case.value;
    // Both strings stay empty when no ECorruptData is thrown, so an empty dump_error fails the
    // first check and a reader that does not throw fails the equality.
    std::string dump_error;
    std::string reader_error;
    try {
      DumpQVLBin(bytes, false);
    } catch (const ECorruptData& error) {
      dump_error = error.what();
    }
    try {
      Load(bytes);
    } catch (const ECorruptData& error) {
      reader_error = error.what();
    }
    EXPECT_FALSE(dump_error.empty());
    EXPECT_EQ(dump_error, reader_error);
  }
  // Every proper prefix, from the empty span up to one byte short of the whole stream, must be
  // refused, so no read by the listing runs past the end of its input.
  for (size_t length = 0; length < example.size(); ++length) {
    // The span views the first length bytes of example without copying; length is streamed into
    // the failure message to show which prefix was not refused.
    EXPECT_THROW(DumpQVLBin(std::span<const uint8_t>(example.data(), length), false), ECorruptData) << length;
  }
}

}  // namespace
}  // namespace xan::qvlbin_test
