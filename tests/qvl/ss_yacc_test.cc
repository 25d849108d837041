// The parse engine over the QVL tables: the loop, the end of input, the
// stack, ElementFromProduction, error recovery and its limits.
#include "qvl/ss_yacc.h"

#include <gtest/gtest.h>

#include <functional>

#include "qvl/ss_exception.h"
#include "tests/qvl/qvl_test_support.h"

namespace xan::qvl_test {
namespace {

// An engine whose tests watch each reduction and choose whether a syntax
// error runs recovery (as a grammar's Error does).
class TWatchedYacc : public SSYacc {
 public:
  using SSYacc::ReadLookahead;
  using SSYacc::SSYacc;

  SSYaccStackElement* Reduce(int32_t production, int32_t length) override {
    if (on_reduce) on_reduce(production, length);
    return SSYacc::Reduce(production, length);
  }
  bool Error(int32_t state, SSLexLexeme* lookahead) override {
    ++errors;
    error_state = state;
    error_token = lookahead->Token();
    sync_set = SynchronisationSet();
    if (recover) SyncError();
    return true;
  }

  std::function<void(int32_t, int32_t)> on_reduce;
  bool recover = false;
  int errors = 0;
  int32_t error_state = -1;
  int32_t error_token = 0;
  SSSetOfLongint sync_set;
};

// A consumer, lexer and engine over a text.
struct TRun {
  explicit TRun(const std::string& text)
      : consumer(new SSLexStringConsumer(text)),
        lexer(new TQVLLexClass(consumer.get(), &QVLLexTable())),
        engine(new TWatchedYacc(lexer.get(), &QVLParseTable())) {
    engine->Start();
  }
  TOwned<SSLexStringConsumer> consumer;
  TOwned<TQVLLexClass> lexer;
  TOwned<TWatchedYacc> engine;
};

const char* const kSample =
    "HEADER DATE = DATE[1, 2, 2003] VERSION = 1.5 COMMENTAIRE = 'a' + \"b\"\n"
    "  AUTEURS = STRINGLIST['x', 'y'] END\n"
    "NAMESPACE public Game.Data\n"
    "CONST k = 2 s = 'text' END\n"
    "OBJECT Door : TDoor // a comment\n"
    "  Width = 1 + 2 * -3 DIV (4 % 5) Open = not TRUE and FALSE or k\n"
    "  Where = VECTOR[1, -2.5, 0.25] Colour = RGBA[1, 0, 0, 0.5] Tint = D3DRGB[255, 0, 0]\n"
    "  Corners = VERTEX[1, 2, 3, 4, 5, 6, 7, 8] Ids = INTEGERLIST[1, 2, $FF] Ws = SINGLELIST[]\n"
    "  M = MATRIX_4x4[[1, 0], [0, 1]] N = MATRIX_3x3[] P = BYTEPACKET[1, 2] T = TRIPLEINT[1, 2, 3]\n"
    "  Pairs = MAP[(1, 'a'), (2, nil)] When = DATE[1, 1, 2000, 12, 30, 0] Up = @FATHERLINK@\n"
    "  OBJECT : TChild { block } END INHERITED X = 1 END\n"
    "END\n"
    "OBJECT a : PROTOTYPE(Door) END OBJECT b : TEMPLATE(T) END\n"
    "TEMPLATE T [p, q = 3] : TThing A = p END\n"
    "TEMPLATE U : PROTOTYPE(Door) END TEMPLATE V : TEMPLATE(T) END\n"
    "GROUPPROTOTYPE = [a, b] OBJECT : TX END END\n"
    "GROUPE_SEMANTIQUE G x = 1 GROUPE_SEMANTIQUE H y = 2 END END\n";

TEST(SSYaccTest, RecognisesEveryKindOfDeclaration) {
  TRun run(kSample);
  EXPECT_FALSE(run.engine->Parse()) << run.engine->ErrorLine() << ":" << run.engine->ErrorColumn();
  EXPECT_FALSE(run.engine->ErrorSeen());
  EXPECT_NE(run.engine->ResultElement(), nullptr);
  // Recognition reuses popped elements: a handful for the whole text.
  EXPECT_LT(run.engine->OwnedElementCount(), 40u);
}

TEST(SSYaccTest, EmptyInputReducesTheEmptyProductionThenAccepts) {
  TRun run("");
  std::vector<std::pair<int32_t, size_t>> reductions;
  run.engine->on_reduce = [&](int32_t production, int32_t length) {
    EXPECT_EQ(length, 0);
    reductions.push_back({production, run.engine->Stack().Count()});
  };
  EXPECT_FALSE(run.engine->Parse());
  // Production 1 pops nothing and takes its goto from state 0.
  EXPECT_EQ(reductions, (std::vector<std::pair<int32_t, size_t>>{{1, 1}}));
  EXPECT_EQ(run.engine->Stack().Count(), 2u);
  EXPECT_EQ(run.engine->Lookahead()->Token(), -1);
}

TEST(SSYaccTest, EndOfInputIsDeliveredOnce) {
  TRun run("");
  EXPECT_FALSE(run.engine->ReadLookahead(false));
  EXPECT_EQ(run.engine->Lookahead()->View(), "eof");
  EXPECT_EQ(run.engine->Lookahead()->Token(), -1);
  try {
    run.engine->ReadLookahead(false);
    FAIL() << "a second read past the end";
  } catch (const SSException& error) {
    EXPECT_EQ(error.code(), SSException::kReadPastEof);
    EXPECT_STREQ(error.what(), "SSYacc0103e: Attempted read past eof");
  }
}

TEST(SSYaccTest, ElementFromProductionStaysInsideTheRightSide) {
  TRun run("HEADER END");
  bool checked = false;
  run.engine->on_reduce = [&](int32_t production, int32_t length) {
    if (production != 7) return;
    checked = true;
    ASSERT_EQ(length, 3);
    EXPECT_EQ(run.engine->ElementFromProduction(0)->Lexeme()->View(), "HEADER");
    EXPECT_EQ(run.engine->ElementFromProduction(2)->Lexeme()->View(), "END");
    for (int32_t index : {-1, 3}) {
      try {
        run.engine->ElementFromProduction(index);
        ADD_FAILURE() << "index " << index;
      } catch (const SSException& error) {
        EXPECT_EQ(error.code(), SSException::kInvalidIndex);
      }
    }
  };
  EXPECT_FALSE(run.engine->Parse());
  EXPECT_TRUE(checked);
}

TEST(SSYaccTest, StackGrowsByThirtyTwo) {
  SSStack<SSYaccStackElement> stack;
  EXPECT_EQ(stack.Capacity(), 32u);
  for (int i = 0; i < 32; ++i) stack.Push(nullptr);
  EXPECT_EQ(stack.Capacity(), 32u);
  stack.Push(nullptr);
  EXPECT_EQ(stack.Count(), 33u);
  EXPECT_EQ(stack.Capacity(), 64u);
}

TEST(SSYaccTest, SetOfLongintIgnoresDuplicatesAndGrowsBySixteen) {
  SSSetOfLongint set;
  for (int32_t i = 0; i < 20; ++i) set.Insert(i % 17);
  EXPECT_EQ(set.Count(), 17u);
  EXPECT_TRUE(set.Contains(16));
  EXPECT_FALSE(set.Contains(17));
}

TEST(SSYaccTest, SyntaxErrorStopsAtTheOffendingLexeme) {
  TRun run("OBJECT a : b\n  x = = END");
  EXPECT_TRUE(run.engine->Parse());
  EXPECT_TRUE(run.engine->ErrorSeen());
  EXPECT_EQ(run.engine->errors, 1);
  EXPECT_EQ(run.engine->error_token, 59);
  EXPECT_EQ(run.engine->ErrorLine(), 2);
  EXPECT_EQ(run.engine->ErrorColumn(), 7);
}

TEST(SSYaccTest, RecoverySynchronisesOnADeclarationKeyword) {
  TRun run("OBJECT a : b x = = END\nobject c : d END");
  run.engine->recover = true;
  EXPECT_TRUE(run.engine->Parse());
  const SSSetOfLongint& set = run.engine->sync_set;
  // The error token and the eight declaration keywords, never the end of input.
  std::vector<int32_t> tokens;
  for (size_t i = 0; i < set.Count(); ++i) tokens.push_back(set.At(i));
  EXPECT_EQ(tokens, (std::vector<int32_t>{-2, 76, 82, 85, 87, 103, 106, 107, 108}));
  // Recovery skipped to "object", popped to the declarations and pushed an
  // element for the error token.
  EXPECT_EQ(run.engine->Lookahead()->View(), "object");
  const SSYaccStackElement* top = run.engine->Stack().Top();
  EXPECT_EQ(top->Lexeme()->Token(), -2);
  EXPECT_EQ(top->Lexeme()->View(), "error");
  EXPECT_EQ(run.engine->Stack().Count(), 3u);
  EXPECT_EQ(run.engine->ActionKind(), SSYacc::kReduce);
  EXPECT_EQ(run.engine->ProductionNumber(), 3);
}

TEST(SSYaccTest, RecoveryThatFindsNoKeywordRunsIntoTheEndOfInput) {
  TRun run("OBJECT a : b x = = END");
  run.engine->recover = true;
  try {
    run.engine->Parse();
    FAIL() << "no error";
  } catch (const SSException& error) {
    EXPECT_EQ(error.code(), SSException::kReadPastEof);
  }
  EXPECT_EQ(run.engine->ErrorLine(), 1);
  EXPECT_EQ(run.engine->ErrorColumn(), 17);
}

TEST(SSYaccTest, RecoveryWithoutSynchronisationTokens) {
  // An error in the start state: nothing on the stack offers recovery.
  TRun run("x");
  run.engine->recover = true;
  try {
    run.engine->Parse();
    FAIL() << "no error";
  } catch (const SSException& error) {
    EXPECT_EQ(error.code(), SSException::kSyncNoToken);
  }
}

TEST(SSYaccTest, MissingTableOrLexer) {
  try {
    SSYacc engine(nullptr, nullptr);
    FAIL() << "no error";
  } catch (const SSException& error) {
    EXPECT_EQ(error.code(), SSException::kTableMissing);
  }
  TOwned<SSYacc> engine(new SSYacc(nullptr, &QVLParseTable()));
  try {
    engine->Parse();
    FAIL() << "no error";
  } catch (const SSException& error) {
    EXPECT_EQ(error.code(), SSException::kLexerMissing);
  }
}

TEST(SSYaccTest, LexicalErrorPassesThroughTheParse) {
  TRun run("OBJECT a : b x = $ END");
  try {
    run.engine->Parse();
    FAIL() << "no error";
  } catch (const SSException& error) {
    EXPECT_EQ(error.code(), SSException::kInvalidToken);
    EXPECT_EQ(error.column(), 17);
  }
}

// An engine class of its own with nothing overridden: it runs the parse
// loop on elements, where SSYacc itself runs the recogniser on states.
class TElementYacc : public SSYacc {
 public:
  using SSYacc::SSYacc;
};

// Engines that note each reduction (the production, the lexemes of its
// right side, where the lookahead stands) and recover from syntax errors
// and go on; the second takes its lookaheads as the lexer's plain tokens.
class TTracingYacc : public SSYacc {
 public:
  using SSYacc::SSYacc;
  SSYaccStackElement* Reduce(int32_t production, int32_t length) override {
    trace += std::to_string(production) + "(";
    for (int32_t i = 0; i < length; ++i) {
      const SSLexLexeme* lexeme = ElementFromProduction(i)->Lexeme();
      trace += lexeme != nullptr ? Describe(*lexeme) + " " : "- ";
    }
    trace += ")" + std::to_string(LookaheadLine()) + ":" + std::to_string(LookaheadColumn()) + " ";
    if (--abort_countdown == 0) SetAbort();
    return SSYacc::Reduce(production, length);
  }
  bool Error(int32_t state, SSLexLexeme* lookahead) override {
    trace += "error " + std::to_string(state) + " " + Describe(*lookahead) + " ";
    SyncError();
    return false;
  }
  std::string trace;
  // Asks for an abort at that reduction (none at 0).
  static inline int abort_at = 0;
  int abort_countdown = abort_at;
};

class TPlainTokenTracingYacc : public TTracingYacc {
 public:
  TPlainTokenTracingYacc(SSLex* lexer, SSYaccTable* table) : TTracingYacc(lexer, table) {
    SetPlainTokenGrammarClass(typeid(TPlainTokenTracingYacc));
  }
};

// What a caller can see of one parse, as one line.
template <class TEngine>
std::string ParseOutcome(const std::string& text, SSLex* (*make_lexer)(SSLexConsumer*) = nullptr) {
  SSLexStringConsumer consumer(text);
  TOwned<SSLex> lexer(make_lexer != nullptr ? make_lexer(&consumer)
                                            : new TQVLLexClass(&consumer, &QVLLexTable()));
  TOwned<TEngine> engine(new TEngine(lexer.get(), &QVLParseTable()));
  std::string outcome;
  bool lexical_error = false;
  try {
    outcome = engine->Parse() ? "stopped" : "accepted";
  } catch (const SSException& error) {
    outcome = "code " + std::to_string(error.code()) + " at " + std::to_string(error.line()) + ":" +
              std::to_string(error.column());
    lexical_error = error.code() == SSException::kInvalidToken;
  }
  outcome += " error-seen " + std::to_string(engine->ErrorSeen()) + " at " +
             std::to_string(engine->ErrorLine()) + ":" + std::to_string(engine->ErrorColumn()) + " shifted " +
             std::to_string(engine->ShiftedSinceError());
  // After a lexical error the recogniser keeps no lookahead: the last
  // token's text may have gone with a refill. The error carries the place.
  const SSLexLexeme* lookahead = engine->Lookahead();
  if (lookahead != nullptr && !lexical_error) outcome += " lookahead " + Describe(*lookahead);
  outcome += engine->ResultElement() != nullptr ? " result" : " no result";
  if constexpr (requires { engine->trace; }) {
    outcome += " action " + std::to_string(engine->ActionKind()) + " state " +
               std::to_string(engine->CurrentState()) + " trace " + engine->trace;
  }
  return outcome;
}

TEST(SSYaccTest, PlainRecogniserSeesWhatTheElementLoopSees) {
  // Lists in lists: a stack deeper than the recogniser's first room.
  const std::string nested =
      "OBJECT a : b x = " + std::string(100, '[') + "1" + std::string(100, ']') + " END";
  const std::string cases[] = {
      kSample,
      nested,
      "",
      "// only a comment\n",
      "OBJECT a : b\n  x = = END",
      "x",
      "OBJECT a : b x = $ END",
      "HEADER END\nOBJECT a : b",
      "OBJECT a : b x = 'open string",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseOutcome<SSYacc>(text), ParseOutcome<TElementYacc>(text));
  }
  EXPECT_EQ(ParseOutcome<SSYacc>(nested).substr(0, 8), "accepted");
  // A grammar on plain tokens sees the reductions, lexemes and lookahead
  // places that it sees on lexemes, recovery included.
  const std::string recovered = "OBJECT a : b x = = END\nobject c : d y = 2 END";
  for (const std::string& text : {cases[0], cases[1], cases[4], cases[5], cases[6], cases[7], recovered}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseOutcome<TTracingYacc>(text), ParseOutcome<TPlainTokenTracingYacc>(text));
  }
  EXPECT_NE(ParseOutcome<TPlainTokenTracingYacc>(recovered).find("error"), std::string::npos);
  // An abort asked by a reduction stops both after the same step.
  TTracingYacc::abort_at = 5;
  EXPECT_EQ(ParseOutcome<TTracingYacc>(kSample), ParseOutcome<TPlainTokenTracingYacc>(kSample));
  TTracingYacc::abort_at = 0;
  // An abort asked before the parse ends it after the first lookahead.
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "elements");
    TRun aborted(kSample);
    TOwned<SSYacc> engine(plain ? new SSYacc(aborted.lexer.get(), &QVLParseTable())
                                : new TElementYacc(aborted.lexer.get(), &QVLParseTable()));
    engine->SetAbort();
    EXPECT_FALSE(engine->Parse());
    ASSERT_NE(engine->Lookahead(), nullptr);
    EXPECT_EQ(engine->Lookahead()->View(), "HEADER");
    EXPECT_EQ(engine->ResultElement(), nullptr);
  }
  // The recogniser keeps states, not elements: its stack shows the bottom alone.
  TRun run(kSample);
  TOwned<SSYacc> plain(new SSYacc(run.lexer.get(), &QVLParseTable()));
  EXPECT_FALSE(plain->Parse());
  EXPECT_EQ(plain->Stack().Count(), 1u);
}

