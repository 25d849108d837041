// qvl: the QVL language tool: what the parser tables carried by the
// program hold, the lexemes the lexer delivers for a file, and files
// parsed into the model: checked, dumped as QVL or JSON, formatted.
#include <filesystem>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "core/memory_stream.h"
#include "platform/host_ui.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_json_dump.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_parser.h"
#include "qvl/qvl_text_writer.h"
#include "qvl/qvl_yacc.h"
#include "qvl/ss_exception.h"
#include "vfs/directory_manager.h"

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
    "  check FILE...              parses each FILE\n"
    "  dump FILE [--json]         the parse result as QVL text, or as one JSON document\n"
    "                             {\"declarations\", \"semantic-groups\", \"messages\"}\n"
    "  fmt FILE                   the file's model written back as QVL (semantic groups first)\n"
    "\n"
    "Message boxes raised while parsing are answered Ignore (Abort when Ignore is not\n"
    "offered) and printed on standard error as FILE: warning: TEXT.\n"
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

// One file parsed into the model, which lives as long as the object: the
// message boxes of the parse answered and collected, the error when it
// failed.
class TParsedFile {
 public:
  explicit TParsedFile(const std::string& path) : path_(path) {
    StartQVLLanguage();
    previous_handler_ = host::SetMessageBoxHandler(
        [this](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons buttons) {
          messages_.emplace_back(text);
          PrintError(path_ + ": warning: " + Escape(text));
          if (buttons == host::MessageButtons::kOk) return host::MessageResult::kOk;
          return buttons == host::MessageButtons::kAbortRetry ? host::MessageResult::kAbort
                                                              : host::MessageResult::kIgnore;
        });
    // The parser reads through the directory manager: one over the file's folder.
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path));
    manager_ = TDirectoryManager::CreateWithRoot(absolute.parent_path().string());
    scope_ = std::make_unique<TQVLDesallocScope>();
    TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
    if (EnsureSingleton<TQVLParser>()->ParseQVL(absolute.filename().string(), *result, nullptr) &&
        result->result != nullptr && result->result->Is<TMemQVL>()) {
      parsed_ = static_cast<TMemQVL*>(result->result);
      for (TSuperXanObject* entry : TQVLYaccClass::SemanticGroupList()) {
        groups_.push_back(static_cast<TGroupeSemantique*>(entry));
      }
    } else {
      error_ = path_ + ":" + std::to_string(result->error_line) + ":" + std::to_string(result->error_column) +
               ": error: " + Escape(result->error_text);
    }
  }
  ~TParsedFile() {
    scope_.reset();
    manager_->Free();
    host::SetMessageBoxHandler(previous_handler_);
  }
  TParsedFile(const TParsedFile&) = delete;
  TParsedFile& operator=(const TParsedFile&) = delete;

  // Null when the parse failed; error() says why.
  const TMemQVL* parsed() const { return parsed_; }
  const std::string& error() const { return error_; }
  const std::vector<TGroupeSemantique*>& groups() const { return groups_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::string path_;
  host::MessageBoxHandler previous_handler_;
  TDirectoryManager* manager_ = nullptr;
  std::unique_ptr<TQVLDesallocScope> scope_;
  TMemQVL* parsed_ = nullptr;
  std::string error_;
  std::vector<TGroupeSemantique*> groups_;
  std::vector<std::string> messages_;
};

int Check(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"check needs FILE..."};
  int exit_code = kExitOk;
  for (const std::string& path : args) {
    const TParsedFile file(path);
    if (file.parsed() == nullptr) {
      PrintError(file.error());
      exit_code = kExitFailed;
    }
  }
  return exit_code;
}

int Dump(const std::vector<std::string>& args) {
  std::string path;
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      throw UsageError{"unexpected argument '" + arg + "'"};
    }
  }
  if (path.empty()) throw UsageError{"dump needs FILE"};
  const TParsedFile file(path);
  if (file.parsed() == nullptr) {
    PrintError(file.error());
    return kExitFailed;
  }
  if (json) {
    const std::vector<const TGroupeSemantique*> groups(file.groups().begin(), file.groups().end());
    PrintLine(DumpModelJson(*file.parsed(), groups, file.messages()));
  } else {
    TQVLTextWriter writer;
    file.parsed()->WriteText(writer);
    Print(writer.text());
  }
  return kExitOk;
}

int Format(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"fmt needs FILE"};
  const TParsedFile file(args[0]);
  if (file.parsed() == nullptr) {
    PrintError(file.error());
    return kExitFailed;
  }
  TQVLTextWriter writer;
  WriteSemanticGroups(file.groups(), writer);
  file.parsed()->WriteText(writer);
  Print(writer.text());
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
  if (args[0] == "check") return Check(rest);
  if (args[0] == "dump") return Dump(rest);
  if (args[0] == "fmt") return Format(rest);
  throw UsageError{"unknown command '" + args[0] + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("qvl", argc, argv, xan::tools::Main); }
