// xangrammar: compiles a token set to a lexer table and a grammar to a
// parse table (formats in lexer_table_writer.h and parser_table_writer.h),
// and prints what the tables hold.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/definition_text.h"
#include "grammar/lalr_builder.h"
#include "grammar/lexer_automaton.h"
#include "grammar/lexer_table_writer.h"
#include "grammar/parser_definition.h"
#include "grammar/parser_table_writer.h"

namespace grammar {
namespace {

constexpr const char* kUsage =
    "Usage: xangrammar [--tokens FILE --lexer-table OUT] [--grammar FILE --parser-table OUT]\n"
    "\n"
    "Compiles a token set to a lexer table and a grammar to an LALR(1) parse table,\n"
    "then prints one fact a line. With both, every terminal of the grammar must be a\n"
    "token the token set delivers. Exit codes: 0 written, 1 a definition cannot be\n"
    "compiled, 2 bad command line, 3 a file cannot be read or written.\n";

// This error is kept apart from EGrammarError so that main reports unreadable or unwritable files
// with exit code 3, not 1.
struct EFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw EFileError("cannot read " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written beside the target and renamed over it once complete.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // A failed write leaves only the .tmp file, never a partial table under the target's name.
  const std::string temporary = name + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before its state is tested, so a failure while flushing buffered bytes
    // is caught as well.
    out.close();
    if (!out) throw EFileError("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), name.c_str()) != 0) throw EFileError("cannot rename " + temporary);
}

int Main(const std::vector<std::string>& args) {
  std::string tokens, lexer_out, grammar_file, parser_out;
  // Arguments are taken in option and value pairs. "--help" is seen only where an option is
  // expected, so "--tokens --help" reads a token set named "--help".
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "xangrammar: " << args[i] << " needs a value\n" << kUsage;
      return 2;
    }
    const std::string& value = args[++i];
    // At this point i has already moved onto the value, so args[i - 1] is the option.
    if (args[i - 1] == "--tokens") {
      tokens = value;
    } else if (args[i - 1] == "--lexer-table") {
      lexer_out = value;
    } else if (args[i - 1] == "--grammar") {
      grammar_file = value;
    } else if (args[i - 1] == "--parser-table") {
      parser_out = value;
    } else {
      std::cerr << "xangrammar: unknown option " << args[i - 1] << "\n" << kUsage;
      return 2;
    }
  }
  // Each input needs its output and each output its input, and at least one pair must be given.
  // For example, "--tokens t" alone exits with 2.
  if (tokens.empty() != lexer_out.empty() || grammar_file.empty() != parser_out.empty() ||
      (tokens.empty() && grammar_file.empty())) {
    std::cerr << "xangrammar: give a token set with its output, a grammar with its output, or both\n";
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  // This set holds the token codes of every rule, in every context, that is not ignored. It is
  // filled only when a token set is given.
  std::set<int32_t> delivered;
  if (!tokens.empty()) {
    const TLexerDefinition definition = ParseLexerDefinition(ReadFile(tokens), tokens);
    const std::vector<TLexerAutomaton> automata = CompileLexer(definition);
    WriteFile(lexer_out, WriteLexerTable(automata));
    std::cout << "lexer-lists " << automata.size() << "\n";
    for (size_t i = 0; i < automata.size(); ++i) {
      std::cout << "lexer-list-" << i << "-states " << automata[i].states.size() << "\n";
    }
    for (const TLexerContext& context : definition.contexts) {
      for (const TLexerRule& rule : context.rules) {
        if (!rule.ignore) delivered.insert(rule.token);
      }
    }
  }
  if (!grammar_file.empty()) {
    const TParserDefinition definition = ParseParserDefinition(ReadFile(grammar_file), grammar_file);
    if (!tokens.empty()) {
      for (const TGrammarSymbol& symbol : definition.symbols) {
        // Negative codes (end of input and the error token) are not checked. A missing terminal
        // stops the run with exit code 1 before any parse table is built, but after the lexer
        // table has been written.
        if (symbol.terminal && symbol.code >= 0 && !delivered.count(symbol.code)) {
          throw EGrammarError(grammar_file + ": terminal " + symbol.name + " (" +
                              std::to_string(symbol.code) + ") is no token of " + tokens);
        }
      }
    }
    const TParserTables tables = BuildLalrTables(definition);
    WriteFile(parser_out, WriteParserTable(tables));
    int error_states = 0;
    for (const TParserTableState& state : tables.states) error_states += state.error_state >= 0 ? 1 : 0;
    std::cout << "productions " << tables.productions.size() << "\n"
              << "states " << tables.states.size() << "\n"
              << "error-states " << error_states << "\n"
              << "conflicts-resolved-by-precedence " << tables.conflicts_resolved << "\n";
  }
  // The time covers reading, compiling and writing, not the parsing of the command line.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "compile-seconds " << seconds << "\n";
  return 0;
}

}  // namespace
}  // namespace grammar

int main(int argc, char** argv) {
  // An EGrammarError gives exit code 1 and any other std::exception gives 3. A usage error gives 2
  // through the value returned by Main.
  try {
    return grammar::Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const grammar::EGrammarError& error) {
    std::cerr << "xangrammar: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "xangrammar: " << error.what() << "\n";
    return 3;
  }
}
