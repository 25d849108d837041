// Token-set features on small token sets, compiled by the grammar compiler
// and run by the lexer: trailing context, start-of-line tokens, the context
// stack and rules shared by contexts.
#include <gtest/gtest.h>

#include "tests/qvl/qvl_test_support.h"

namespace xan::qvl_test {
namespace {

std::vector<std::string> Lex(const std::string& tokens, const std::string& text) {
  TOwned<SSLexTable> table(new SSLexTable(CompileTokens(tokens)));
  SSLexStringConsumer consumer(text);
  return LexAll(consumer, *table);
}

TEST(LexerFeaturesTest, TrailingContext) {
  const std::string tokens = "%context c\n%in c\n1 : \"ab\" / \"cd\"\n2 : [a-z]+\n3 ignore : \" \"\n";
  EXPECT_EQ(Lex(tokens, "abcd abce"), (std::vector<std::string>{"1:0 1 ab", "1:2 2 cd", "1:5 2 abce"}));
}

TEST(LexerFeaturesTest, StartOfLineTokensLeaveTheNewlineOut) {
  const std::string tokens =
      "%context c\n%in c\n1 : ^ \"#\" [a-z]+\n2 ignore : \"\\n\"\n3 : \"#\"\n4 : [a-z]+\n5 ignore : \" \"\n";
  EXPECT_EQ(Lex(tokens, "#x\na #y\n#z"),
            (std::vector<std::string>{"1:0 1 #x", "2:1 4 a", "2:3 3 #", "2:4 4 y", "3:1 1 #z"}));
}

TEST(LexerFeaturesTest, ContextStack) {
  TOwned<SSLexTable> table(new SSLexTable(CompileTokens("%context main\n%context a\n%context b\n"
                                                        "%in main\n1 push a : \"(\"\n4 pop : \")\"\n"
                                                        "%in a\n2 switch b : \"[\"\n"
                                                        "%in b\n3 pop : \"]\"\n")));
  SSLexStringConsumer consumer("([]))");
  SSLex lexer(&consumer, table.get());
  struct Step {
    int32_t token;
    size_t depth, list;
  };
  // The last ")" pops the bottom list, which stays.
  const Step steps[] = {{1, 2, 1}, {2, 2, 2}, {3, 1, 0}, {4, 1, 0}, {4, 1, 0}};
  for (const Step& step : steps) {
    SSLexLexeme* lexeme = lexer.NextLexeme();
    ASSERT_NE(lexeme, nullptr);
    EXPECT_EQ(lexeme->Token(), step.token);
    EXPECT_EQ(lexer.ListStack().Count(), step.depth);
    EXPECT_EQ(lexer.CurrentListIndex(), step.list);
    lexeme->Free();
  }
  EXPECT_EQ(lexer.NextLexeme(), nullptr);
}

// Rules under "%in a b" join both contexts after the rules each already
// has, so a context's own rule wins over a shared one of the same length.
TEST(LexerFeaturesTest, RulesSharedByContexts) {
  const std::string tokens =
      "%context a\n%context b\n%in a\n1 push b : \"(\"\n%in b\n2 pop : \")\"\n3 : \"x\"\n"
      "%in a b\n4 : [a-z]\n5 ignore : \" \"\n";
  EXPECT_EQ(Lex(tokens, "x(x y)x"),
            (std::vector<std::string>{"1:0 4 x", "1:1 1 (", "1:2 3 x", "1:4 4 y", "1:5 2 )", "1:6 4 x"}));
}

}  // namespace
}  // namespace xan::qvl_test
