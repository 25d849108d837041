// LALR(1) tables of small grammars: lookaheads where LALR and SLR differ,
// conflicts settled by precedence, conflicts that fail, definition errors.
#include "grammar/lalr_builder.h"

#include <gtest/gtest.h>

#include "grammar/definition_text.h"

namespace grammar {
namespace {

TParserTables Build(const std::string& text) { return BuildLalrTables(ParseParserDefinition(text, "g")); }

const TTerminalEntry* Find(const TParserTableState& state, int32_t code) {
  for (const TTerminalEntry& entry : state.terminals) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// S -> L = R | R, L -> * R | id, R -> L: SLR puts "=" in the lookahead of
// R -> L after an L at the start (FOLLOW(R) holds "="), a shift/reduce
// conflict; LALR(1) knows only the end of input can follow there.
const char* const kAssignments =
    "%token -1 eof\n%token 1 \"=\"\n%token 2 \"*\"\n%token 3 id\n"
    "%nonterminals start s l r\n"
    "0 start : s eof\n1 s : l \"=\" r\n2 s : r\n3 l : \"*\" r\n4 l : id\n5 r : l\n";

TEST(LalrBuilderTest, LookaheadsWhereSlrWouldConflict) {
  const TParserTables tables = Build(kAssignments);
  int states_with_both = 0;
  for (const TParserTableState& state : tables.states) {
    const TTerminalEntry* equals = Find(state, 1);
    if (equals == nullptr || equals->kind != TParserActionKind::kShift) continue;
    // The state after an L at the start: shift "=", reduce R -> L on end of input only.
    ++states_with_both;
    ASSERT_EQ(state.terminals.size(), 2u);
    const TTerminalEntry* end = Find(state, -1);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->kind, TParserActionKind::kReduce);
    EXPECT_EQ(end->argument, 5);
  }
  EXPECT_EQ(states_with_both, 1);
  // R -> L after "*" reduces on both "=" and the end of input.
  bool found = false;
  for (const TParserTableState& state : tables.states) {
    const TTerminalEntry* equals = Find(state, 1);
    if (equals != nullptr && equals->kind == TParserActionKind::kReduce && equals->argument == 5) {
      found = true;
      EXPECT_NE(Find(state, -1), nullptr);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(tables.conflicts_resolved, 0);
}

const char* const kExpressions = "%token -1 eof\n%token 1 \"+\"\n%token 2 \"*\"\n%token 3 id\n"
                                 "%nonterminals start e\n"
                                 "%s"
                                 "0 start : e eof\n1 e : e \"+\" e\n2 e : e \"*\" e\n3 e : id\n";

std::string Expressions(const std::string& precedence) {
  std::string text = kExpressions;
  text.replace(text.find("%s"), 2, precedence);
  return text;
}

// The action on `token` in the state that completes production `production`.
const TTerminalEntry* ActionAfter(const TParserTables& tables, int production, int32_t token) {
  for (const TParserTableState& state : tables.states) {
    for (const TTerminalEntry& entry : state.terminals) {
      if (entry.kind == TParserActionKind::kReduce && entry.argument == production) return Find(state, token);
    }
  }
  return nullptr;
}

TEST(LalrBuilderTest, PrecedenceAndAssociativitySettleConflicts) {
  const TParserTables left = Build(Expressions("%left \"+\"\n%left \"*\"\n"));
  EXPECT_EQ(left.conflicts_resolved, 4);
  // After e + e: "+" reduces (left), "*" shifts (tighter).
  EXPECT_EQ(ActionAfter(left, 1, 1)->kind, TParserActionKind::kReduce);
  EXPECT_EQ(ActionAfter(left, 1, 2)->kind, TParserActionKind::kShift);
  // After e * e: both reduce.
  EXPECT_EQ(ActionAfter(left, 2, 1)->kind, TParserActionKind::kReduce);
  EXPECT_EQ(ActionAfter(left, 2, 2)->kind, TParserActionKind::kReduce);

  const TParserTables right = Build(Expressions("%right \"+\"\n%left \"*\"\n"));
  EXPECT_EQ(ActionAfter(right, 1, 1)->kind, TParserActionKind::kShift);

  // Non-associative: e + e + is an error, the entry is gone.
  const TParserTables nonassoc = Build(Expressions("%nonassoc \"+\"\n%left \"*\"\n"));
  EXPECT_EQ(ActionAfter(nonassoc, 1, 1), nullptr);
}

TEST(LalrBuilderTest, UnsettledConflictsFailTheBuild) {
  struct ConflictCase {
    const char* name;
    std::string grammar;
    const char* expected;
  };
  const ConflictCase cases[] = {
      {"shift/reduce without precedence", Expressions(""), "state"},
      {"reduce/reduce",
       "%token -1 eof\n%token 3 id\n%nonterminals start s a b\n"
       "0 start : s eof\n1 s : a\n2 s : b\n3 a : id\n4 b : id\n",
       "reduce 3 reduce 4"},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Build(c.grammar);
      ADD_FAILURE() << "no conflict reported";
    } catch (const EGrammarError& error) {
      EXPECT_NE(std::string(error.what()).find("conflict"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

TEST(LalrBuilderTest, ErrorTokenShiftIsTheErrorEntry) {
  const TParserTables tables =
      Build("%token -2 error\n%token -1 eof\n%token 1 \";\"\n%token 3 id\n%nonterminals start list item\n"
            "0 start : list eof\n1 list :\n2 list : list item\n3 item : id \";\"\n4 item : error \";\"\n");
  int error_entries = 0;
  for (const TParserTableState& state : tables.states) {
    if (state.error_state >= 0) ++error_entries;
    const TTerminalEntry* on_error = Find(state, -2);
    EXPECT_TRUE(on_error == nullptr || on_error->kind != TParserActionKind::kShift);
    // End of input comes last, the error token first.
    if (!state.terminals.empty() && Find(state, -1) != nullptr) {
      EXPECT_EQ(state.terminals.back().code, -1);
    }
    if (Find(state, -2) != nullptr) {
      EXPECT_EQ(state.terminals.front().code, -2);
    }
  }
  EXPECT_EQ(error_entries, 1);
}

TEST(LalrBuilderTest, DefinitionErrors) {
  struct DefinitionCase {
    const char* name;
    std::string text;
  };
  const std::string tokens = "%token -1 eof\n%token 3 id\n%nonterminals start s\n";
  const DefinitionCase cases[] = {
      {"numbering", tokens + "0 start : s eof\n2 s : id\n"},
      {"unknown symbol", tokens + "0 start : s eof\n1 s : other\n"},
      {"production 0 shape", tokens + "0 start : s\n1 s : id\n"},
      {"start symbol on a right side", tokens + "0 start : s eof\n1 s : start\n"},
      {"code used twice",
       "%token -1 eof\n%token 3 id\n%token 3 other\n%nonterminals start s\n0 start : s eof\n"},
      {"no end of input", "%token 3 id\n%nonterminals start s\n0 start : s id\n"},
      {"precedence on a nonterminal", tokens + "%left s\n0 start : s eof\n1 s : id\n"},
      {"unknown statement", tokens + "%expect 1\n"},
  };
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Build(c.text), EGrammarError);
  }
}

}  // namespace
}  // namespace grammar
