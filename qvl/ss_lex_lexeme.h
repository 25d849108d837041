// A lexeme: one token the lexer delivers, with its own copy of the text
// (zero-terminated), its line and column, its token code and a reference
// count. Lexemes are shared between the parse engine, its stack elements
// and its lookahead cache: each holder adds a reference and releases it
// when it lets go; ReleaseLexeme frees the lexeme when the count reaches 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/xan_object.h"

namespace xan {

class SSLexLexeme : public TSuperXanObject {
  XAN_CLASS(SSLexLexeme, TSuperXanObject)

 public:
  // A lexeme made fresh, or taken from the lexemes freed earlier: they
  // come and go once per token, so a freed lexeme (Free, FreeObject) goes
  // back to a pool of up to kPooledLexemes and is made again from there.
  // When the block allocators send everything to the heap (sanitizer
  // builds), a freed lexeme is destroyed instead, so that a use after
  // release is seen. The count starts at 0.
  // `readable`: how many bytes may be read from text.data() (at least the
  // text's size); with 24 or more a short text is copied in three fixed
  // moves, whatever its length.
  static SSLexLexeme* Make(std::string_view text, int32_t token, int32_t line, int32_t column,
                           size_t readable = 0);
  static constexpr size_t kPooledLexemes = 4096;

  SSLexLexeme(std::string_view text, int32_t token, int32_t line, int32_t column);

  void Free() override;
  void FreeObject() override { Free(); }

  const char* Text() const { return text_; }
  std::string_view View() const { return {text_, static_cast<size_t>(length_)}; }
  int32_t Length() const { return length_; }
  int32_t Line() const { return line_; }
  int32_t Column() const { return column_; }
  int32_t Token() const { return token_; }
  void SetToken(int32_t token) { token_ = token; }
  int32_t RefCount() const { return references_; }

  void AddReference() { ++references_; }
  // True when the count reached zero: the holder then frees the lexeme.
  bool ReleaseReference() { return --references_ <= 0; }

 private:
  static constexpr size_t kInlineText = 24;
  // Long texts keep their buffer across reuse up to this size.
  static constexpr size_t kKeptTextCapacity = 4096;

  void Assign(std::string_view text, int32_t token, int32_t line, int32_t column, size_t readable);

  // Freed lexemes ready to be made again, linked through next_free_.
  static inline SSLexLexeme* free_first_ = nullptr;
  static inline size_t free_count_ = 0;

  char* text_;
  SSLexLexeme* next_free_ = nullptr;
  int32_t length_;
  int32_t line_;
  int32_t column_;
  int32_t token_;
  int32_t references_ = 0;
  std::unique_ptr<char[]> long_text_;
  size_t long_capacity_ = 0;
  char inline_text_[kInlineText];
};

// Adds a reference (null accepted) and answers the lexeme.
inline SSLexLexeme* AddLexemeReference(SSLexLexeme* lexeme) {
  if (lexeme != nullptr) lexeme->AddReference();
  return lexeme;
}
// Releases one reference, frees the lexeme at zero, and clears the holder's pointer.
inline void ReleaseLexeme(SSLexLexeme*& lexeme) {
  if (lexeme == nullptr) return;
  if (lexeme->ReleaseReference()) lexeme->Free();
  lexeme = nullptr;
}

}  // namespace xan
