// Lexemes: text storage and release.
#include "qvl/ss_lex_lexeme.h"

#include <cstring>

namespace xan {

XAN_IMPLEMENT_CLASS(SSLexLexeme)

SSLexLexeme::SSLexLexeme(std::string_view text, int32_t token, int32_t line, int32_t column)
    : length_(static_cast<int32_t>(text.size())), line_(line), column_(column), token_(token) {
  if (text.size() < kInlineText) {
    text_ = inline_text_;
  } else {
    long_text_.reset(new char[text.size() + 1]);
    text_ = long_text_.get();
  }
  if (!text.empty()) std::memcpy(text_, text.data(), text.size());
  text_[text.size()] = '\0';
}

void ReleaseLexeme(SSLexLexeme*& lexeme) {
  if (lexeme == nullptr) return;
  if (lexeme->ReleaseReference()) lexeme->Free();
  lexeme = nullptr;
}

}  // namespace xan
