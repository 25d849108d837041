// The grammar's actions: what each form of value builds, constant folding
// with its precedence and limits, names, constants, semantic groups,
// headers, and the parses that must fail (with where and why).
#include "qvl/qvl_yacc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qvl/qvl_text_writer.h"
#include "tests/qvl/qvl_language_test_support.h"

namespace xan::qvl_test {
namespace {

struct ValueCase {
  const char* value;
  const char* expected;  // "Class text", "none", or "error LINE:COLUMN: message"
  // Text placed before the object, such as constants or groups.
  const char* prelude = "";
};

class QVLYaccTest : public QVLLanguageTest {
 protected:
  // Each value as expected; and what fmt writes for a text that parses
  // parses to the same dump.
  void ExpectValues(std::initializer_list<ValueCase> cases) {
    for (const ValueCase& c : cases) {
      SCOPED_TRACE(std::string(c.prelude) + " a = " + c.value);
      // MemberValue gives "Class text", "none" or an error.
      EXPECT_EQ(MemberValue(c.value, c.prelude), c.expected);
      // The two DumpAndFormat runs below add their own messages. Restoring the copy afterwards
      // leaves messages_ holding only what MemberValue's parse reported.
      const std::vector<std::string> messages = messages_;
      const TDumped first =
          DumpAndFormat(std::string(c.prelude) + "\nobject o : TQVLTarget\n a = " + c.value + "\nend\n");
      // Only texts that parse get the round trip: fmt's output is parsed again and must dump to
      // the same JSON.
      if (!first.json.starts_with("error")) {
        EXPECT_EQ(DumpAndFormat(first.text).json, first.json) << first.text;
      }
      messages_ = messages;
    }
  }
};

TEST_F(QVLYaccTest, FoldingFollowsPrecedenceAndAssociativity) {
  // * and div share a level and go left to right: 2 * 3 div 4 = 6 div 4 = 1. -7 div 2 = -3 rounds
  // toward zero, and -7 % 3 = -1 keeps the dividend's sign. A float operand gives
  // TMemXANBExtended. "and" binds tighter than "or", and "not" tighter than both.
  ExpectValues({
      {"1 + 2 * 3", "TMemXANBInteger 7"},
      {"1 - 2 - 3", "TMemXANBInteger -4"},
      {"-2 * 3", "TMemXANBInteger -6"},
      {"(1 + 2) * 3", "TMemXANBInteger 9"},
      {"2 * 3 div 4", "TMemXANBInteger 1"},
      {"7 div 2", "TMemXANBInteger 3"},
      {"-7 DIV 2", "TMemXANBInteger -3"},
      {"-7 % 3", "TMemXANBInteger -1"},
      {"1 + 2 % 2", "TMemXANBInteger 1"},
      {"1.5 * 2", "TMemXANBExtended 3"},
      {"1 + 0.5", "TMemXANBExtended 1.5"},
      {"1 div 4.0", "TMemXANBExtended 0.25"},
      {"'ab' + 'c' + \"d\"", "TMemXANBString 'abcd'"},
      {"TRUE and FALSE", "TMemXANBBoolean FALSE"},
      {"FALSE or TRUE and FALSE", "TMemXANBBoolean FALSE"},
      {"not TRUE or TRUE", "TMemXANBBoolean TRUE"},
      {"not not TRUE", "TMemXANBBoolean TRUE"},
  });
}

TEST_F(QVLYaccTest, IntegersKeepTheirLimits) {
  // $ffffffff is −1 in 32 bits, and leading zeros beyond eight digits are allowed. 3000000000 does
  // not fit 32 bits, so alone it becomes an extended, but a sum wraps: 3000000000 − 4294967296 =
  // −1294967296.
  ExpectValues({
      {"$FF", "TMemXANBInteger 255"},
      {"-$FF", "TMemXANBInteger -255"},
      {"$ffffffff", "TMemXANBInteger -1"},
      {"$000000000A", "TMemXANBInteger 10"},
      {"2147483647", "TMemXANBInteger 2147483647"},
      {"-2147483648", "TMemXANBInteger -2147483648"},
      {"3000000000", "TMemXANBExtended 3000000000"},
      {"2147483647 + 1", "TMemXANBInteger -2147483648"},
      {"3000000000 + 0", "TMemXANBInteger -1294967296"},
      {"9223372036854775807", "TMemXANBExtended 9223372036854775807"},
  });
}

TEST_F(QVLYaccTest, OperationsThatCannotBeFoldedAreKeptOrRefused) {
  // A name keeps the operation as a node, written back with only the parentheses it needs. Strings
  // minus strings stay unfolded. Each type mismatch gives none and one message, in case order.
  ExpectValues({
      {"x + 1", "TMemQVLBinaryOperation x + 1"},
      {"x * (y - 1)", "TMemQVLBinaryOperation x * (y - 1)"},
      {"x - (y - z)", "TMemQVLBinaryOperation x - (y - z)"},
      {"'a' - 'b'", "TMemQVLBinaryOperation 'a' - 'b'"},
      {"1.5 % 2", "none"},
      {"1 and TRUE", "none"},
      {"TRUE or 'x'", "none"},
      {"not 1", "none"},
  });
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "Modulo de deux types non compatibles !", "AND entre deux types non compatibles !",
                           "OR entre deux types non compatibles !", "NOT sur un type non compatible !"}));
}

