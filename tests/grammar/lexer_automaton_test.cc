// Token sets to automata: minimality, the row layout, the start-of-input
// token, and the definitions the compiler refuses.
#include "grammar/lexer_automaton.h"

#include <gtest/gtest.h>

#include "grammar/definition_text.h"

namespace grammar {
namespace {

std::vector<TLexerAutomaton> Compile(const std::string& text) {
  return CompileLexer(ParseLexerDefinition(text, "t"));
}

TEST(LexerAutomatonTest, AutomataAreMinimal) {
  // (a|b)*abb has four states in its minimal automaton; the second context
  // has no start-of-input token to add one.
  const auto automata = Compile("%context first\n%context second\n%in first\n1 : \"x\"\n"
                                "%in second\n2 : (\"a\" | \"b\")* \"a\" \"b\" \"b\"\n");
  ASSERT_EQ(automata.size(), 2u);
  EXPECT_EQ(automata[1].states.size(), 4u);
  // In a first context the start state alone reads the start-of-input
  // pseudo-character (to the added token's state), so it no longer merges
  // with the state after a "b": 4 + 2.
  const auto first = Compile("%context c\n%in c\n2 : [ab]* \"abb\"\n");
  EXPECT_EQ(first[0].states.size(), 6u);
}

TEST(LexerAutomatonTest, RowsAreSortedWithTheStartOfInputLast) {
  const auto automata = Compile("%context c\n%in c\n1 : .\n2 ignore : \"\\n\"\n");
  const std::vector<TLexerTransition>& row = automata[0].states[0].transitions;
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[0].low, 0);
  EXPECT_EQ(row[0].high, 9);
  EXPECT_EQ(row[1].low, 10);
  EXPECT_EQ(row[1].high, 10);
  EXPECT_EQ(row[2].low, 11);
  EXPECT_EQ(row[2].high, kMaxCharacter);
  EXPECT_EQ(row[3].low, kStartOfInput);
  EXPECT_EQ(row[3].high, kStartOfInput);
  // The added start-of-input token: final, ignored, token -1.
  const TLexerState& start = automata[0].states[static_cast<size_t>(row[3].next)];
  EXPECT_EQ(start.token, -1);
  EXPECT_EQ(start.flags, kLexFinal | kLexIgnore);
}

TEST(LexerAutomatonTest, RecordsCarryTheActions) {
  const auto automata = Compile(
      "%context a\n%context b\n%in a\n7 push b : \"(\"\n%in b\n8 switch a : \"[\"\n9 ignore pop : \")\"\n");
  auto final_of = [&](size_t list, char c) {
    const TLexerState& start = automata[list].states[0];
    for (const TLexerTransition& t : start.transitions) {
      if (t.low <= c && c <= t.high) return automata[list].states[static_cast<size_t>(t.next)];
    }
    return TLexerState{};
  };
  EXPECT_EQ(final_of(0, '(').flags, kLexFinal | kLexPush);
  EXPECT_EQ(final_of(0, '(').argument, 1);
  EXPECT_EQ(final_of(1, '[').flags, kLexFinal | kLexPush | kLexPop);
  EXPECT_EQ(final_of(1, '[').argument, 0);
  EXPECT_EQ(final_of(1, ')').flags, kLexFinal | kLexPop | kLexIgnore);
}

TEST(LexerAutomatonTest, RefusedDefinitions) {
  struct RefusedCase {
    const char* name;
    std::string text;
    const char* expected;
  };
  const std::string head = "%context c\n%in c\n";
  const RefusedCase cases[] = {
      {"empty match", head + "1 : \"a\"*\n", "empty text"},
      {"shadowed rule", head + "1 : [a-z]+\n2 : \"end\"\n", "t:4: the rule can never match"},
      {"unbalanced group", head + "1 : (\"a\"\n", "missing ')'"},
      {"unknown definition", head + "1 : {X}\n", "unknown definition"},
      {"reversed range", head + "1 : [z-a]\n", "reversed range"},
      {"recursive definition", "%define X {X}\n" + head + "1 : {X}\n", "nested too deep"},
      {"unknown context", head + "1 push d : \"a\"\n", "unknown context"},
      {"unknown action", head + "1 jump : \"a\"\n", "unknown action"},
      {"bad code", head + "x : \"a\"\n", "bad token code"},
      {"rule before a context", "1 : \"a\"\n", "before any %in"},
      {"context named twice by %in", "%context c\n%in c c\n1 : \"a\"\n", "context named twice"},
      {"%in without a context", "%context c\n%in\n1 : \"a\"\n", "%in NAME..."},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Compile(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const EGrammarError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace grammar
