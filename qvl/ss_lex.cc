// The longest-match scan, marks, stack actions and the invalid-token error.
#include "qvl/ss_lex.h"

#include <algorithm>
#include <cstdio>

#include "qvl/ss_exception.h"

namespace xan {

XAN_IMPLEMENT_CLASS(SSLex)

SSLex::SSLex(SSLexConsumer* consumer, SSLexTable* table) : consumer_(consumer), table_(table) {
  if (consumer_ == nullptr || table_ == nullptr) throw ECallerError("SSLex : consommateur ou table absent");
  current_ = &table_->List(0);
  stack_.Push(current_);
}

size_t SSLex::CurrentListIndex() const {
  for (size_t i = 0; i < table_->ListCount(); ++i) {
    if (&table_->List(i) == current_) return i;
  }
  return 0;
}

void SSLex::ConsumeTo(size_t position) {
  SSLexConsumer& c = *consumer_;
  const uint8_t* begin = c.buffer_.get() + c.lexeme_start_;
  const uint8_t* end = c.buffer_.get() + position;
  const uint8_t* last_newline = nullptr;
  int32_t newlines = 0;
  for (const uint8_t* p = begin; p != end; ++p) {
    if (*p == '\n') {
      ++newlines;
      last_newline = p;
    }
  }
  c.lexeme_line_ += newlines;
  c.lexeme_column_ = last_newline != nullptr ? static_cast<int32_t>(end - last_newline)
                                             : c.lexeme_column_ + static_cast<int32_t>(end - begin);
  c.column_ = c.lexeme_column_;
  c.newlines_ = 0;
  c.lexeme_start_ = position;
  c.read_ = position;
}

void SSLex::ApplyStackAction(const SSLexStateRecord& record) {
  if ((record.flags & (kSSLexPop | kSSLexPush)) == 0) return;
  const bool pop = (record.flags & kSSLexPop) != 0;
  const bool push = (record.flags & kSSLexPush) != 0;
  // The bottom list stays: a pop never empties the stack.
  if (pop && stack_.Count() > 1) stack_.Pop();
  if (push) stack_.Push(&table_->List(static_cast<size_t>(record.argument)));
  current_ = stack_.Top();
}

SSLexLexeme* SSLex::TokenLexeme(int32_t token) {
  SSLexConsumer& c = *consumer_;
  const size_t end = c.accepted_.position;
  const std::string_view text(reinterpret_cast<const char*>(c.buffer_.get() + c.lexeme_start_),
                              end - c.lexeme_start_);
  SSLexLexeme* lexeme = SSLexLexeme::Make(text, token, c.lexeme_line_, c.lexeme_column_);
  ConsumeTo(end);
  return lexeme;
}

SSLexLexeme* SSLex::InvalidToken() {
  const SSLexConsumer& c = *consumer_;
  const std::string text(reinterpret_cast<const char*>(c.buffer_.get() + c.lexeme_start_),
                         c.read_ - c.lexeme_start_);
  char prefix[kMessageBufferSize];
  std::snprintf(prefix, sizeof prefix, "SSLex0105e: Invalid token, Line %ld, Offset %ld, ",
                static_cast<long>(c.lexeme_line_), static_cast<long>(c.lexeme_column_));
  // The text may hold zero bytes: appended, not formatted; the whole cut to the buffer.
  std::string message = std::string(prefix) + text;
  if (message.size() > kMessageBufferSize - 1) message.resize(kMessageBufferSize - 1);
  throw SSException(SSException::kInvalidToken, message, c.lexeme_line_, c.lexeme_column_);
}

SSLexLexeme* SSLex::NextLexeme() {
  SSLexConsumer& c = *consumer_;
  constexpr uint32_t kFinalEntry = kSSLexFinal << SSLexExpressionList::kEntryFlagsShift;
  constexpr uint32_t kMarkEntry = kSSLexContextMark << SSLexExpressionList::kEntryFlagsShift;
  for (;;) {
    const SSLexExpressionList& list = *current_;
    const uint32_t shift = list.ScanShift();
    uint32_t base = 0;  // the current state's first scan entry
    uint32_t final_base = 0;
    bool read_any = false;
    bool read_pseudo = false;
    bool stuck = false;
    // The scan works on locals; the consumer's fields are brought up to
    // date around each refill (which moves the buffer) and at the end.
    size_t accepted = c.lexeme_start_;
    size_t context = c.lexeme_start_;
    if (!c.end_of_input_ && c.pending_ != 0) {
      // The start-of-input pseudo-character: no byte, no position change.
      c.current_ = c.pending_;
      c.pending_ = 0;
      read_any = read_pseudo = true;
      const int32_t next = list.NextState(0, SSLexConsumer::kStartOfInput);
      if (next == SSLexExpressionList::kNoState) {
        stuck = true;
      } else {
        base = static_cast<uint32_t>(next) << shift;
        if ((list.Record(next).flags & kSSLexFinal) != 0) final_base = base;
      }
    }
    const uint8_t* buffer = c.buffer_.get();
    size_t read = c.read_;
    size_t valid = c.valid_;
    while (!stuck) {
      if (read >= valid) {
        if (c.end_of_input_) break;
        c.read_ = read;
        c.accepted_.position = accepted;
        c.context_.position = context;
        const size_t added = c.Refill();
        buffer = c.buffer_.get();
        read = c.read_;
        valid = c.valid_;
        accepted = c.accepted_.position;
        context = c.context_.position;
        if (added == 0) {
          c.end_of_input_ = true;
          break;
        }
      }
      const uint8_t byte = buffer[read++];
      read_any = true;
      const uint32_t entry = list.ScanEntry(base, byte);
      if (entry == SSLexExpressionList::kNoEntry) break;
      base = entry & SSLexExpressionList::kEntryBaseMask;
      if ((entry & (kFinalEntry | kMarkEntry)) != 0) {
        if ((entry & kFinalEntry) != 0) {
          accepted = read;
          final_base = base;
        }
        if ((entry & kMarkEntry) != 0) context = read;
      }
    }
    c.read_ = read;
    if (read > 0 && !read_pseudo) c.current_ = buffer[read - 1];
    c.accepted_.position = accepted;
    c.context_.position = context;
    state_ = static_cast<int32_t>(base >> shift);
    const int32_t final_state = static_cast<int32_t>(final_base >> shift);
    if (!read_any) return nullptr;

    const SSLexStateRecord& record = list.Record(final_state);
    if ((record.flags & kSSLexTrailing) != 0) c.accepted_.position = c.context_.position;
    // A token must consume text, except the one the pseudo-character
    // matches (it cannot come back): a table that accepts nothing would
    // otherwise loop for ever.
    const bool matched = (record.flags & kSSLexFinal) != 0 &&
                         (c.accepted_.position > c.lexeme_start_ || (read_pseudo && final_state != 0));
    if (matched && (record.flags & kSSLexIgnore) != 0) {
      ConsumeTo(c.accepted_.position);
      ApplyStackAction(record);
      continue;
    }
    if (matched) {
      ApplyStackAction(record);
      // A start-of-line token leaves out the newline its match began with.
      if ((record.flags & kSSLexStartOfLine) != 0 && c.accepted_.position > c.lexeme_start_ &&
          c.buffer_[c.lexeme_start_] == '\n') {
        ++c.lexeme_start_;
        ++c.lexeme_line_;
        c.lexeme_column_ = 1;
      }
      SSLexLexeme* lexeme = TokenLexeme(record.token);
      if (lexeme != nullptr) return lexeme;
      continue;
    }
    SSLexLexeme* lexeme = InvalidToken();
    if (lexeme != nullptr) return lexeme;
    ConsumeTo(c.read_);
  }
}

}  // namespace xan
