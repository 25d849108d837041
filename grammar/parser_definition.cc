// Reading the grammar format described in parser_definition.h.
#include "grammar/parser_definition.h"

#include "grammar/definition_text.h"

namespace grammar {

// Linear search over terminals and nonterminals together. Callers treat -1 as "not declared",
// which is also how duplicates are detected.
int TParserDefinition::SymbolIndex(const std::string& name) const {
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Everything is resolved in one pass, so a symbol must be declared on an earlier line than any
// %left, %sync or production that names it.
TParserDefinition ParseParserDefinition(const std::string& text, const std::string& file_name) {
  TParserDefinition definition;
  definition.file_name = file_name;
  // Each precedence line gets the next level, 1, 2, … in line order; 0 means a terminal has no
  // precedence.
  int precedence_level = 0;
  int nonterminal_count = 0;
  auto symbol = [&](const std::string& name, int line) {
    const int index = definition.SymbolIndex(name);
    if (index < 0) throw EGrammarError(file_name, line, "unknown symbol " + name);
    return index;
  };
  auto terminal = [&](const std::string& name, int line) {
    const int index = symbol(name, line);
    if (!definition.symbols[index].terminal)
      throw EGrammarError(file_name, line, name + " is not a terminal");
    return index;
  };
  for (const TDefinitionLine& line : ReadDefinitionLines(text)) {
    const std::vector<std::string> words = SplitWords(file_name, line);
    const std::string& head = words[0];
    if (head == "%token") {
      if (words.size() != 3) throw EGrammarError(file_name, line.number, "%token CODE NAME");
      if (definition.SymbolIndex(words[2]) >= 0)
        throw EGrammarError(file_name, line.number, "symbol declared twice");
      TGrammarSymbol token;
      token.name = words[2];
      token.terminal = true;
      try {
        size_t used = 0;
        // A partly numeric word throws invalid_argument, so it reaches the same catch as a failed
        // stoi.
        token.code = std::stoi(words[1], &used);
        if (used != words[1].size()) throw std::invalid_argument(words[1]);
      } catch (const std::exception&) {
        throw EGrammarError(file_name, line.number, "bad token code " + words[1]);
      }
      // The code must lie between kErrorTokenCode and kFirstNonterminalCode - 1 and must not be 0,
      // which the first nonterminal takes.
      if (token.code < kErrorTokenCode || token.code >= kFirstNonterminalCode || token.code == 0) {
        throw EGrammarError(file_name, line.number, "token code out of range");
      }
      // Codes need to be unique only among terminals.
      for (const TGrammarSymbol& other : definition.symbols) {
        if (other.terminal && other.code == token.code) {
          throw EGrammarError(file_name, line.number, "token code used twice");
        }
      }
      // The index recorded is the one the token gets from the push_back below.
      if (token.code == kEndOfInputCode)
        definition.end_of_input = static_cast<int>(definition.symbols.size());
      if (token.code == kErrorTokenCode) definition.error_token = static_cast<int>(definition.symbols.size());
      definition.symbols.push_back(token);
    } else if (head == "%nonterminals") {
      for (size_t i = 1; i < words.size(); ++i) {
        if (definition.SymbolIndex(words[i]) >= 0) {
          throw EGrammarError(file_name, line.number, "symbol declared twice: " + words[i]);
        }
        TGrammarSymbol nonterminal;
        nonterminal.name = words[i];
        // The first nonterminal ever declared gets code 0 and becomes the start symbol. Later ones
        // get kFirstNonterminalCode plus their running count across all %nonterminals lines: for A
        // B C the codes are 0, F+1 and F+2, so F itself goes unused.
        nonterminal.code = nonterminal_count == 0 ? 0 : kFirstNonterminalCode + nonterminal_count;
        if (nonterminal_count == 0) definition.start = static_cast<int>(definition.symbols.size());
        ++nonterminal_count;
        definition.symbols.push_back(nonterminal);
      }
    } else if (head == "%left" || head == "%right" || head == "%nonassoc") {
      ++precedence_level;
      const TAssociativity associativity = head == "%left"    ? TAssociativity::kLeft
                                           : head == "%right" ? TAssociativity::kRight
                                                              : TAssociativity::kNonAssoc;
      for (size_t i = 1; i < words.size(); ++i) {
        TGrammarSymbol& token = definition.symbols[terminal(words[i], line.number)];
        // A terminal may appear in only one precedence line.
        if (token.precedence != 0)
          throw EGrammarError(file_name, line.number, words[i] + " has a precedence already");
        token.precedence = precedence_level;
        token.associativity = associativity;
      }
    } else if (head == "%sync") {
      // Naming a terminal in %sync more than once has no further effect.
      for (size_t i = 1; i < words.size(); ++i)
        definition.symbols[terminal(words[i], line.number)].sync = true;
    } else if (!head.empty() && head[0] == '%') {
      throw EGrammarError(file_name, line.number, "unknown statement " + head);
    } else {
      if (words.size() < 3 || words[2] != ":")
        throw EGrammarError(file_name, line.number, "N LHS : SYMBOL...");
      // Compared as text against the decimal count, so productions must be numbered 0, 1, 2, … in
      // order, and "01" is refused.
      if (head != std::to_string(definition.productions.size())) {
        throw EGrammarError(
            file_name, line.number,
            "production numbered " + head + ", expected " + std::to_string(definition.productions.size()));
      }
      TProduction production;
      production.line = line.number;
      production.lhs = symbol(words[1], line.number);
      if (definition.symbols[production.lhs].terminal) {
        throw EGrammarError(file_name, line.number, "a terminal on the left side");
      }
      for (size_t i = 3; i < words.size(); ++i) {
        // %prec NAME must be the last two words; its terminal is not added to the right side.
        if (words[i] == "%prec") {
          if (i + 2 != words.size())
            throw EGrammarError(file_name, line.number, "%prec NAME ends the production");
          production.precedence_symbol = terminal(words[i + 1], line.number);
          break;
        }
        production.rhs.push_back(symbol(words[i], line.number));
      }
      definition.productions.push_back(production);
    }
  }
  if (definition.start < 0) throw EGrammarError(file_name, 1, "no %nonterminals");
  if (definition.end_of_input < 0) throw EGrammarError(file_name, 1, "no end-of-input token (code -1)");
  if (definition.productions.empty()) throw EGrammarError(file_name, 1, "no productions");
  // Production 0 must be START : X END with X a nonterminal.
  const TProduction& first = definition.productions[0];
  if (first.lhs != definition.start || first.rhs.size() != 2 || first.rhs[1] != definition.end_of_input ||
      definition.symbols[first.rhs[0]].terminal) {
    throw EGrammarError(file_name, first.line, "production 0 must be START : X END-OF-INPUT");
  }
  // Only production 0 may involve the start symbol or the end-of-input token.
  for (size_t p = 1; p < definition.productions.size(); ++p) {
    const TProduction& production = definition.productions[p];
    if (production.lhs == definition.start) {
      throw EGrammarError(file_name, production.line, "the start symbol appears on a left side");
    }
    for (int s : production.rhs) {
      if (s == definition.start || s == definition.end_of_input) {
        throw EGrammarError(file_name, production.line,
                            "the start symbol or the end of input in a right side");
      }
    }
  }
  return definition;
}

}  // namespace grammar
