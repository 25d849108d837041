// Line and word splitting shared by the token-set and grammar readers.
#include "grammar/definition_text.h"

namespace grammar {

std::vector<TDefinitionLine> ReadDefinitionLines(const std::string& text) {
  std::vector<TDefinitionLine> lines;
  int number = 0;
  size_t start = 0;
  // The <= lets text after the last newline form a line. A trailing newline yields one more, empty
  // line, which is numbered but not kept.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    std::string line = text.substr(start, end - start);
    // CR LF line ends are treated as LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Cut the comment: a "#" that is not inside a literal or a class.
    bool in_literal = false;
    int class_depth = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // A backslash hides the next byte only inside a literal or a class, so an escaped "#" there
      // never starts a comment, while a backslash outside both is ordinary text.
      if (c == '\\' && (in_literal || class_depth > 0)) {
        ++i;
      } else if (c == '"' && class_depth == 0) {
        in_literal = !in_literal;
      } else if (!in_literal && c == '[') {
        ++class_depth;
      } else if (!in_literal && c == ']' && class_depth > 0) {
        --class_depth;
      } else if (c == '#' && !in_literal && class_depth == 0) {
        line.resize(i);
        break;
      }
    }
    // Lines that are blank after the cut are dropped, but the number still counts them, so errors
    // name the real line.
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back({number, line});
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitWords(const std::string& file, const TDefinitionLine& line) {
  std::vector<std::string> words;
  const std::string& text = line.text;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    const size_t start = i;
    if (text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) throw EGrammarError(file, line.number, "unterminated literal");
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    }
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace grammar
