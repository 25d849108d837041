// Writes the benchmark peers' sources from the QVL token set and grammar:
// a flex scanner with the same rules, contexts and priorities, and a
// bison grammar with the same productions, precedence and token codes
// (recognition only: no actions). Run at build time by bench/qvl.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/definition_text.h"
#include "grammar/lexer_definition.h"
#include "grammar/parser_definition.h"

namespace {

// Throws std::runtime_error when the file cannot be opened; main reports it and exits with 1.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Our pattern in flex's notation: blanks outside literals and classes
// dropped, i"text" as (?i:"text"). Flex has no start-of-input character:
// such rules are left out (answered empty).
std::string FlexPattern(const std::string& pattern) {
  // Rules anchored on start of input are left out: the empty result tells Flex to skip the rule.
  if (pattern.find("<<SOI>>") != std::string::npos) return {};
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Blanks outside literals and classes are dropped, since flex would read them as part of the
    // pattern.
    if (c == ' ' || c == '\t') continue;
    // i"end" becomes (?i:"end"): the substring taken runs from the opening quote through the
    // closing one.
    if (c == 'i' && i + 1 < pattern.size() && pattern[i + 1] == '"') {
      const size_t end = pattern.find('"', i + 2);
      out += "(?i:" + pattern.substr(i + 1, end - i) + ")";
      i = end;
      continue;
    }
    // Quoted text and classes are copied whole, blanks included; a backslash skips the character
    // after it, so an escaped quote or bracket does not end the literal.
    if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      size_t end = i + 1;
      while (end < pattern.size() && pattern[end] != close) end += pattern[end] == '\\' ? 2 : 1;
      out += pattern.substr(i, end - i + 1);
      i = end;
      continue;
    }
    out += c;
  }
  return out;
}

// The end of the quoted text or class opening at `i`, or `i` for any
// other character.
size_t SkipLiteral(const std::string& pattern, size_t i) {
  // Uses the same scan as FlexPattern, so an unclosed literal runs to the end of the pattern.
  const char c = pattern[i];
  if (c != '"' && c != '[') return i;
  const char close = c == '"' ? '"' : ']';
  size_t end = i + 1;
  while (end < pattern.size() && pattern[end] != close) end += pattern[end] == '\\' ? 2 : 1;
  return end;
}

// The pieces of `text` between its top-level `separator`s.
std::vector<std::string> SplitTopLevel(const std::string& text, char separator) {
  // Starts with one empty piece, so text without a separator comes back as one piece; literals are
  // copied whole and parentheses counted, so `("a"|b)/c` split on '/' gives `("a"|b)` and `c`.
  std::vector<std::string> pieces(1);
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = SkipLiteral(text, i);
    if (end != i) {
      pieces.back() += text.substr(i, end - i + 1);
      i = end;
      continue;
    }
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == separator && depth == 0) {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += c;
  }
  return pieces;
}

// Blank-only text gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Flex's full tables take trailing context only after a head of one
// length: a head that is an alternation (itself or through a definition)
// becomes one pattern per alternative, in order.
std::vector<std::string> FlexPatterns(const grammar::TLexerDefinition& tokens, const std::string& pattern) {
  // A pattern is treated as trailing context only when it has exactly one top-level '/'.
  const std::vector<std::string> parts = SplitTopLevel(pattern, '/');
  if (parts.size() != 2) return {FlexPattern(pattern)};
  std::string head = Trimmed(parts[0]);
  // A head of the form {name} is replaced by that definition's text, so a definition that is an
  // alternation is split too.
  if (head.size() > 2 && head.front() == '{' && head.back() == '}') {
    const auto definition = tokens.definitions.find(head.substr(1, head.size() - 2));
    if (definition != tokens.definitions.end()) head = Trimmed(definition->second);
  }
  // A head that is not wrapped in parentheses is not split, and the pattern is converted as a
  // whole.
  if (head.size() < 2 || head.front() != '(' || head.back() != ')') return {FlexPattern(pattern)};
  std::vector<std::string> patterns;
  // A head (a|b) with context x gives a/x then b/x, kept in order so the rule's priority among the
  // others is unchanged.
  for (const std::string& alternative : SplitTopLevel(head.substr(1, head.size() - 2), '|'))
    patterns.push_back(FlexPattern(alternative + "/" + parts[1]));
  return patterns;
}

