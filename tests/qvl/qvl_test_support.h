// What the QVL runtime tests share: the QVL tables the program carries,
// small tables compiled from token sets and grammars written in the test,
// and a lexer run that lists every lexeme as "LINE:COLUMN NAME TEXT".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/lalr_builder.h"
#include "grammar/lexer_automaton.h"
#include "grammar/lexer_table_writer.h"
#include "grammar/parser_table_writer.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_parser.h"
#include "qvl/ss_lex.h"
#include "qvl/ss_yacc.h"

namespace xan::qvl_test {

// Frees a runtime object at once when the scope ends.
struct TFreeNow {
  void operator()(TSuperXanObject* object) const {
    if (object != nullptr) object->Free();
  }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeNow>;

inline TQVLParser& QVLParser() { return *EnsureSingleton<TQVLParser>(); }
inline SSLexTable& QVLLexTable() { return *QVLParser().LexerTable(); }
inline SSYaccTable& QVLParseTable() { return *QVLParser().ParserTable(); }

inline std::vector<uint8_t> CompileTokens(const std::string& text) {
  return grammar::WriteLexerTable(grammar::CompileLexer(grammar::ParseLexerDefinition(text, "test.tokens")));
}
inline std::vector<uint8_t> CompileGrammar(const std::string& text) {
  return grammar::WriteParserTable(
      grammar::BuildLalrTables(grammar::ParseParserDefinition(text, "test.grammar")));
}

// One line per lexeme: "LINE:COLUMN NAME TEXT" (NAME: the QVL display name,
// or the code for a code without one).
inline std::string Describe(int32_t line, int32_t column, int32_t token, std::string_view text) {
  const char* name = QVLTokenDisplayName(token);
  return std::to_string(line) + ":" + std::to_string(column) + " " +
         (name != nullptr ? name : std::to_string(token)) + " " + std::string(text);
}
inline std::string Describe(const SSLexLexeme& lexeme) {
  return Describe(lexeme.Line(), lexeme.Column(), lexeme.Token(), lexeme.View());
}

inline std::vector<std::string> LexAll(SSLexConsumer& consumer, SSLexTable& table) {
  SSLex lexer(&consumer, &table);
  std::vector<std::string> lines;
  while (SSLexLexeme* lexeme = lexer.NextLexeme()) {
    lines.push_back(Describe(*lexeme));
    lexeme->Free();
  }
  return lines;
}

inline std::vector<std::string> LexQVL(const std::string& text) {
  SSLexStringConsumer consumer(text);
  return LexAll(consumer, QVLLexTable());
}

// The same lines from NextToken, which makes no lexeme.
inline std::vector<std::string> TokenAll(SSLexConsumer& consumer, SSLexTable& table) {
  SSLex lexer(&consumer, &table);
  std::vector<std::string> lines;
  while (lexer.NextToken()) {
    lines.push_back(Describe(lexer.TokenLine(), lexer.TokenColumn(), lexer.TokenCode(), lexer.TokenText()));
  }
  return lines;
}

inline std::vector<std::string> TokenQVL(const std::string& text) {
  SSLexStringConsumer consumer(text);
  return TokenAll(consumer, QVLLexTable());
}

}  // namespace xan::qvl_test
