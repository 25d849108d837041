// The lexer over the QVL tables: tokens, contexts, keyword case rules,
// positions, consumers and the invalid-token error.
#include "qvl/ss_lex.h"

#include <gtest/gtest.h>

#include "qvl/ss_exception.h"
#include "tests/qvl/qvl_test_support.h"

namespace xan::qvl_test {
namespace {

using Lines = std::vector<std::string>;

struct LexCase {
  const char* name;
  std::string input;
  Lines expected;
};

// Each row runs through both LexQVL and TokenQVL, so scanning with lexemes and scanning with plain
// tokens must agree on every token, its text and its place. For example, in "1.5.3" the Float
// stops at 1.5, and the leftover ".3" at column 3 becomes a Name because a dot may start a name.
TEST(SSLexTest, QVLTokens) {
  const LexCase cases[] = {
      {"dots belong to names", "abc.def", {"1:0 Name abc.def"}},
      {"a float then a name starting with a dot", "1.5.3", {"1:0 Float 1.5", "1:3 Name .3"}},
      {"integers", "12 $fF", {"1:0 IntegerDec 12", "1:3 IntegerHexa $fF"}},
      {"exponents", "1e5 1.5E-3", {"1:0 Float 1e5", "1:4 Float 1.5E-3"}},
      {"an exponent without digits", "1e", {"1:0 IntegerDec 1", "1:1 Name e"}},
      {"names with angle brackets and slashes", "<a/b>", {"1:0 Name <a/b>"}},
      {"any-case keywords",
       "object Object OBJECT",
       {"1:0 OBJECT object", "1:7 OBJECT Object", "1:14 OBJECT OBJECT"}},
      {"upper-case-only keywords", "vector VECTOR", {"1:0 Name vector", "1:7 VECTOR VECTOR"}},
      {"exact keywords",
       "MATRIX_3x3 MATRIX_3X3 matrix_4x4",
       {"1:0 MATRIX_3x3 MATRIX_3x3", "1:11 Name MATRIX_3X3", "1:22 Name matrix_4x4"}},
      {"a longer name beats a keyword", "endx end", {"1:0 Name endx", "1:5 end end"}},
      {"word operators", "Div and OR nOt", {"1:0 / Div", "1:4 and and", "1:8 or OR", "1:11 not nOt"}},
      {"father link", "@FatherLink@", {"1:0 FATHERLINK @FatherLink@"}},
      {"punctuation",
       "[](),=:+-*%**",
       {"1:0 [ [", "1:1 ] ]", "1:2 ( (", "1:3 ) )", "1:4 , ,", "1:5 = =", "1:6 : :", "1:7 + +", "1:8 - -",
        "1:9 * *", "1:10 % %", "1:11 ** **"}},
      {"ignored characters",
       "a!#&;>?\\^`|}~\x7F\xFF"
       "b",
       {"1:0 Name a", "1:15 Name b"}},
      {"line comment", "a // x y\nb", {"1:0 Name a", "2:1 Name b"}},
      {"block comment ends at the first brace", "{ x { y\n} b}c", {"2:3 Name b", "2:5 Name c"}},
      {"double-quoted string with a doubled quote",
       "\"a\"\"b\"",
       {"1:0 STRINGSTART \"", "1:1 STRINGPART a", "1:2 Hyphen \"\"", "1:4 STRINGPART b", "1:5 STRINGEND \""}},
      {"single-quoted string across lines",
       "'it''s\nok'",
       {"1:0 STRINGSTART '", "1:1 STRINGPART it", "1:3 APOS ''", "1:5 STRINGPART s\nok", "2:3 STRINGEND '"}},
      {"columns on the first line and after a newline",
       "a b\n c",
       {"1:0 Name a", "1:2 Name b", "2:2 Name c"}},
  };
  // Under the row's trace label, any mismatch shows which of the two paths strayed.
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LexQVL(c.input), c.expected);
    EXPECT_EQ(TokenQVL(c.input), c.expected);
  }
}

