// The QVL lexer: the generic lexer over the QVL tables, plus the display
// names of QVL tokens that syntax-error texts and tools show.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "qvl/ss_lex.h"

namespace xan {

// The display name of a QVL token code ("Float", "[", "or", "eof",
// "%error"...), or null for a code without one (ignored tokens, unknown codes).
const char* QVLTokenDisplayName(int32_t token);

class TQVLLexClass : public SSLex {
  XAN_CLASS(TQVLLexClass, SSLex)

 public:
  TQVLLexClass(SSLexConsumer* consumer, SSLexTable* table) : SSLex(consumer, table) {
    SetPlainTokenClass(typeid(TQVLLexClass));
  }

  // QVLTokenDisplayName, "Token Not Found" for a code without a name.
  virtual std::string TokenName(int32_t token) const;
};

}  // namespace xan
