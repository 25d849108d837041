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
// counter's value after the byte before it.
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
  int32_t LexemeLine() const { return lexeme_line_; }
  int32_t LexemeColumn() const { return lexeme_column_; }
  int32_t Column() const { return column_; }
  int32_t NewlinesSinceLexemeStart() const { return newlines_; }
  const uint8_t* Buffer() const { return buffer_.get(); }

 protected:
  SSLexConsumer(size_t buffer_size, size_t growth_step, bool text_mode);

  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffer_size_;
  size_t growth_step_;
  size_t valid_ = 0;
  size_t read_ = 0;
  size_t lexeme_start_ = 0;
  int32_t lexeme_line_ = 1;
  int32_t lexeme_column_ = 0;
  int32_t newlines_ = 0;
  int32_t column_ = 0;
  SSLexMark accepted_;
  SSLexMark context_;
  int32_t pending_ = kStartOfInput;  // 0 once delivered
  int32_t current_ = 0;
  bool end_of_input_ = false;
  bool text_mode_;

 private:
  friend class SSLex;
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
