// The table-driven lexer: longest match over the automaton of the current
// lexical context, with a stack of contexts that tokens push and pop.
// Lexemes own a copy of their text; NextToken delivers the same tokens
// without making lexemes, for callers that need only codes and positions.
// The lexer reads the consumer's buffer directly (a table lookup per byte,
// no call per byte) and refills it through the consumer when it runs dry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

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

  // The next token as NextLexeme would deliver it with SSLex's own
  // TokenLexeme and InvalidToken (a text no token matches raises code 9),
  // without making a lexeme. False at the end of input. The token's code,
  // text, line and column stay readable until the next NextToken or
  // NextLexeme (a refill may move the text).
  bool NextToken();
  int32_t TokenCode() const { return token_code_; }
  std::string_view TokenText() const {
    const size_t start = consumer_->lexeme_start_;
    return {reinterpret_cast<const char*>(consumer_->buffer_.get() + start),
            std::max(token_end_, start) - start};
  }
  int32_t TokenLine() const { return consumer_->LexemeLine(); }
  int32_t TokenColumn() const { return consumer_->LexemeColumn(); }
  // A lexeme of NextToken's last token, as TokenLexeme makes it (its count
  // at 0); the token stays pending.
  SSLexLexeme* PlainTokenLexeme() const;
  // True when the lexer's class keeps SSLex's TokenLexeme and
  // InvalidToken, so that NextToken delivers what NextLexeme would.
  bool DeliversPlainTokens() const { return typeid(*this) == *plain_token_class_; }

  SSLexConsumer& Consumer() const { return *consumer_; }
  SSLexTable& Table() const { return *table_; }
  const SSLexExpressionList& CurrentList() const { return *current_; }
  const SSLexExpressionListStack& ListStack() const { return stack_; }
  // The index in the table of the current list.
  size_t CurrentListIndex() const;

 protected:
  // A subclass that keeps TokenLexeme and InvalidToken names itself here
  // (its own subclasses may override them, so only the exact class counts).
  void SetPlainTokenClass(const std::type_info& type) { plain_token_class_ = &type; }
  // Moves the lexeme start and the read position to `position` (the line
  // and column counters follow over the bytes passed).
  void ConsumeTo(size_t position);

 private:
  enum class TScan { kToken, kNoMatch, kEnd };
  // One longest match, ignored tokens consumed on the way. kToken: the
  // token's text runs from the lexeme start to the accepted-end mark (not
  // consumed yet) and `token` holds its code. kNoMatch: no token matches
  // the text up to the read position. kEnd: the end of input.
  TScan Scan(int32_t& token);
  [[noreturn]] void ThrowInvalidToken() const;
  void ApplyStackAction(const SSLexStateRecord& record) {
    if ((record.flags & (kSSLexPop | kSSLexPush)) != 0) ChangeList(record);
  }
  void ChangeList(const SSLexStateRecord& record);

  SSLexConsumer* consumer_;
  SSLexTable* table_;
  SSLexExpressionListStack stack_;
  SSLexExpressionList* current_;
  int32_t state_ = 0;
  const std::type_info* plain_token_class_ = &typeid(SSLex);
  // The last token NextToken delivered: from the lexeme start to
  // token_end_, consumed by the next scan while token_pending_ is set.
  size_t token_end_ = 0;
  int32_t token_code_ = 0;
  bool token_pending_ = false;
};

}  // namespace xan
