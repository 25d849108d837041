// The QVL token set and grammar as the program carries them: keywords that
// name members, and headers, whose keywords keep their meaning before "=".
#include <gtest/gtest.h>

#include "tests/qvl/qvl_language_test_support.h"
#include "tests/qvl/qvl_test_support.h"

namespace xan::qvl_test {
namespace {

using Lines = std::vector<std::string>;

TEST(QVLGrammarTest, AKeywordBeforeAnEqualsSignIsAName) {
  struct Case {
    const char* name;
    std::string input;
    Lines expected;
  };
  const Case cases[] = {
      {"members named like keywords",
       "Version = 3 date=1 END =\n 2",
       {"1:0 Name Version", "1:8 = =", "1:10 IntegerDec 3", "1:12 Name date", "1:16 = =", "1:17 IntegerDec 1",
        "1:19 Name END", "1:23 = =", "2:2 IntegerDec 2"}},
      {"keywords elsewhere stay keywords",
       "Map MAP[ Date DATE[",
       {"1:0 map Map", "1:4 map MAP", "1:7 [ [", "1:9 DATE Date", "1:14 DATE DATE", "1:18 [ ["}},
      {"case rules hold: vector is a name anyway, VECTOR before = a name",
       "vector = VECTOR = VECTOR[",
       {"1:0 Name vector", "1:7 = =", "1:9 Name VECTOR", "1:16 = =", "1:18 VECTOR VECTOR", "1:24 [ ["}},
      {"the group prototype declaration keeps its keyword",
       "GroupPrototype = [",
       {"1:0 GroupPrototype GroupPrototype", "1:15 = =", "1:17 [ ["}},
      {"a header keeps its keywords up to its end",
       "HEADER VERSION = 1.5 END Version = 2",
       {"1:0 HEADER HEADER", "1:7 VERSION VERSION", "1:15 = =", "1:17 Float 1.5", "1:21 end END",
        "1:25 Name Version", "1:33 = =", "1:35 IntegerDec 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LexQVL(c.input), c.expected);
  }
}

class QVLGrammarParseTest : public QVLLanguageTest {};

// Members, constants and template parameters named like keywords parse,
// and the text written for them parses back the same.
TEST_F(QVLGrammarParseTest, KeywordNamedMembersReadBackAsWritten) {
  const std::string source =
      "HEADER\n  DATE = DATE[1, 2, 2003]\n  VERSION = 1.5\n  COMMENTAIRE = 'c'\n"
      "  AUTEURS = STRINGLIST['a']\nEND\n"
      "CONST Public = 3 k = 4 END\n"
      "TEMPLATE t [Version = 1, m] : TQVLTarget\n  End = m\nEND\n"
      "OBJECT o : TQVLTarget\n  Version = k\n  Date = DATE[1, 1, 2000]\n  Object = NIL\n"
      "  Header = TRUE\n  OBJECT : TQVLTarget\n    Map = 'm'\n  END\nEND\n";
  const TDumped first = DumpAndFormat(source);
  ASSERT_EQ(first.json.rfind("error", 0), std::string::npos) << first.json;
  for (const char* member : {"Version = 4", "Object = NIL", "Header = TRUE", "Map = 'm'"}) {
    EXPECT_NE(first.text.find(member), std::string::npos) << member << "\n" << first.text;
  }
  const TDumped second = DumpAndFormat(first.text);
  EXPECT_EQ(second.json, first.json);
  EXPECT_EQ(second.text, first.text);
}

}  // namespace
}  // namespace xan::qvl_test
