// Grammars: terminals with their token codes, nonterminals, precedence and
// associativity, synchronisation tokens and numbered productions. Read
// from the compiler's grammar format, compiled by lalr_builder.h.
//
// Grammar format (one statement a line, "#" starts a comment):
//   %token CODE NAME          a terminal; NAME is a word or a "literal";
//                             code -1 is the end of input, -2 the error token
//   %nonterminals NAME...     nonterminals in order (may repeat the
//                             statement): the first is the start symbol,
//                             code 0; the n-th after it has code 16384 + n
//   %left NAME...             one precedence level, left associative;
//   %right NAME... / %nonassoc NAME...
//                             later levels bind tighter
//   %sync NAME...             synchronisation tokens for error recovery
//   N LHS : SYMBOL... [%prec NAME]
//                             production N (numbered from 0 in order); an
//                             empty right side is written as nothing
// Production 0 must be START : X EOF; the table accepts on the end of
// input after X.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grammar {

enum class TAssociativity { kNone, kLeft, kRight, kNonAssoc };

constexpr int32_t kEndOfInputCode = -1;
constexpr int32_t kErrorTokenCode = -2;
constexpr int32_t kFirstNonterminalCode = 16384;

struct TGrammarSymbol {
  std::string name;
  int32_t code = 0;
  bool terminal = false;
  int precedence = 0;  // 0: none
  TAssociativity associativity = TAssociativity::kNone;
  bool sync = false;
};

struct TProduction {
  int lhs = 0;                 // symbol index
  std::vector<int> rhs;        // symbol indices
  int precedence_symbol = -1;  // terminal from %prec, or -1
  int line = 0;
};

struct TParserDefinition {
  std::string file_name;
  std::vector<TGrammarSymbol> symbols;
  std::vector<TProduction> productions;
  int start = -1;         // symbol index of the start symbol
  int end_of_input = -1;  // symbol index of the end-of-input terminal
  int error_token = -1;   // symbol index of the error terminal, or -1

  int SymbolIndex(const std::string& name) const;  // -1 when unknown
};

TParserDefinition ParseParserDefinition(const std::string& text, const std::string& file_name);

}  // namespace grammar
