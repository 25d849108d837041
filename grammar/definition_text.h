// Reading the compiler's definition files (token sets and grammars), and
// the one error the compiler raises: a definition that cannot be read, or
// a grammar or token set that cannot be compiled. The message names the
// file and line when there is one.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace grammar {

class EGrammarError : public std::runtime_error {
 public:
  explicit EGrammarError(const std::string& message) : std::runtime_error(message) {}
  EGrammarError(const std::string& file, int line, const std::string& message)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}
};

// Splits definition files into lines of words. A word is a run of
// non-blank bytes or a double-quoted literal (kept with its quotes and
// escapes, so that pattern and symbol readers see it whole); "#" outside a
// literal starts a comment that runs to the end of the line.
struct TDefinitionLine {
  int number = 0;
  std::string text;  // the line without its comment
};
std::vector<TDefinitionLine> ReadDefinitionLines(const std::string& text);
std::vector<std::string> SplitWords(const std::string& file, const TDefinitionLine& line);

}  // namespace grammar