// Empty text yields no lexeme at all, not even an end marker.
TEST(SSLexTest, EmptyInputHasNoLexeme) { EXPECT_TRUE(LexQVL("").empty()); }

// Before the first real character, the consumer yields a start-of-input value of -1 at column 0.
// So "x" takes two NextChar calls and ends up at column 1, which matches first-line lexemes
// starting at column 0.
TEST(SSLexTest, FirstCharacterIsTheStartOfInput) {
  SSLexStringConsumer consumer("x");
  ASSERT_TRUE(consumer.NextChar());
  EXPECT_EQ(consumer.Current(), -1);
  EXPECT_EQ(consumer.Column(), 0);
  ASSERT_TRUE(consumer.NextChar());
  EXPECT_EQ(consumer.Current(), 'x');
  EXPECT_EQ(consumer.Column(), 1);
  EXPECT_FALSE(consumer.NextChar());
  EXPECT_TRUE(consumer.EndOfInput());
  EXPECT_EQ(consumer.Refill(), 0u);  // a string consumer never refills
}

TEST(SSLexTest, ConsumerCountersFollowTheLexer) {
  SSLexStringConsumer consumer("ab\n  cd ef");
  SSLex lexer(&consumer, &QVLLexTable());
  ASSERT_TRUE(lexer.NextToken());  // ab, at the lexeme start until the next scan
  EXPECT_EQ(consumer.LexemeLine(), 1);
  EXPECT_EQ(consumer.LexemeColumn(), 0);
  ASSERT_TRUE(lexer.NextToken());  // cd
  EXPECT_EQ(consumer.LexemeLine(), 2);
  EXPECT_EQ(consumer.LexemeColumn(), 3);
  // NextLexeme moves the lexeme start past the lexeme it returns. The two-character "ef" at column
  // 6 leaves the start at 8, with no newline crossed.
  SSLexLexeme* ef = lexer.NextLexeme();  // consumed at once
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(ef->Column(), 6);
  ef->Free();
  EXPECT_EQ(consumer.LexemeColumn(), 8);
  // The counter NextChar goes on from, asked after the lexeme's.
  EXPECT_EQ(consumer.Column(), 8);
  EXPECT_EQ(consumer.NewlinesSinceLexemeStart(), 0);
}

// In text mode the file consumer turns each CR LF into LF and drops a trailing Ctrl-Z. The token
// list must therefore equal the one from the plain LF string, including the string that spans a
// line.
TEST(SSLexTest, TextModeReadsCrLfAsLf) {
  const std::string lf = "OBJECT a : b\n  x = 'p\nq'\nEND\n";
  std::string crlf;
  // Each '\n' becomes "\r\n" and every other character is copied unchanged.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf += "\x1A";  // a Ctrl-Z at the end is dropped too
  SSLexFileConsumer from_crlf(MemoryStreamFromBytes(crlf));
  SSLexStringConsumer from_lf(lf);
  EXPECT_EQ(LexAll(from_crlf, QVLLexTable()), LexAll(from_lf, QVLLexTable()));
}

// The file consumer starts with a tiny buffer, so long lexemes (a 40-letter name, a long string
// part, a hex number) cross several refills and must keep their whole text.
TEST(SSLexTest, LexemesSpanningRefillsKeepTheirText) {
  std::string text = "first " + std::string(40, 'n') + " 'a long string part that spans refills' $ABCDEF12\n";
  for (int i = 0; i < 5; ++i) text += "name" + std::to_string(i) + " = " + std::to_string(i * 1000) + "\n";
  // A buffer smaller than one lexeme grows by its step; with a step of 0
  // the input ends at the first lexeme that fills the buffer.
  SSLexFileConsumer small(MemoryStreamFromBytes(text), true, 4, 8);
  SSLexStringConsumer whole(text);
  const std::vector<std::string> expected = LexAll(whole, QVLLexTable());
  EXPECT_EQ(LexAll(small, QVLLexTable()), expected);
  // The 40-character run of n had to fit in the buffer, so the buffer has grown past 40 bytes.
  EXPECT_GT(small.BufferSize(), 40u);
  // Tokens without lexemes: a refill moves the text, lines and columns
  // are counted before it goes.
  SSLexFileConsumer small_for_tokens(MemoryStreamFromBytes(text), true, 4, 8);
  EXPECT_EQ(TokenAll(small_for_tokens, QVLLexTable()), expected);
}