TEST_F(QVLYaccTest, EachFormBuildsItsValue) {
  // Doubled quotes escape a quote, and double-quoted text is written back single-quoted. A DATE
  // given three parts gets a zero time. Lists read each item as their type: the name x becomes 0
  // in INTEGERLIST, 256 becomes 256 & 0xFF = 0 in BYTEPACKET, and STRINGLIST drops the number 1.
  // MATRIX_4x4 keeps four entries per row and four rows, padding with zeros and dropping the 99
  // and the fifth row. A one-row MATRIX_3x3 gives none.
  ExpectValues({
      {"'it''s'", "TMemXANBString 'it''s'"},
      {"\"say \"\"hi\"\"\"", "TMemXANBString 'say \"hi\"'"},
      {"'two\nlines'", "TMemXANBString 'two\nlines'"},
      {"NIL", "TMemQVLNil NIL"},
      {"Other/Name.Size", "TMemQVLName Other/Name.Size"},
      {"DATE[25, 12, 2003]", "TMemXANBDate DATE[25, 12, 2003, 0, 0, 0]"},
      {"DATE[1, 2, 2003, 13, 45, 30]", "TMemXANBDate DATE[1, 2, 2003, 13, 45, 30]"},
      {"VECTOR[1, -2.5, 0.25]", "TMemXANBVector VECTOR[1, -2.5, 0.25]"},
      {"VECTOR[1 + 1, 2 * 2, $10]", "TMemXANBVector VECTOR[2, 4, 16]"},
      {"VERTEX[1, 2, 3, 4, 5, 6, 7, -1]",
       "TMemXANBVertex VERTEX[$3F800000, $40000000, $40400000, $40800000, $40A00000, "
       "$40C00000, $40E00000, $BF800000]"},
      {"RGB[1, 0.5, 0]", "TMemXANBRGB RGB[1, 0.5,0]"},
      {"RGBA[1, 0.5, 0, 0.25]", "TMemXANBRGBA RGBA[1, 0.5,0,0.25]"},
      {"D3DRGB[257, 1.9, -1]", "TMemXANBD3DRGB D3DRGB[1, 1,255]"},
      {"D3DRGBA[255, 16, 2, 128]", "TMemXANBD3DRGBA D3DRGBA[255, 16,2,128]"},
      {"TRIPLEINT[1, $FF, 3]", "TMemXANBTripleInteger TRIPLEINT[1, 255, 3]"},
      // Negative components (written back in hexadecimal, as the items
      // take no sign).
      {"TRIPLEINT[$FFFFFFFF, $80000000, 3000000000]",
       "TMemXANBTripleInteger TRIPLEINT[-1, -2147483648, -1294967296]"},
      {"INTEGERLIST[1, 2.7, -3, x]", "TMemIntegerList INTEGERLIST[1, 2, -3, 0]"},
      {"SINGLELIST[1, 0.5]", "TMemSingleList SINGLELIST[1, 0.5]"},
      {"BYTEPACKET[1, 255, 256]", "TMemBytePacket BYTEPACKET[1, 255, 0]"},
      {"STRINGLIST['a', b, 1, 'c' + 'd']", "TMemStringList STRINGLIST['a', 'b', 'cd']"},
      {"MAP[(1, 'un'), (k, x)]", "TMemDoubletList MAP[(1,'un'), (k,x)]"},
      {"MAP[]", "TMemDoubletList MAP[]"},
      {"[]", "TMemAnyList []"},
      // Numbers in a list stay nodes until the list is needed: as a value
      // an integer beyond 32 bits is an extended; a typed list reads each
      // number as the tuples do (an integer's low 32 bits, a float
      // truncated toward zero).
      {"[1, -2.5, 'x', NIL, [3, 4]]", "TMemAnyList [1, -2.5, 'x', NIL, [3, 4]]"},
      {"INTEGERLIST[3000000000, -2147483648, 2147483647, -2.5]",
       "TMemIntegerList INTEGERLIST[-1294967296, -2147483648, 2147483647, -2]"},
      {"SINGLELIST[3000000000, -2, 2.5, 'x']", "TMemSingleList SINGLELIST[3000000000, -2, 2.5, 0]"},
      {"MATRIX_4x4[[1, 2, 3, 4, 99], [5, 6], [], [7], [8]]",
       "TMemXANBMatrix4x4 MATRIX_4x4[\n[1, 2, 3, 4],\n[5, 6, 0, 0],\n[0, 0, 0, 0],\n[7, 0, 0, 0]]"},
      {"MATRIX_3x3[[1, 2, 3]]", "none"},
  });
}