// A lexer that drops the names "skip": its TokenLexeme is its own, so no
// engine may take tokens from it without lexemes.
class TSkippingLex : public TQVLLexClass {
 public:
  using TQVLLexClass::TQVLLexClass;
  SSLexLexeme* TokenLexeme(int32_t token) override {
    SSLexLexeme* lexeme = TQVLLexClass::TokenLexeme(token);
    if (lexeme->View() != "skip") return lexeme;
    lexeme->Free();
    return nullptr;
  }
};

TEST(SSYaccTest, LexerThatOverridesTokenLexemeIsHeard) {
  SSLexStringConsumer consumer("");
  EXPECT_TRUE(TQVLLexClass(&consumer, &QVLLexTable()).DeliversPlainTokens());
  EXPECT_TRUE(SSLex(&consumer, &QVLLexTable()).DeliversPlainTokens());
  EXPECT_FALSE(TSkippingLex(&consumer, &QVLLexTable()).DeliversPlainTokens());
  auto skipping = [](SSLexConsumer* source) -> SSLex* { return new TSkippingLex(source, &QVLLexTable()); };
  const std::string text = "OBJECT a : b skip x = 1 END";
  EXPECT_EQ(ParseOutcome<SSYacc>(text, skipping).substr(0, 8), "accepted");
  EXPECT_EQ(ParseOutcome<SSYacc>(text, skipping), ParseOutcome<TElementYacc>(text, skipping));
}

}  // namespace
}  // namespace xan::qvl_test
