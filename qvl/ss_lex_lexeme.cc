// Lexemes: text storage and release.
#include "qvl/ss_lex_lexeme.h"

#include <cstring>

#include "core/memory_allocators.h"

namespace xan {

XAN_IMPLEMENT_CLASS(SSLexLexeme)

namespace {

// Keeps the address of the allocator's heap-only flag and reads it on each call, so a later change
// of the flag is seen. Lexemes are pooled only while it is false.
bool Pooling() {
  static const bool* heap_only = &TBlocMem_Manager::HeapOnly();
  return !*heap_only;
}

// Copies a text shorter than 24 bytes in a few fixed-size moves (lexemes
// are mostly a few bytes long: a call to memcpy would cost more).
void CopyShortText(char* to, const char* from, size_t size) {
  // The moves overlap to cover every byte. For size 13 it copies bytes 0–7 and 5–12; for 20, 0–7,
  // 8–15 and 12–19; for 2, bytes 0, 1 and 1.
  if (size >= 8) {
    std::memcpy(to, from, 8);
    if (size > 16) std::memcpy(to + 8, from + 8, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace

SSLexLexeme::SSLexLexeme(std::string_view text, int32_t token, int32_t line, int32_t column) {
  // Passing 0 readable bytes makes a short text go through CopyShortText rather than a fixed-size
  // copy.
  Assign(text, token, line, column, 0);
}

SSLexLexeme* SSLexLexeme::Make(std::string_view text, int32_t token, int32_t line, int32_t column,
                               size_t readable) {
  // Reuses the head of the free list when there is one. Otherwise it constructs, and `readable`
  // goes unused.
  SSLexLexeme* lexeme = free_first_;
  if (lexeme == nullptr) {
    lexeme = new SSLexLexeme(text, token, line, column);
  } else {
    free_first_ = lexeme->next_free_;
    --free_count_;
    lexeme->Assign(text, token, line, column, readable);
  }
  return lexeme;
}

void SSLexLexeme::Assign(std::string_view text, int32_t token, int32_t line, int32_t column,
                         size_t readable) {
  length_ = static_cast<int32_t>(text.size());
  line_ = line;
  column_ = column;
  token_ = token;
  references_ = 0;
  if (text.size() < kInlineText) {
    text_ = inline_text_;
  } else {
    // The long buffer is replaced only when text plus terminator exceed its capacity, so a reused
    // lexeme keeps a larger earlier buffer.
    if (text.size() + 1 > long_capacity_) {
      long_text_.reset(new char[text.size() + 1]);
      long_capacity_ = text.size() + 1;
    }
    text_ = long_text_.get();
  }
  if (text.size() < kInlineText) {
    if (readable >= kInlineText) {
      // The bytes past the text are overwritten or never read.
      std::memcpy(text_, text.data(), kInlineText);
    } else {
      CopyShortText(text_, text.data(), text.size());
    }
  } else {
    std::memcpy(text_, text.data(), text.size());
  }
  text_[text.size()] = '\0';
}

void SSLexLexeme::Free() {
  // A lexeme goes back to the normal release when the pool is full, when it carries
  // kFlagAllocatedOnPile, or when the allocator is heap-only.
  if (free_count_ >= kPooledLexemes || HasFlag(kFlagAllocatedOnPile) || !Pooling()) {
    inherited::Free();
    return;
  }
  // Long buffers above kKeptTextCapacity are dropped so pooled lexemes do not hold large texts.
  if (long_capacity_ > kKeptTextCapacity) {
    long_text_.reset();
    long_capacity_ = 0;
  }
  next_free_ = free_first_;
  free_first_ = this;
  ++free_count_;
}

}  // namespace xan
