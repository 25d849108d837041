// qvl: the QVL language tool: what the parser tables carried by the
// program hold, and the lexemes the lexer delivers for a file.
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "core/memory_stream.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_parser.h"
#include "qvl/ss_exception.h"

namespace xan::tools {
namespace {

constexpr const char* kUsage =
    "Usage: qvl COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  tables [--lexer|--parser]  what the parser tables this program carries hold, one fact\n"
    "                             a line as KEY VALUE\n"
    "  lex FILE                   every lexeme of FILE as LINE:COLUMN<TAB>TOKEN<TAB>TEXT\n"
    "                             (ignored tokens left out, control bytes escaped)\n"
    "\n"
    "Exit codes: 0 success, 1 FILE is not valid QVL (the error is printed as\n"
    "FILE:LINE:COLUMN: error: MESSAGE), 2 bad command line, 3 a file cannot be read,\n"
    "4 the tables are damaged, 5 anything else.\n";

// Control bytes and the backslash as escapes; other bytes as they are.
std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string TokenNames(const SSSetOfLongint& tokens) {
  std::string names;
  for (size_t i = 0; i < tokens.Count(); ++i) {
    const char* name = QVLTokenDisplayName(tokens.At(i));
    names += (i == 0 ? "" : " ") + (name != nullptr ? std::string(name) : std::to_string(tokens.At(i)));
  }
  return names;
}

int Tables(const std::vector<std::string>& args) {
  bool lexer = true, parser = true;
  for (const std::string& arg : args) {
    if (arg == "--lexer") {
      parser = false;
    } else if (arg == "--parser") {
      lexer = false;
    } else {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  if (!lexer && !parser) throw UsageError{"--lexer and --parser exclude each other"};
  TQVLParser& qvl = *EnsureSingleton<TQVLParser>();
  if (parser) {
    const SSYaccTable& table = *qvl.ParserTable();
    int error_states = 0;
    SSSetOfLongint sync_set;
    for (int32_t s = 0; s < table.StateCount(); ++s) {
      if (table.RowOf(s).has_error) ++error_states;
      table.AddSynchronisationTokens(s, sync_set);
    }
    PrintLine("productions " + std::to_string(table.ProductionCount()));
    PrintLine("states " + std::to_string(table.StateCount()));
    PrintLine("conflict-lists " + std::to_string(table.ConflictListCount()));
    PrintLine("error-states " + std::to_string(error_states));
    PrintLine("sync-set " + TokenNames(sync_set));
    PrintLine("parse-table-bytes " + std::to_string(table.FileSize()));
  }
  if (lexer) {
    const SSLexTable& table = *qvl.LexerTable();
    PrintLine("lexer-lists " + std::to_string(table.ListCount()));
    for (size_t i = 0; i < table.ListCount(); ++i) {
      PrintLine("lexer-list-" + std::to_string(i) + "-states " + std::to_string(table.List(i).StateCount()));
    }
  }
  return kExitOk;
}

int Lex(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"lex needs FILE"};
  TQVLParser& qvl = *EnsureSingleton<TQVLParser>();
  TXanMemoryStreamPtr content = MakeMemoryStream();
  content->LoadFromFile(args[0]);
  SSLexFileConsumer consumer(std::move(content));
  TQVLLexClass lexer(&consumer, qvl.LexerTable());
  try {
    while (SSLexLexeme* lexeme = lexer.NextLexeme()) {
      PrintLine(std::to_string(lexeme->Line()) + ":" + std::to_string(lexeme->Column()) + "\t" +
                lexer.TokenName(lexeme->Token()) + "\t" + Escape(lexeme->View()));
      lexeme->Free();
    }
  } catch (const SSException& error) {
    PrintError(args[0] + ":" + std::to_string(error.line()) + ":" + std::to_string(error.column()) +
               ": error: " + Escape(error.what()));
    return kExitFailed;
  }
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing COMMAND"};
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "--help" || args[0] == "-h") {
    Print(kUsage);
    return kExitOk;
  }
  if (args[0] == "tables") return Tables(rest);
  if (args[0] == "lex") return Lex(rest);
  throw UsageError{"unknown command '" + args[0] + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("qvl", argc, argv, xan::tools::Main); }
