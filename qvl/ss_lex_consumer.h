// Where the lexer's bytes come from: a consumer buffers a file or a string
// and keeps the positions the lexer works with (lexeme start, read
// position, the accepted-end and context marks) and the line and column
// counters. A file consumer reads its stream a buffer-full at a time and
// moves the current lexeme to the buffer start before refilling, so that a
// lexeme can span any number of refills; a string consumer holds the whole
// text and never refills.
//
// Lines start at 1. The column counter starts at 0, becomes 1 after a
// newline and grows by one for every other byte; a lexeme's column is the
// counter's value after the byte before it. The lexer moves the lexeme
// start without counting: the counters follow over the bytes passed only
// when a line or column is asked for (or before a refill lets them go), so
// tokens whose position nobody reads cost nothing there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/memory_stream.h"
#include "core/xan_object.h"

namespace xan {

class SSLex;

// A position with the newline count and column reached there.
struct SSLexMark {
  size_t position = 0;
  int32_t newlines = 0;
  int32_t column = 0;
};

class SSLexConsumer : public TSuperXanObject {
  XAN_CLASS(SSLexConsumer, TSuperXanObject)

 public:
  static constexpr int32_t kStartOfInput = -1;

  // Delivers the next character into Current(): first the start-of-input
  // pseudo-character -1 (line and column unchanged), then each byte,
  // refilling at the end of the valid bytes. False at the end of input.
  virtual bool NextChar();
  // Adds bytes after the valid ones; answers how many (0: end of input).
  virtual size_t Refill() { return 0; }

  int32_t Current() const { return current_; }
  bool EndOfInput() const { return end_of_input_; }
  bool TextMode() const { return text_mode_; }
  size_t BufferSize() const { return buffer_size_; }
  size_t GrowthStep() const { return growth_step_; }
  size_t ValidLength() const { return valid_; }
  size_t ReadPosition() const { return read_; }
  size_t LexemeStart() const { return lexeme_start_; }
  int32_t LexemeLine() const {
    CountTo(lexeme_start_);
    return counted_line_;
  }
  int32_t LexemeColumn() const {
    CountTo(lexeme_start_);
    return counted_column_;
  }
  int32_t Column() const {
    CatchUp();
    return column_;
  }
  int32_t NewlinesSinceLexemeStart() const {
    CatchUp();
    return newlines_;
  }
  const uint8_t* Buffer() const { return buffer_.get(); }

 protected:
  SSLexConsumer(size_t buffer_size, size_t growth_step, bool text_mode);

  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffer_size_;
  size_t growth_step_;
  // The read position and the lexeme start are kept apart: consuming a
  // token stores the same value in both, and adjacent they would be paired
  // into one vector store that the next scan's loads stall on.
  size_t read_ = 0;
  size_t valid_ = 0;
  size_t lexeme_start_ = 0;
  // The line and column at position counted_ (at most the lexeme start).
  mutable size_t counted_ = 0;
  mutable int32_t counted_line_ = 1;
  mutable int32_t counted_column_ = 0;
  // NextChar's counters from the lexeme start to the read position, and
  // the lexeme start they count from.
  mutable int32_t newlines_ = 0;
  mutable int32_t column_ = 0;
  mutable size_t columns_from_ = 0;
  SSLexMark accepted_;
  SSLexMark context_;
  int32_t pending_ = kStartOfInput;  // 0 once delivered
  int32_t current_ = 0;
  bool end_of_input_ = false;
  bool text_mode_;

  // Brings the line and column counters to `position` (from counted_ up
  // to the lexeme start).
  void CountTo(size_t position) const {
    if (position == counted_) return;
    // Back to the last newline: most spans between two lexemes hold none.
    const uint8_t* begin = buffer_.get() + counted_;
    const uint8_t* end = buffer_.get() + position;
    const uint8_t* after_newline = end;
    while (after_newline != begin && after_newline[-1] != '\n') --after_newline;
    if (after_newline == begin) {
      counted_column_ += static_cast<int32_t>(end - begin);
      counted_ = position;
    } else {
      CountLinesTo(after_newline, position);
    }
  }
  // After the lexer moved the lexeme start: the counters at the lexeme
  // start, NextChar's counters restarted there.
  void CatchUp() const {
    if (columns_from_ == lexeme_start_) return;
    CountTo(lexeme_start_);
    column_ = counted_column_;
    newlines_ = 0;
    columns_from_ = lexeme_start_;
  }

 private:
  friend class SSLex;
  // CountTo over a span whose last newline ends just before `after_newline`.
  void CountLinesTo(const uint8_t* after_newline, size_t position) const;
};

class SSLexFileConsumer : public SSLexConsumer {
  XAN_CLASS(SSLexFileConsumer, SSLexConsumer)

 public:
  // The settings the QVL parser uses.
  static constexpr size_t kQVLGrowthStep = 4096;
  static constexpr size_t kQVLBufferSize = 16384;
  // A buffer never grows past this size.
  static constexpr size_t kMaxBufferSize = 0x7FFFFFFE;

  // Opens the file through the directory manager (whatever it raises passes
  // on), reads the first buffer-full at once; the buffer is no larger than
  // the file.
  SSLexFileConsumer(std::string_view file_name, bool text_mode = true, size_t growth_step = kQVLGrowthStep,
                    size_t buffer_size = kQVLBufferSize);
  // The same over a stream already open (read from its current position).
  SSLexFileConsumer(TXanMemoryStreamPtr stream, bool text_mode = true, size_t growth_step = kQVLGrowthStep,
                    size_t buffer_size = kQVLBufferSize);

  size_t Refill() override;
  void DestroyContent() override;

 private:
  // Reads up to `room` bytes after the valid ones, text mode applied; closes
  // the stream at its end. Answers the bytes kept.
  size_t ReadMore(size_t room);

  TXanMemoryStreamPtr stream_;  // null once closed
};

class SSLexStringConsumer : public SSLexConsumer {
  XAN_CLASS(SSLexStringConsumer, SSLexConsumer)

 public:
  explicit SSLexStringConsumer(std::string_view text);
};

}  // namespace xan
