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

// The grammar gives freed nodes to the next nodes of their class: each
// declaration holds only what its own text says, whatever came before.
TEST_F(QVLGrammarParseTest, LaterDeclarationsHoldOnlyTheirOwnValues) {
  const std::string source =
      "OBJECT a : TQVLTarget\n  L = [1, 2, 3, 4, 5, 6.5, 'long', other]\n  V = VECTOR[1, 2, 3]\n"
      "  N = first\n  S = 'one'\n  OBJECT inner : TQVLTarget\n    F = TRUE\n  END\nEND\n"
      "OBJECT b : TQVLTarget\n  L = ['x']\n  V = VECTOR[4.5, 5, 6]\n  N = second\n  S = ''\n"
      "  OBJECT : TQVLTarget\n  END\nEND\n";
  const TDumped dumped = DumpAndFormat(source);
  const size_t second = dumped.text.find("object b");
  ASSERT_NE(second, std::string::npos) << dumped.text;
  const std::string first_text = dumped.text.substr(0, second);
  const std::string second_text = dumped.text.substr(second);
  for (const char* line : {"L = [1, 2, 3, 4, 5, 6.5, 'long', other]", "N = first", "F = TRUE"}) {
    EXPECT_NE(first_text.find(line), std::string::npos) << line << "\n" << dumped.text;
  }
  for (const char* line :
       {"L = ['x']", "V = VECTOR[4.5, 5, 6]", "N = second", "S = ''", "object : TQVLTarget"}) {
    EXPECT_NE(second_text.find(line), std::string::npos) << line << "\n" << dumped.text;
  }
  for (const char* stale : {"first", "inner", "'one'", "TRUE", "long"}) {
    EXPECT_EQ(second_text.find(stale), std::string::npos) << stale << "\n" << dumped.text;
  }
}

// The grammar frees its syntax nodes itself: what a parse leaves in its
// deallocation list is the model, two objects for each object declared
// (the object and its member list).
TEST_F(QVLGrammarParseTest, ADeclarationLeavesOnlyItsModelObjectsInTheList) {
  auto registered_after = [](int object_count) {
    std::string text;
    for (int i = 0; i < object_count; ++i) text += "OBJECT o" + std::to_string(i) + " : TQVLTarget\nEND\n";
    TQVLDesallocScope scope;
    TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
    TParserStateScope parsing(true, TParserState::kQVLParserContext);
    EXPECT_TRUE(EnsureSingleton<TQVLParser>()->ParseString(text, *result));
    return scope.list().RegisteredCount();
  };
  EXPECT_EQ(registered_after(3) - registered_after(1), 4u);
}

}  // namespace
}  // namespace xan::qvl_test