// Context 0 maps to flex's INITIAL and context n to the exclusive start condition ctxn; rules are
// written in their given order so flex's preference for the earlier rule on equal-length matches
// is kept.
std::string Flex(const grammar::TLexerDefinition& tokens) {
  std::string text = "%option prefix=\"qvlflex\" noyywrap nounput noinput never-interactive stack 8bit full\n"
                     "%option noyy_top_state\n";
  // Starts at 1 because context 0 is INITIAL, which flex declares on its own.
  for (size_t i = 1; i < tokens.contexts.size(); ++i) text += "%x ctx" + std::to_string(i) + "\n";
  for (const auto& [name, pattern] : tokens.definitions) text += name + " " + FlexPattern(pattern) + "\n";
  text += "%%\n";
  for (size_t i = 0; i < tokens.contexts.size(); ++i) {
    const std::string condition = i == 0 ? "<INITIAL>" : "<ctx" + std::to_string(i) + ">";
    for (const grammar::TLexerRule& rule : tokens.contexts[i].rules) {
      const std::vector<std::string> patterns = FlexPatterns(tokens, rule.pattern);
      // An empty first pattern marks a start-of-input rule, which has no flex equivalent.
      if (patterns.front().empty()) continue;
      std::string action;
      // The pop is written before the push, so a rule that does both replaces the top context
      // instead of stacking another one.
      if (rule.pop) action += "yy_pop_state(); ";
      if (rule.push_context >= 0) {
        action += rule.push_context == 0 ? "yy_push_state(INITIAL); "
                                         : "yy_push_state(ctx" + std::to_string(rule.push_context) + "); ";
      }
      // Ignored rules return nothing, so the scanner goes on to the next match.
      if (!rule.ignore) action += "return " + std::to_string(rule.token) + "; ";
      // Every alternative produced by splitting the head gets the same action.
      for (const std::string& pattern : patterns) text += condition + pattern + " { " + action + "}\n";
    }
  }
  return text + "%%\n";
}

// A quoted terminal becomes T followed by its code; other symbols get an n_ prefix with '-' turned
// into '_', so "object-list" becomes n_object_list.
std::string BisonName(const grammar::TGrammarSymbol& symbol) {
  if (symbol.terminal && symbol.name[0] == '"') return "T" + std::to_string(symbol.code);
  std::string name = symbol.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return "n_" + name;
}

std::string Bison(const grammar::TParserDefinition& g) {
  // %expect 0 makes bison report any conflict; the scanner call is forwarded to the flex scanner
  // and error messages are dropped, since the parser only recognises.
  std::string text = "%define api.prefix {qvlbison}\n%expect 0\n"
                     "%{\nint qvlflexlex(void);\nstatic int qvlbisonlex(void) { return qvlflexlex(); }\n"
                     "static void qvlbisonerror(const char* message) { (void)message; }\n%}\n";
  for (const grammar::TGrammarSymbol& symbol : g.symbols) {
    // Terminals are declared with their own codes, so the numbers the flex actions return match
    // bison's tokens.
    if (symbol.terminal && symbol.code > 0)
      text += "%token " + BisonName(symbol) + " " + std::to_string(symbol.code) + "\n";
  }
  int level = 0;
  // Precedence levels are written from 1 upward, one line per level, and writing stops at the
  // first level with no symbol; a level is %left unless one of its symbols is right- or
  // non-associative.
  for (bool any = true; any;) {
    any = false;
    ++level;
    std::string line;
    const char* keyword = "%left";
    for (const grammar::TGrammarSymbol& symbol : g.symbols) {
      if (symbol.precedence != level) continue;
      any = true;
      if (symbol.associativity == grammar::TAssociativity::kRight) keyword = "%right";
      if (symbol.associativity == grammar::TAssociativity::kNonAssoc) keyword = "%nonassoc";
      line += " " + BisonName(symbol);
    }
    if (any) text += keyword + line + "\n";
  }
  // The start symbol is the first right-hand symbol of production 0, which the loop below skips.
  text += "%start " + BisonName(g.symbols[g.productions[0].rhs[0]]) + "\n%%\n";
  for (size_t p = 1; p < g.productions.size(); ++p) {
    const grammar::TProduction& production = g.productions[p];
    text += BisonName(g.symbols[production.lhs]) + " :";
    if (production.rhs.empty()) text += " %empty";
    for (int symbol : production.rhs) {
      // The grammar's error token is written as bison's reserved `error`.
      text += " " + (symbol == g.error_token ? std::string("error") : BisonName(g.symbols[symbol]));
    }
    // Adds a %prec clause when the production names a precedence symbol.
    if (production.precedence_symbol >= 0)
      text += " %prec " + BisonName(g.symbols[production.precedence_symbol]);
    text += " ;\n";
  }
  return text + "%%\n";
}

}  // namespace

// Exits 2 on wrong usage, 1 when reading or parsing a definition throws, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: qvl_peer_sources TOKENS GRAMMAR OUT.l OUT.y\n";
    return 2;
  }
  try {
    // The lexer output is written before the grammar file is read, so a grammar error leaves OUT.l
    // written and OUT.y not.
    std::ofstream(argv[3], std::ios::binary)
        << Flex(grammar::ParseLexerDefinition(ReadFile(argv[1]), argv[1]));
    std::ofstream(argv[4], std::ios::binary)
        << Bison(grammar::ParseParserDefinition(ReadFile(argv[2]), argv[2]));
  } catch (const std::exception& error) {
    std::cerr << "qvl_peer_sources: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