TEST(SSLexTest, BufferThatCannotGrowEndsTheInput) {
  // Without growth, the 8-byte buffer holds only eight of the twenty c's. That cut lexeme is the
  // last one, and the trailing " d" is never read.
  SSLexFileConsumer fixed(MemoryStreamFromBytes("ab " + std::string(20, 'c') + " d"), true, 0, 8);
  // The lexeme that fills the buffer is cut there and ends the input.
  EXPECT_EQ(LexAll(fixed, QVLLexTable()), (Lines{"1:0 Name ab", "1:3 Name cccccccc"}));
}

TEST(SSLexTest, CarriageReturnsAloneAreNotTheEndOfInput) {
  // A whole buffer of bytes that text mode drops must not end the input.
  SSLexFileConsumer consumer(MemoryStreamFromBytes("a" + std::string(40, '\r') + " b"), true, 4, 8);
  // The 40 carriage returns are all dropped, so the input reads as "a b" and b lands at 1:2.
  EXPECT_EQ(LexAll(consumer, QVLLexTable()), (Lines{"1:0 Name a", "1:2 Name b"}));
}

// The error position is where the unmatched text starts, and the message ends with that text. In
// "a\n  $ b" the dollar sits at 2:3, and the message ends with "$ ", the dollar followed by the
// space.
TEST(SSLexTest, InvalidTokenReportsTheStartOfTheUnmatchedText) {
  struct InvalidCase {
    const char* name;
    std::string input;
    int32_t line, column;
    std::string message;
  };
  const InvalidCase cases[] = {
      {"dollar without digits", "a\n  $ b", 2, 3, "SSLex0105e: Invalid token, Line 2, Offset 3, $ "},
      {"newline in a double-quoted string", "\"ab\ncd\"", 1, 3,
       "SSLex0105e: Invalid token, Line 1, Offset 3, \n"},
      {"unfinished father link", "x @FATHER", 1, 2, "SSLex0105e: Invalid token, Line 1, Offset 2, @FATHER"},
  };
  for (const InvalidCase& c : cases) {
    // Both scanning paths must throw the same error with the same position and message.
    for (const bool tokens : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (tokens ? " (NextToken)" : " (NextLexeme)"));
      try {
        if (tokens) {
          TokenQVL(c.input);
        } else {
          LexQVL(c.input);
        }
        // This line is reached only if lexing finished without throwing.
        ADD_FAILURE() << "no error";
      } catch (const SSException& error) {
        EXPECT_EQ(error.code(), SSException::kInvalidToken);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.column(), c.column);
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
  }
}

TEST(SSLexTest, InvalidTokenMessageIsCutToItsBuffer) {
  // A one-rule table compiled here matches "<" [a-z]* ">". Four hundred q's with no closing ">"
  // leave an unmatched run far longer than the message buffer.
  TOwned<SSLexTable> table(
      new SSLexTable(CompileTokens("%context main\n%in main\n1 : \"<\" [a-z]* \">\"\n")));
  SSLexStringConsumer consumer("<" + std::string(400, 'q'));
  try {
    LexAll(consumer, *table);
    FAIL() << "no error";
  } catch (const SSException& error) {
    // The message length is one less than kMessageBufferSize, so the unmatched text is cut to fit
    // rather than carried whole.
    EXPECT_EQ(std::string(error.what()).size(), SSLex::kMessageBufferSize - 1);
  }
}

}  // namespace
}  // namespace xan::qvl_test
