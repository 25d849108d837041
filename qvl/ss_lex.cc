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
  // The line and column counters follow when asked (SSLexConsumer::CountTo).
  consumer_->lexeme_start_ = position;
  consumer_->read_ = position;
}

void SSLex::ChangeList(const SSLexStateRecord& record) {
  // The bottom list stays: a pop never empties the stack.
  if ((record.flags & kSSLexPop) != 0 && stack_.Count() > 1) stack_.Pop();
  if ((record.flags & kSSLexPush) != 0) stack_.Push(&table_->List(static_cast<size_t>(record.argument)));
  current_ = stack_.Top();
}

SSLexLexeme* SSLex::TokenLexeme(int32_t token) {
  SSLexConsumer& c = *consumer_;
  const size_t end = c.accepted_.position;
  const std::string_view text(reinterpret_cast<const char*>(c.buffer_.get() + c.lexeme_start_),
                              end - c.lexeme_start_);
  c.CountTo(c.lexeme_start_);
  // The buffer holds buffer_size_ bytes, valid or not: the lexeme may read past the text.
  SSLexLexeme* lexeme =
      SSLexLexeme::Make(text, token, c.counted_line_, c.counted_column_, c.buffer_size_ - c.lexeme_start_);
  ConsumeTo(end);
  return lexeme;
}

SSLexLexeme* SSLex::PlainTokenLexeme() const {
  const SSLexConsumer& c = *consumer_;
  c.CountTo(c.lexeme_start_);
  return SSLexLexeme::Make(TokenText(), token_code_, c.counted_line_, c.counted_column_,
                           c.buffer_size_ - c.lexeme_start_);
}

SSLexLexeme* SSLex::InvalidToken() { ThrowInvalidToken(); }

void SSLex::ThrowInvalidToken() const {
  const SSLexConsumer& c = *consumer_;
  const std::string text(reinterpret_cast<const char*>(c.buffer_.get() + c.lexeme_start_),
                         c.read_ - c.lexeme_start_);
  const int32_t line = c.LexemeLine();
  const int32_t column = c.LexemeColumn();
  char prefix[kMessageBufferSize];
  std::snprintf(prefix, sizeof prefix, "SSLex0105e: Invalid token, Line %ld, Offset %ld, ",
                static_cast<long>(line), static_cast<long>(column));
  // The text may hold zero bytes: appended, not formatted; the whole cut to the buffer.
  std::string message = std::string(prefix) + text;
  if (message.size() > kMessageBufferSize - 1) message.resize(kMessageBufferSize - 1);
  throw SSException(SSException::kInvalidToken, message, line, column);
}

SSLexLexeme* SSLex::NextLexeme() {
  for (;;) {
    int32_t token;
    switch (Scan(token)) {
      case TScan::kEnd: return nullptr;
      case TScan::kToken:
        if (SSLexLexeme* lexeme = TokenLexeme(token)) return lexeme;
        break;
      case TScan::kNoMatch:
        if (SSLexLexeme* lexeme = InvalidToken()) return lexeme;
        ConsumeTo(consumer_->read_);
        break;
    }
  }
}

bool SSLex::NextToken() {
  int32_t token;
  switch (Scan(token)) {
    case TScan::kEnd: token_end_ = consumer_->lexeme_start_; return false;
    case TScan::kNoMatch: ThrowInvalidToken();
    case TScan::kToken: break;
  }
  // The token stays at the lexeme start, so that its line and column are
  // the consumer's; the next scan consumes it.
  token_code_ = token;
  token_end_ = consumer_->accepted_.position;
  token_pending_ = true;
  return true;
}

