// Reading the token-set format described in lexer_definition.h.
#include "grammar/lexer_definition.h"

#include <algorithm>

#include "grammar/definition_text.h"

namespace grammar {
namespace {

// Looks the name up among the contexts declared so far; the index is the context's number, so an
// %in can name only contexts declared above it. The error carries the line that made the
// reference.
int ContextIndex(const TLexerDefinition& definition, const std::string& name, int line) {
  for (size_t i = 0; i < definition.contexts.size(); ++i) {
    if (definition.contexts[i].name == name) return static_cast<int>(i);
  }
  throw EGrammarError(definition.file_name, line, "unknown context '" + name + "'");
}

// std::stol must use the whole word: "12x" stops with used = 2, not 3, and is refused. A parse
// failure sets used to 0 so it takes the same error path. Accepted codes run from -2 to 0x3FFF.
int32_t ParseCode(const std::string& word, const std::string& file, int line) {
  size_t used = 0;
  long value = 0;
  try {
    value = std::stol(word, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != word.size() || value < -2 || value > 0x3FFF) {
    throw EGrammarError(file, line, "bad token code '" + word + "'");
  }
  return static_cast<int32_t>(value);
}

}  // namespace

TLexerDefinition ParseLexerDefinition(const std::string& text, const std::string& file_name) {
  TLexerDefinition definition;
  definition.file_name = file_name;
  // Replaced as a whole by each %in, not added to.
  std::vector<int> current;  // the contexts the rules below belong to
  // Rules may name contexts declared further down: resolve at the end.
  struct PendingPush {
    int context, rule;
    std::string name;
    int line;
  };
  // Each entry holds a context and the index the rule will get there: rules.size() read before the
  // push_back at the end of the rule. There is one entry per current context, because the rule is
  // copied into each of them.
  std::vector<PendingPush> pushes;
  for (const TDefinitionLine& line : ReadDefinitionLines(text)) {
    const std::vector<std::string> words = SplitWords(file_name, line);
    const std::string& head = words[0];
    if (head == "%context") {
      if (words.size() != 2) throw EGrammarError(file_name, line.number, "%context NAME");
      for (const TLexerContext& context : definition.contexts) {
        if (context.name == words[1]) throw EGrammarError(file_name, line.number, "context declared twice");
      }
      definition.contexts.push_back({words[1], {}});
    } else if (head == "%define") {
      if (words.size() < 3) throw EGrammarError(file_name, line.number, "%define NAME PATTERN");
      // The pattern is the raw line text after the name's first occurrence, so blanks inside it
      // survive. A later %define of the same name replaces the earlier one.
      const size_t at = line.text.find(words[1]) + words[1].size();
      definition.definitions[words[1]] = line.text.substr(at);
    } else if (head == "%in") {
      if (words.size() < 2) throw EGrammarError(file_name, line.number, "%in NAME...");
      current.clear();
      for (size_t i = 1; i < words.size(); ++i) {
        const int index = ContextIndex(definition, words[i], line.number);
        if (std::find(current.begin(), current.end(), index) != current.end())
          throw EGrammarError(file_name, line.number, "context named twice");
        current.push_back(index);
      }
    } else if (!head.empty() && head[0] == '%') {
      throw EGrammarError(file_name, line.number, "unknown statement '" + head + "'");
    } else {
      if (current.empty()) throw EGrammarError(file_name, line.number, "a rule before any %in");
      TLexerRule rule;
      rule.line = line.number;
      rule.token = ParseCode(head, file_name, line.number);
      size_t i = 1;
      // Action words run up to the ":" word. A push or switch with no name after it falls through
      // to "unknown action".
      for (; i < words.size() && words[i] != ":"; ++i) {
        if (words[i] == "ignore") {
          rule.ignore = true;
        } else if (words[i] == "pop") {
          rule.pop = true;
        } else if ((words[i] == "push" || words[i] == "switch") && i + 1 < words.size()) {
          if (words[i] == "switch") rule.pop = true;
          for (const int context : current) {
            pushes.push_back({context, static_cast<int>(definition.contexts[context].rules.size()),
                              words[i + 1], line.number});
          }
          // Skips the context name consumed with push or switch.
          ++i;
        } else {
          throw EGrammarError(file_name, line.number, "unknown action '" + words[i] + "'");
        }
      }
      // No ":" word was found.
      if (i == words.size()) throw EGrammarError(file_name, line.number, "missing ': PATTERN'");
      // The pattern is the rest of the line after the first ":" word.
      size_t colon = std::string::npos;
      // Takes the first ':' at the start of the text or after a blank or tab, so a ':' directly
      // after another character is not used as the separator.
      for (size_t at = 0; at < line.text.size(); ++at) {
        if (line.text[at] == ':' && (at == 0 || line.text[at - 1] == ' ' || line.text[at - 1] == '\t')) {
          colon = at;
          break;
        }
      }
      rule.pattern = line.text.substr(colon + 1);
      if (rule.pattern.find_first_not_of(" \t") == std::string::npos) {
        throw EGrammarError(file_name, line.number, "empty pattern");
      }
      // Appending in line order keeps earlier rules first, the order that decides ties at equal
      // length.
      for (const int context : current) definition.contexts[context].rules.push_back(rule);
    }
  }
  // Runs after every %context has been read, so forward names resolve; an unknown one fails with
  // the rule's line.
  for (const PendingPush& push : pushes) {
    definition.contexts[push.context].rules[push.rule].push_context =
        ContextIndex(definition, push.name, push.line);
  }
  if (definition.contexts.empty()) throw EGrammarError(file_name, 1, "no %context");
  return definition;
}

}  // namespace grammar
