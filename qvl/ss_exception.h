// The error of the lexer and parser runtimes: a message and a numeric code
// (the codes and texts below), and, when it is known, the line and column
// of the source where it arose.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace xan {

class SSException : public EXanError {
 public:
  enum : int32_t {
    kInvalidToken = 9,
    kTableMissing = 10,
    kLexerMissing = 11,
    kInvalidTable = 15,
    kReadPastEof = 16,
    kInvalidIndex = 17,
    kSyncNoToken = 18,
    kSyncEof = 19,
  };

  // The code's own text.
  explicit SSException(int32_t code);
  SSException(int32_t code, const std::string& message);
  SSException(int32_t code, const std::string& message, int32_t line, int32_t column);

  int32_t code() const { return code_; }
  bool has_position() const { return has_position_; }
  int32_t line() const { return line_; }
  int32_t column() const { return column_; }

  // The fixed text of a code ("" for a code without one).
  static const char* MessageOf(int32_t code);

 private:
  int32_t code_;
  bool has_position_ = false;
  int32_t line_ = 0;
  int32_t column_ = 0;
};

}  // namespace xan