TEST_F(QVLYaccTest, FloatLiteralsReadCorrectlyRounded) {
  // Short literals take a path of their own; every literal reads to the
  // long double the C library's correctly rounded reading gives.
  for (const char* text : {"0.1", "2.5", "0.333333333333333333", "0.3333333333333333333",
                           "1234567890.123456789", "12345678901.23456789", "9999999999999999999.0",
                           "0.0000000000000000001", "1.5e3", "2E-2", "5.0", "007.25"}) {
    SCOPED_TRACE(text);
    TMemQVL_Start* start = Parse(std::string("object o : TQVLTarget\n a = ") + text + "\nend\n");
    ASSERT_NE(start, nullptr) << error_;
    const auto* object = static_cast<TMemQVLObject*>(start->Declarations().Object(0));
    const auto* value = static_cast<const TXANBBase*>(
        static_cast<TMemQVLElement*>(object->ObjectContent()->ElementList().Object(0))->Value());
    // The comparison is exact, so any difference in rounding fails.
    EXPECT_EQ(value->AsFloat(), std::strtold(text, nullptr));
  }
}

TEST_F(QVLYaccTest, KeywordsFollowTheirCaseRules) {
  // Structural keywords match in any case.
  for (const char* object : {"object", "Object", "OBJECT", "oBjEcT"}) {
    SCOPED_TRACE(object);
    EXPECT_NE(Parse(std::string(object) + " o : TQVLTarget end"), nullptr) << error_;
  }
  EXPECT_EQ(MemberValue("true"), "TMemXANBBoolean TRUE");
  EXPECT_EQ(MemberValue("nil"), "TMemQVLNil NIL");
  // Logical operators, div and nil ignore case, while the typed-value keywords match only in upper
  // case.
  ExpectValues({
      {"TrUe and not fAlSe Or FALSE", "TMemXANBBoolean TRUE"},
      {"7 Div 2", "TMemXANBInteger 3"},
      {"Nil", "TMemQVLNil NIL"},
      {"inherited Count = 1 END", "TMemQVLInheritedObject inherited\n   Count = 1\nend\n"},
      // Upper case only: any other spelling is a name.
      {"vector", "TMemQVLName vector"},
      {"Rgba", "TMemQVLName Rgba"},
      {"tripleint", "TMemQVLName tripleint"},
      {"Integerlist", "TMemQVLName Integerlist"},
      // Exactly as written, with its lower-case "x".
      {"MATRIX_4X4", "TMemQVLName MATRIX_4X4"},
      {"matrix_4x4", "TMemQVLName matrix_4x4"},
  });
}

TEST_F(QVLYaccTest, ConstantsFoldWhereTheyAreDefined) {
  const char* constants = "CONST k = 2  s = 'x'  flag = TRUE END";
  // k is 2, so k * 1.5 folds to 3, and K finds k because case is ignored. j is no constant and
  // stays an operation.
  ExpectValues({
      {"k * 1.5", "TMemXANBExtended 3", constants},
      {"k", "TMemXANBInteger 2", constants},
      {"K + 1", "TMemXANBInteger 3", constants},
      {"s + 'y'", "TMemXANBString 'xy'", constants},
      {"not flag", "TMemXANBBoolean FALSE", constants},
      {"VECTOR[k, k * k, 1]", "TMemXANBVector VECTOR[2, 4, 1]", constants},
      {"j * 1.5", "TMemQVLBinaryOperation j * 1.5", constants},
      // A new file: the constants are gone.
      {"k * 1.5", "TMemQVLBinaryOperation k * 1.5"},
  });
  // NOT made a copy: the constant itself stayed TRUE.
  EXPECT_EQ(MemberValue("flag and TRUE", constants), "TMemXANBBoolean TRUE");
  // Before its definition a constant is a name.
  TMemQVL_Start* start = Parse("object o : TQVLTarget a = k end CONST k = 2 END");
  ASSERT_NE(start, nullptr) << error_;
  EXPECT_EQ(Describe(static_cast<TMemQVLElement*>(static_cast<TMemQVLObject*>(start->Declarations().Object(0))
                                                      ->ObjectContent()
                                                      ->ElementList()
                                                      .Object(0))
                         ->Value()),
            "TMemQVLName k");
}

