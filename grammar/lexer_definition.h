// Token sets: the lexical contexts of a language and, per context, its
// token rules (a token code, what happens to the input and the context
// stack, and a regular expression over characters 0..65535). Read from the
// compiler's token-set format, compiled by lexer_automaton.h.
//
// Token-set format (one statement a line, "#" starts a comment):
//   %context NAME             declares the next lexical context; the first
//                             is context 0, where lexing starts
//   %define NAME PATTERN      a named pattern, used as {NAME}
//   %in NAME...               the rules below belong to the contexts named,
//                             in each after the rules it already has
//   CODE ACTION... : PATTERN  a rule; earlier rules win at equal length
// Actions: `ignore` (the text is consumed, no lexeme), `push CTX`, `pop`,
// `switch CTX` (pop, then push).
// Patterns: "text" (escapes \" \\ \n \r \t \xHH), i"text" (letters in any
// case), [class] and [^class] (ranges a-z, the same escapes, \] \- \^),
// `.` (any character but newline), {NAME}, <<SOI>> (the start-of-input
// pseudo-character, delivered once before the first byte), grouping ( ),
// alternation |, repetition * + ?; blanks between items are ignored.
// A pattern may start with ^ (the token starts a line: the newline it
// matched is not part of the lexeme) and may have one top-level r/s
// (trailing context: the token is r, only when s follows). The first
// context always has a token for <<SOI>> alone: when none of its rules
// matches just that, an ignored one with code -1 is added.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace grammar {

struct TLexerRule {
  int32_t token = 0;
  bool ignore = false;
  bool pop = false;
  int push_context = -1;  // -1: no push
  std::string pattern;
  int line = 0;  // in the definition file, for messages
};

struct TLexerContext {
  std::string name;
  std::vector<TLexerRule> rules;
};

struct TLexerDefinition {
  std::string file_name;
  std::vector<TLexerContext> contexts;
  std::map<std::string, std::string> definitions;  // {NAME} -> pattern
};

// Parses a token set; EGrammarError names the file and line of a fault.
TLexerDefinition ParseLexerDefinition(const std::string& text, const std::string& file_name);

}  // namespace grammar
