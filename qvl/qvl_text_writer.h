// The text the model writes back as QVL: lines with three blanks of
// indentation per level. Pieces go on the current line; a line is ended
// explicitly.
#pragma once

#include <string>
#include <string_view>

namespace xan {

class TQVLTextWriter {
 public:
  static constexpr int kIndentWidth = 3;

  // Adds to the current line (indented when it is a new one).
  TQVLTextWriter& Write(std::string_view piece) {
    if (at_line_start_) {
      text_.append(static_cast<size_t>(indent_ * kIndentWidth), ' ');
      at_line_start_ = false;
    }
    text_.append(piece);
    return *this;
  }
  // Ends the current line ("\r\n"-free: lines end with LF).
  void EndLine() {
    text_ += '\n';
    at_line_start_ = true;
  }
  void Line(std::string_view text) {
    Write(text);
    EndLine();
  }
  void Indent() { ++indent_; }
  void Outdent() {
    if (indent_ > 0) --indent_;
  }
  bool AtLineStart() const { return at_line_start_; }
  const std::string& text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
  int indent_ = 0;
  bool at_line_start_ = true;
};

}  // namespace xan
