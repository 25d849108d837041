// The runtime error codes and their texts.
#include "qvl/ss_exception.h"

namespace xan {

// Maps a code to its fixed text. The invalid-token text is a format with slots for line, offset
// and text, and any code not listed yields the empty string.
const char* SSException::MessageOf(int32_t code) {
  switch (code) {
    case kInvalidToken: return "SSLex0105e: Invalid token, Line %ld, Offset %ld, %s";
    case kTableMissing: return "SSYacc0109e: Table missing, required";
    case kLexerMissing: return "SSYacc0110e: Lexer missing, required";
    case kInvalidTable: return "SSYacc0102e: Parse failed, invalid table";
    case kReadPastEof: return "SSYacc0103e: Attempted read past eof";
    case kInvalidIndex: return "SSYacc0108e: Invalid index on ElementFromxxx";
    case kSyncNoToken: return "SSYacc0105e: SyncErr failed, no valid token";
    case kSyncEof: return "SSYacc0106e: SyncErr failed, eof";
    default: return "";
  }
}

// The message comes from MessageOf, so a code without text gives an empty message. No position is
// recorded, and has_position() stays false.
SSException::SSException(int32_t code) : EXanError(MessageOf(code)), code_(code) {}

SSException::SSException(int32_t code, const std::string& message) : EXanError(message), code_(code) {}

// Only this form sets has_position_. Otherwise line() and column() answer their default 0.
SSException::SSException(int32_t code, const std::string& message, int32_t line, int32_t column)
    : EXanError(message), code_(code), has_position_(true), line_(line), column_(column) {}

}  // namespace xan
