// Lexemes: text storage and release.
#include "qvl/ss_lex_lexeme.h"

#include <cstring>
#include <vector>

#include "core/memory_allocators.h"

namespace xan {

XAN_IMPLEMENT_CLASS(SSLexLexeme)

namespace {

// Freed lexemes, ready to be made again; lives to the end of the process.
std::vector<SSLexLexeme*>& FreeLexemes() {
  static std::vector<SSLexLexeme*>* lexemes = new std::vector<SSLexLexeme*>;
  return *lexemes;
}

bool Pooling() {
  static const bool* heap_only = &TBlocMem_Manager::HeapOnly();
  return !*heap_only;
}

}  // namespace

SSLexLexeme::SSLexLexeme(std::string_view text, int32_t token, int32_t line, int32_t column) {
  Assign(text, token, line, column);
}

SSLexLexeme* SSLexLexeme::Make(std::string_view text, int32_t token, int32_t line, int32_t column) {
  std::vector<SSLexLexeme*>& free_lexemes = FreeLexemes();
  if (free_lexemes.empty() || !Pooling()) return new SSLexLexeme(text, token, line, column);
  SSLexLexeme* lexeme = free_lexemes.back();
  free_lexemes.pop_back();
  lexeme->Assign(text, token, line, column);
  return lexeme;
}

void SSLexLexeme::Assign(std::string_view text, int32_t token, int32_t line, int32_t column) {
  length_ = static_cast<int32_t>(text.size());
  line_ = line;
  column_ = column;
  token_ = token;
  references_ = 0;
  if (text.size() < kInlineText) {
    text_ = inline_text_;
  } else {
    if (text.size() + 1 > long_capacity_) {
      long_text_.reset(new char[text.size() + 1]);
      long_capacity_ = text.size() + 1;
    }
    text_ = long_text_.get();
  }
  if (!text.empty()) std::memcpy(text_, text.data(), text.size());
  text_[text.size()] = '\0';
}

void SSLexLexeme::Free() {
  std::vector<SSLexLexeme*>& free_lexemes = FreeLexemes();
  if (!Pooling() || HasFlag(kFlagAllocatedOnPile) || free_lexemes.size() >= kPooledLexemes) {
    inherited::Free();
    return;
  }
  if (long_capacity_ > kKeptTextCapacity) {
    long_text_.reset();
    long_capacity_ = 0;
  }
  free_lexemes.push_back(this);
}

}  // namespace xan