TEST_F(QVLYaccTest, ADuplicateConstantKeepsItsFirstValue) {
  // K and k name one constant, so both later definitions are duplicates: two messages, the first
  // quoting K as written. The parse has no file name, so the bracket names none.
  EXPECT_EQ(MemberValue("k", "CONST k = 1 K = 2 k = 3 END"), "TMemXANBInteger 1");
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "[Phase de parse du fichier : ]\rLa constante : \"K\" est initialis\xE9"
                          "e plusieurs fois.\"");
}

TEST_F(QVLYaccTest, SemanticGroupsRegisterNestedEntriesUnderFullNames) {
  const char* groups = "GROUPE_SEMANTIQUE Jeu\n"
                       "  vitesse = 10\n"
                       "  GROUPE_SEMANTIQUE Monstres\n"
                       "    force = 2.5\n"
                       "    GROUPE_SEMANTIQUE Orc  nom = 'orc'  alias = Jeu.vitesse  END\n"
                       "  END\n"
                       "END\n";
  // Names join with dots and are upper-cased, so any spelling finds them. The alias resolves to
  // Jeu.vitesse: 10 + 1 = 11.
  ExpectValues({
      {"Jeu.Vitesse", "TMemXANBInteger 10", groups},
      {"JEU.MONSTRES.FORCE * 2", "TMemXANBExtended 5", groups},
      {"jeu.monstres.orc.nom", "TMemXANBString 'orc'", groups},
      // An alias resolves to the entry it names.
      {"Jeu.Monstres.Orc.alias + 1", "TMemXANBInteger 11", groups},
  });
  std::vector<std::string> names;
  for (const TGroupeSemantique* entry : TGroupeSemantique::AllEntries()) names.push_back(entry->GSName());
  // The alias, defined last, is the last entry.
  EXPECT_EQ(names.back(), "JEU.MONSTRES.ORC.ALIAS");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(QVLYaccTest, RepeatedGroupSymbolsAreReportedOncePerRepetition) {
  // Of a = 1 a = 2 a = 3, the second and third definitions each give a message, and b repeats
  // nothing.
  ASSERT_NE(Parse("GROUPE_SEMANTIQUE G a = 1 a = 2 a = 3 b = 1 END"), nullptr) << error_;
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0],
            "[Phase de parse du fichier : ]\rDans le corps du groupe semantique : G\rLe symbol : \"a\" est "
            "initialis\xE9 plusieurs fois.\"");
  // The first value, 1, is kept.
  EXPECT_EQ(MemberValue("G.A", "GROUPE_SEMANTIQUE G a = 1 a = 2 END"), "TMemXANBInteger 1");
}

TEST_F(QVLYaccTest, DuplicatesThreeGroupsDeepKeepTheFirstEntry) {
  const char* groups = "GROUPE_SEMANTIQUE A\n"
                       "  GROUPE_SEMANTIQUE B\n"
                       "    GROUPE_SEMANTIQUE C  x = 1  X = 2  END\n"
                       "    GROUPE_SEMANTIQUE c  x = 3  y = 4  END\n"
                       "  END\n"
                       "END\n";
  ASSERT_NE(Parse(groups), nullptr) << error_;
  // X repeats x within C, and group c repeats C within B. Each message names the group the
  // duplicate sits in.
  EXPECT_EQ(messages_,
            (std::vector<std::string>{
                "[Phase de parse du fichier : ]\rDans le corps du groupe semantique : C\rLe symbol : "
                "\"X\" est initialis\xE9 plusieurs fois.\"",
                "[Phase de parse du fichier : ]\rDans le corps du groupe semantique : B\rLe symbol : "
                "\"c\" est initialis\xE9 plusieurs fois.\"",
            }));
  ExpectValues({
      {"a.b.c.x", "TMemXANBInteger 1", groups},
      // The repeated group is not registered: its members stay names.
      {"A.B.C.Y", "TMemQVLName A.B.C.Y", groups},
  });
}