SSLex::TScan SSLex::Scan(int32_t& token) {
  SSLexConsumer& c = *consumer_;
  if (token_pending_) {
    token_pending_ = false;
    ConsumeTo(token_end_);
  }
  // Ignored text that changes no list is skipped inside the byte loop: the
  // next match starts there at once, as if the text had been consumed.
  constexpr uint32_t kPlainIgnoreMask = kSSLexFinal | kSSLexIgnore | kSSLexPop | kSSLexPush | kSSLexTrailing;
  constexpr uint32_t kPlainIgnore = kSSLexFinal | kSSLexIgnore;
  for (;;) {
    const SSLexExpressionList& list = *current_;
    const uint32_t shift = list.ScanShift();
    const uint32_t* const scan_table = list.ScanTable();
    const uint8_t* const scan_flags = list.ScanFlags();
    const uint8_t* const byte_classes = list.ByteClasses();
    // State 0's record stands until a final state is reached.
    const uint32_t first_flags = list.Record(0).flags & 0xFF;
    // The scan works on locals; the consumer's fields are brought up to
    // date around each refill (which moves the buffer) and at the end.
    size_t start = c.lexeme_start_;
    size_t accepted = start;
    size_t context = start;
    size_t base = 0;  // the current state's first scan entry
    size_t final_base = 0;
    uint32_t final_flags = first_flags;
    bool read_any = false;
    bool read_pseudo = false;
    bool stuck = false;
    if (!c.end_of_input_ && c.pending_ != 0) {
      // The start-of-input pseudo-character: no byte, no position change.
      c.current_ = c.pending_;
      c.pending_ = 0;
      read_any = read_pseudo = true;
      const int32_t next = list.NextState(0, SSLexConsumer::kStartOfInput);
      if (next == SSLexExpressionList::kNoState) {
        stuck = true;
      } else {
        base = static_cast<size_t>(next) << shift;
        const uint32_t flags = list.Record(next).flags & 0xFF;
        if ((flags & kSSLexFinal) != 0) {
          final_base = base;
          final_flags = flags;
        }
      }
    }
    const uint8_t* buffer = c.buffer_.get();
    size_t read = c.read_;
    size_t valid = c.valid_;
    while (!stuck) {
      if (read >= valid) {
        if (c.end_of_input_) break;
        c.lexeme_start_ = start;
        c.read_ = read;
        c.accepted_.position = accepted;
        c.context_.position = context;
        const size_t added = c.Refill();
        buffer = c.buffer_.get();
        start = c.lexeme_start_;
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
      const size_t index = base + byte_classes[byte];
      const uint32_t next = scan_table[index];
      if (next == SSLexExpressionList::kNoEntry) {
        if ((final_flags & kPlainIgnoreMask) != kPlainIgnore || accepted == start) break;
        start = read = context = accepted;
        base = final_base = 0;
        final_flags = first_flags;
        read_any = read_pseudo = false;
        continue;
      }
      base = next;
      const uint32_t flags = scan_flags[index];
      const bool final = (flags & kSSLexFinal) != 0;
      accepted = final ? read : accepted;
      final_base = final ? base : final_base;
      final_flags = final ? flags : final_flags;
      context = (flags & kSSLexContextMark) != 0 ? read : context;
    }
    c.lexeme_start_ = start;
    c.read_ = read;
    if (read > 0 && !read_pseudo) c.current_ = buffer[read - 1];
    c.context_.position = context;
    state_ = static_cast<int32_t>(base >> shift);
    if (!read_any) {
      c.accepted_.position = accepted;
      return TScan::kEnd;
    }
    const int32_t final_state = static_cast<int32_t>(final_base >> shift);
    if ((final_flags & kSSLexTrailing) != 0) accepted = context;
    c.accepted_.position = accepted;
    // A token must consume text, except the one the pseudo-character
    // matches (it cannot come back): a table that accepts nothing would
    // otherwise loop for ever.
    const bool matched =
        (final_flags & kSSLexFinal) != 0 && (accepted > start || (read_pseudo && final_state != 0));
    if (!matched) return TScan::kNoMatch;
    const SSLexStateRecord& record = list.Record(final_state);
    if ((final_flags & kSSLexIgnore) != 0) {
      ConsumeTo(accepted);
      ApplyStackAction(record);
      continue;
    }
    ApplyStackAction(record);
    // A start-of-line token leaves out the newline its match began with.
    if ((final_flags & kSSLexStartOfLine) != 0 && accepted > start && buffer[start] == '\n') {
      // Counting over the newline gives the next line, column 1.
      ++c.lexeme_start_;
    }
    token = record.token;
    return TScan::kToken;
  }
}

}  // namespace xan
