// The table-driven lexer: longest match over the automaton of the current
// lexical context, with a stack of contexts that tokens push and pop.
// Lexemes own a copy of their text. The lexer reads the consumer's buffer
// directly (a table lookup per byte, no call per byte) and refills it
// through the consumer when it runs dry.
#pragma once

#include <cstdint>
#include <string>

#include "core/xan_object.h"
#include "qvl/ss_lex_consumer.h"
#include "qvl/ss_lex_lexeme.h"
#include "qvl/ss_lex_table.h"
#include "qvl/ss_stack.h"

namespace xan {

using SSLexExpressionListStack = SSStack<SSLexExpressionList>;

class SSLex : public TSuperXanObject {
  XAN_CLASS(SSLex, TSuperXanObject)

 public:
  // The invalid-token message is cut to fit a buffer of this size.
  static constexpr size_t kMessageBufferSize = 256;

  // Neither is owned; both must outlive the lexer. Starts in list 0.
  SSLex(SSLexConsumer* consumer, SSLexTable* table);

  // Called when no token matches the text from the lexeme start to the
  // read position (the byte without a transition included): raises
  // SSException code 9 at the line and column of the text's start. A
  // subclass may answer a lexeme instead, or null to skip the text.
  virtual SSLexLexeme* InvalidToken();
  // Makes the lexeme from the lexeme start to the accepted-end mark,
  // consumes it and gives it `token`. A subclass may answer null to drop it.
  virtual SSLexLexeme* TokenLexeme(int32_t token);

  // The next lexeme (its count at 0: the caller adds its reference), or
  // null at the end of input.
  SSLexLexeme* NextLexeme();

  SSLexConsumer& Consumer() const { return *consumer_; }
  SSLexTable& Table() const { return *table_; }
  const SSLexExpressionList& CurrentList() const { return *current_; }
  const SSLexExpressionListStack& ListStack() const { return stack_; }
  // The index in the table of the current list.
  size_t CurrentListIndex() const;

 protected:
  // Moves the lexeme start and the read position to `position`, updating
  // the line and column counters over the bytes passed.
  void ConsumeTo(size_t position);

 private:
  void ApplyStackAction(const SSLexStateRecord& record);

  SSLexConsumer* consumer_;
  SSLexTable* table_;
  SSLexExpressionListStack stack_;
  SSLexExpressionList* current_;
  int32_t state_ = 0;
};

}  // namespace xan