TEST_F(QVLYaccTest, TheHeaderTakesItsLastItemOfEachKind) {
  TMemQVL_Start* start = Parse("HEADER\n"
                               "  DATE = DATE[2, 3, 2004]\n"
                               "  VERSION = 1.5\n"
                               "  COMMENTAIRE = 'premier'\n"
                               "  COMMENTAIRE = 'un ' + 'commentaire'\n"
                               "  AUTEURS = STRINGLIST['Anne', 'Bob']\n"
                               "END");
  ASSERT_NE(start, nullptr) << error_;
  ASSERT_EQ(start->Declarations().Count(), 1);
  TQVLTextWriter writer;
  static_cast<TMemQVLBase*>(start->Declarations().Object(0))->WriteText(writer);
  // The second COMMENTAIRE, folded from 'un ' + 'commentaire', replaces the first. The date gets a
  // zero time, and the writer indents with tabs.
  EXPECT_EQ(writer.text(),
            "HEADER\n\tDATE = DATE[2, 3, 2004, 0, 0, 0]\n\tVERSION = 1.5\n\tCOMMENTAIRE = 'un commentaire'\n"
            "\tAUTEURS = STRINGLIST['Anne', 'Bob']\nEND\n");
}

TEST_F(QVLYaccTest, AnEmptyTextGivesAnEmptyStart) {
  // Comments alone, in either the // or the { } form, leave no declarations.
  for (const char* text : {"", "  // only a comment\n", "{ a block\ncomment }"}) {
    TMemQVL_Start* start = Parse(text);
    ASSERT_NE(start, nullptr) << error_;
    EXPECT_EQ(start->Declarations().Count(), 0);
  }
}

TEST_F(QVLYaccTest, FailedParsesSayWhereAndWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  // 31 April and hour 24 make invalid dates, and nine hex digits exceed 32 bits. Twenty decimal
  // digits are refused, where 9223372036854775807 became an extended.
  const Case cases[] = {
      {"object o : TQVLTarget a = end",
       "1:26: Symbols attendus : <Float> ou <IntegerHexa>"},  // checked as a prefix
      {"object o : TQVLTarget\n a = 1 div 0\nend", "2:8: Division enti\xE8re par z\xE9ro"},
      {"object o : TQVLTarget\n a = 5 % (2 - 2)\nend", "2:8: Modulo par z\xE9ro"},
      {"object o : TQVLTarget a = DATE[31, 4, 2003] end", "1:26: Date invalide : DATE[31, 4, 2003]"},
      {"object o : TQVLTarget a = DATE[1, 1, 2003, 24, 0, 0] end",
       "1:26: Date invalide : DATE[1, 1, 2003, 24, 0, 0]"},
      {"object o : TQVLTarget a = $123456789 end", "1:26: Nombre hexad\xE9"
                                                   "cimal trop grand : $123456789"},
      {"object o : TQVLTarget a = 99999999999999999999 end",
       "1:26: Nombre entier trop grand : 99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Parse(c.text), nullptr);
    // Only the start of the error is compared.
    EXPECT_EQ(error_.substr(0, std::string(c.error).size()), c.error);
  }
}

TEST_F(QVLYaccTest, DeepNestingFailsCleanly) {
  const std::string text =
      "object o : TQVLTarget a = " + std::string(100000, '[') + std::string(100000, ']') + " end";
  EXPECT_EQ(Parse(text), nullptr);
  EXPECT_NE(error_.find("Imbrication trop profonde"), std::string::npos) << error_;
  // Nesting less deep is fine.
  const std::string fine =
      "object o : TQVLTarget a = " + std::string(200, '[') + std::string(200, ']') + " end";
  EXPECT_NE(Parse(fine), nullptr) << error_;
  // Depth that the parse stack does not see: a long chain of operations,
  // and lists nested through constants.
  std::string chain = "object o : TQVLTarget a = x";
  // 100000 chained + operations are refused, as are 1000 constants that each wrap the one before
  // in a list.
  for (int i = 0; i < 100000; ++i) chain += " + x";
  EXPECT_EQ(Parse(chain + " end"), nullptr);
  EXPECT_NE(error_.find("Imbrication trop profonde"), std::string::npos) << error_;
  std::string constants = "CONST c0 = [1]";
  for (int i = 1; i < 1000; ++i)
    constants += " c" + std::to_string(i) + " = [c" + std::to_string(i - 1) + "]";
  EXPECT_EQ(Parse(constants + " END"), nullptr);
  EXPECT_NE(error_.find("Imbrication trop profonde"), std::string::npos) << error_;
}

}  // namespace
}  // namespace xan::qvl_test
