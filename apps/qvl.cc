// qvl: the QVL language tool: what the parser tables carried by the
// program hold, the lexemes the lexer delivers for a file, and files
// parsed into the model: checked, dumped as QVL or JSON, formatted.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "archive/data_big_file.h"
#include "core/debug_hook.h"
#include "core/memory_stream.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/object_database.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_json_dump.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_parser.h"
#include "qvl/qvl_text_writer.h"
#include "qvl/qvl_yacc.h"
#include "qvl/ss_exception.h"
#include "startup/framework_startup.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/virtual_directory_enumerator.h"

namespace xan::tools {
namespace {

// Printed as is by --help; the exit codes it lists are the ExitCode values of tool_support.h, and
// RunTool is what maps the thrown errors onto codes 2 to 5.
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
    "  compile [--data-root DIR] PATH...\n"
    "                             loads every QVL file of each PATH (a file, or a folder\n"
    "                             walked as the QVL-files enumerator does, in name order),\n"
    "                             PATHs in the order given (name files that others use\n"
    "                             first), writing twins, text copies and dependency files;\n"
    "                             a summary of files parsed, twins written, twins current\n"
    "  load [--data-root DIR] [--archive FILE]... [--json] FILE...\n"
    "                             loads each data FILE through the directory manager\n"
    "                             (archives mounted newest-wins) and prints, per file,\n"
    "                             twin or parsed, then every object the loads registered\n"
    "                             as NAME<TAB>CLASS (or one JSON document\n"
    "                             {\"files\": [{\"file\", \"from\"}], \"objects\": [{\"name\", "
    "\"class\"}]})\n"
    "\n"
    "The data root (default: the current folder) is where data names start; a PATH or\n"
    "FILE on disk must lie under it, other FILEs are data names (Data\\Cartes\\a.qvl).\n"
    "Message boxes raised while parsing are answered Ignore (Abort when Ignore is not\n"
    "offered, which ends the run with exit code 1) and printed on standard error as\n"
    "FILE: warning: TEXT.\n"
    "\n"
    "Exit codes: 0 success, 1 FILE is not valid QVL (the error is printed as\n"
    "FILE:LINE:COLUMN: error: MESSAGE) or could not be loaded, 2 bad command line,\n"
    "3 a file cannot be read, 4 the tables or an archive are damaged, 5 anything else.\n";

// Control bytes and the backslash as escapes; other bytes as they are.
std::string Escape(std::string_view text) {
  // Indexed by nibble: byte 0x1B gives kHex[1] and kHex[11], so the output is "\x1B".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The four named cases come first, so a newline becomes "\n" rather than "\x0A"; the backslash
    // is doubled so an escape in the output cannot be mistaken for a byte of the input.
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        // DEL counts as a control byte too; bytes from 0x80 up pass through unchanged and are left
        // for Print to convert from Windows-1252.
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

// Joins the tokens with single spaces in the set's own order; a token with no display name is
// written as its number, so a named token followed by token 42 gives "NAME 42". An empty set gives
// an empty string.
std::string TokenNames(const SSSetOfLongint& tokens) {
  std::string names;
  for (size_t i = 0; i < tokens.Count(); ++i) {
    const char* name = QVLTokenDisplayName(tokens.At(i));
    names += (i == 0 ? "" : " ") + (name != nullptr ? std::string(name) : std::to_string(tokens.At(i)));
  }
  return names;
}

// Both sections start on and each option turns the other one off, so --lexer alone prints only the
// lexer facts, and a repeated option changes nothing.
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
  // Giving both options turns both sections off, which is refused here rather than printing
  // nothing.
  if (!lexer && !parser) throw UsageError{"--lexer and --parser exclude each other"};
  // The tables are those carried by the parser singleton; no file is read by this command.
  TQVLParser& qvl = *EnsureSingleton<TQVLParser>();
  if (parser) {
    const SSYaccTable& table = *qvl.ParserTable();
    // One pass over every state both counts the states whose row has an error entry and gathers
    // their synchronisation tokens into one set.
    int error_states = 0;
    SSSetOfLongint sync_set;
    for (int32_t s = 0; s < table.StateCount(); ++s) {
      if (table.RowOf(s).has_error) ++error_states;
      table.AddSynchronisationTokens(s, sync_set);
    }
    // One KEY VALUE line per fact, in a fixed order, so scripts can read the output line by line.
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
    // One line per lexer list, numbered from 0, as "lexer-list-0-states N".
    for (size_t i = 0; i < table.ListCount(); ++i) {
      PrintLine("lexer-list-" + std::to_string(i) + "-states " + std::to_string(table.List(i).StateCount()));
    }
  }
  return kExitOk;
}

int Lex(const std::vector<std::string>& args) {
  // Exactly one FILE; zero or two arguments are a usage error, exit 2.
  if (args.size() != 1) throw UsageError{"lex needs FILE"};
  TQVLParser& qvl = *EnsureSingleton<TQVLParser>();
  // The whole file is loaded into memory first; the consumer then takes ownership of the stream,
  // which is moved into it.
  TXanMemoryStreamPtr content = MakeMemoryStream();
  content->LoadFromFile(args[0]);
  SSLexFileConsumer consumer(std::move(content));
  TQVLLexClass lexer(&consumer, qvl.LexerTable());
  try {
    // Lexing stops when NextLexeme returns null; each lexeme is freed once printed, so only one is
    // held at a time.
    while (SSLexLexeme* lexeme = lexer.NextLexeme()) {
      // The text is escaped so a tab or newline inside a lexeme cannot break the three
      // tab-separated columns.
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
  // The whole parse happens here: the handler is installed before the parse so the parse's message
  // boxes reach it, and the directory manager exists before ParseQVL reads through it.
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
    // The manager is rooted at the file's absolute folder and the parse is given the bare file
    // name: "sub/a.qvl" becomes root ".../sub" and name "a.qvl".
    manager_ = TDirectoryManager::CreateWithRoot(absolute.parent_path().string());
    // Held for the object's life and released first in the destructor, before the manager goes.
    scope_ = std::make_unique<TQVLDesallocScope>();
    TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
    // Success needs all three: ParseQVL returning true, a non-null result, and a result that is a
    // TMemQVL; anything else leaves parsed_ null and builds error_ from the result's line, column
    // and text.
    if (EnsureSingleton<TQVLParser>()->ParseQVL(absolute.filename().string(), *result, nullptr) &&
        result->result != nullptr && result->result->Is<TMemQVL>()) {
      parsed_ = static_cast<TMemQVL*>(result->result);
      // The semantic groups come from the yacc class's list as it stands after this parse, copied
      // as pointers.
      for (TSuperXanObject* entry : TQVLYaccClass::SemanticGroupList()) {
        groups_.push_back(static_cast<TGroupeSemantique*>(entry));
      }
    } else {
      error_ = path_ + ":" + std::to_string(result->error_line) + ":" + std::to_string(result->error_column) +
               ": error: " + Escape(result->error_text);
    }
  }
  // Undoes the constructor's work in reverse: the scope, then the manager, then the previous
  // message-box handler, which is put back so a later TParsedFile or the rest of the run does not
  // reach this destroyed object.
  ~TParsedFile() {
    scope_.reset();
    manager_->Free();
    host::SetMessageBoxHandler(previous_handler_);
  }
  // Not copyable: the handler captures this, and the destructor frees the manager, which a copy
  // would free twice.
  TParsedFile(const TParsedFile&) = delete;
  TParsedFile& operator=(const TParsedFile&) = delete;

  // Null when the parse failed; error() says why.
  const TMemQVL* parsed() const { return parsed_; }
  const std::string& error() const { return error_; }
  const std::vector<TGroupeSemantique*>& groups() const { return groups_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::string path_;
  // The handler that was active before construction, restored by the destructor.
  host::MessageBoxHandler previous_handler_;
  TDirectoryManager* manager_ = nullptr;
  std::unique_ptr<TQVLDesallocScope> scope_;
  TMemQVL* parsed_ = nullptr;
  std::string error_;
  std::vector<TGroupeSemantique*> groups_;
  std::vector<std::string> messages_;
};

// Each FILE is parsed in its own TParsedFile, destroyed before the next one starts; a failure is
// printed and turns the exit code to 1, but the remaining files are still checked.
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
    // DumpModelJson takes const pointers, so the groups are copied into a vector of that type.
    const std::vector<const TGroupeSemantique*> groups(file.groups().begin(), file.groups().end());
    // The JSON document is UTF-8 already, so it is written without the Windows-1252 conversion
    // Print applies.
    PrintUtf8Line(DumpModelJson(*file.parsed(), groups, file.messages()));
  } else {
    TQVLTextWriter writer;
    file.parsed()->WriteText(writer);
    // Print adds no newline; the text is written exactly as the writer built it.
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
  // Unlike dump, fmt writes the semantic groups ahead of the model into the same writer.
  WriteSemanticGroups(file.groups(), writer);
  file.parsed()->WriteText(writer);
  Print(writer.text());
  return kExitOk;
}

// ---- Loading data files -----------------------------------------------------------

// The whole framework started over a data root: the start-up's directory
// manager replaced by one over DIR, message boxes answered headless and
// printed with the file being loaded, and the "Generation : " debug lines
// of data files counted.
class TDataSession {
 public:
  // The root is made absolute and canonical once, so DataName's lexically_relative compares two
  // paths of the same form.
  explicit TDataSession(const std::string& root)
      : root_(std::filesystem::weakly_canonical(std::filesystem::absolute(root))) {
    // A root that is not a folder raises EPlatformError, which RunTool turns into exit 3.
    if (!std::filesystem::is_directory(root_)) {
      throw EPlatformError("Pas de dossier de donn\xE9"
                           "es",
                           root_.string(), ENOENT);
    }
    // The start-up creates its own directory manager; that one is freed and replaced by one over
    // the root, which is then registered in the database under the name "DirectoryManager".
    StartFramework();
    if (TDirectoryManager* start_up_manager = TDirectoryManager::Instance()) start_up_manager->Free();
    manager_ = TDirectoryManager::CreateWithRoot(root_.string());
    TQVLDatabase::Instance()->RegisterAbsolute("DirectoryManager", manager_);
    previous_handler_ = host::SetMessageBoxHandler(
        [this](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons buttons) {
          PrintError(current_file_ + ": warning: " + Escape(text));
          if (buttons == host::MessageButtons::kOk) return host::MessageResult::kOk;
          return buttons == host::MessageButtons::kAbortRetry ? host::MessageResult::kAbort
                                                              : host::MessageResult::kIgnore;
        });
    // The debug hook is a plain function pointer and cannot capture, so the lambda reaches this
    // session through the static session_, and the hook that was there before is still called
    // after each line.
    previous_debug_line_ = DebugHooks().debug_line;
    session_ = this;
    DebugHooks().debug_line = [](std::string_view text) {
      // Each debug line starting with "Generation : " and not ending with "Q$V$L" adds one to the
      // twins-written count reported by compile.
      if (text.starts_with("Generation : ") && !text.ends_with("Q$V$L")) ++session_->twins_written_;
      if (session_->previous_debug_line_ != nullptr) session_->previous_debug_line_(text);
    };
  }
  // Restores the hook and handler that were active before construction; session_ is cleared so the
  // static holds no pointer to a destroyed session.
  ~TDataSession() {
    DebugHooks().debug_line = previous_debug_line_;
    session_ = nullptr;
    host::SetMessageBoxHandler(previous_handler_);
  }
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  // The data name of a path on disk under the root ("Data\\a.qvl"); a
  // name that is no file on disk is taken as a data name already.
  std::string DataName(const std::string& path) const {
    std::error_code error;
    // A path that does not exist on disk (or whose check fails) is returned untouched, as a data
    // name.
    if (!std::filesystem::exists(path, error)) return path;
    const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path));
    const std::filesystem::path relative = full.lexically_relative(root_);
    // An empty result means the paths cannot be related at all; a first part ".." means the path
    // lies above the root.
    if (relative.empty() || *relative.begin() == "..") {
      throw UsageError{"'" + path + "' is not under the data root " + root_.string()};
    }
    std::string name = relative == "." ? std::string() : relative.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }

  // Loads one data file, whose objects live with the process; prints what
  // went wrong.
  TQVLDatabase_Load::TFileLoadResult Load(const std::string& name) {
    current_file_ = name;
    TQVLDatabase_Load::TFileLoadResult result;
    try {
      result = EnsureSingleton<TQVLDatabase_Load>()->LoadFileWithResult(name, {});
    } catch (const EXanError& error) {
      PrintError(name + ": error: " + error.what());
      result.failed = true;
    }
    return result;
  }

  TDirectoryManager& manager() const { return *manager_; }
  int twins_written() const { return twins_written_; }

 private:
  // One session at a time: the debug hook reaches the live session only through this static.
  static inline TDataSession* session_ = nullptr;
  std::filesystem::path root_;
  TDirectoryManager* manager_ = nullptr;
  host::MessageBoxHandler previous_handler_;
  void (*previous_debug_line_)(std::string_view) = nullptr;
  std::string current_file_;
  // Counted by the debug hook, not by Load's results.
  int twins_written_ = 0;
};

// Filled by ParseDataOptions; root defaults to the current folder.
struct TDataOptions {
  std::string root = ".";
  std::vector<std::string> archives;
  bool json = false;
  std::vector<std::string> operands;
};

// With archives_and_json false, as for compile, --archive and --json fall through to the
// unknown-option error.
TDataOptions ParseDataOptions(const std::vector<std::string>& args, bool archives_and_json) {
  TDataOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--data-root" || (archives_and_json && arg == "--archive")) {
      // The value is the next argument, which is skipped; a repeated --data-root keeps the last
      // value, while "--archive a --archive b" appends both, giving {a, b}.
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      (arg == "--data-root" ? options.root : options.archives.emplace_back()) = args[++i];
    } else if (archives_and_json && arg == "--json") {
      options.json = true;
    } else if (arg.starts_with("--")) {
      throw UsageError{"unknown option '" + arg + "'"};
    } else {
      options.operands.push_back(arg);
    }
  }
  return options;
}

// "\r[=====     ] 3/10" on standard error when it is a terminal.
class TProgressBar {
 public:
  // Shown only when standard error is a terminal and there are at least two files, which also
  // keeps total_ above zero for the division in Show.
  explicit TProgressBar(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1 && total > 1) {}
  ~TProgressBar() {
    // Sixty spaces cover the widest bar, 40 cells plus brackets and counts, before the cursor
    // returns to the line's start.
    if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
  }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  void Show(size_t done) const {
    if (!shown_) return;
    constexpr size_t kWidth = 40;
    // Done 3 of 10 gives 40 * 3 / 10 = 12 filled cells, and 28 blanks.
    const size_t filled = kWidth * done / total_;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '=').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), done, total_);
    std::fflush(stderr);
  }

 private:
  size_t total_;
  bool shown_;
};

// compile takes --data-root only; --archive and --json are refused.
int Compile(const std::vector<std::string>& args) {
  const TDataOptions options = ParseDataOptions(args, false);
  if (options.operands.empty()) throw UsageError{"compile needs PATH..."};
  TDataSession session(options.root);
  std::vector<std::string> files;
  for (const std::string& path : options.operands) {
    const std::string name = session.DataName(path);
    // An operand that is not a folder on disk is used as a data name directly, whether or not it
    // exists.
    if (!std::filesystem::is_directory(path)) {
      files.push_back(name);
      continue;
    }
    TObjectPtr<TVirtualDirectoryEnumerator_QVLFiles> enumerator(new TVirtualDirectoryEnumerator_QVLFiles);
    // The folder's data name is walked recursively in the disk table of the session's manager by
    // the QVL-files enumerator.
    TObjectPtr<TNewStringList> found(enumerator->Enumerate(*session.manager().DiskTable(), name, true));
    for (const TStringListEntry& entry : *found) files.push_back(entry.string);
  }
  // Each file once, where it first came.
  std::vector<std::string> unique_files;
  for (const std::string& file : files) {
    // Names are compared ignoring case, so "A.QVL" after "a.qvl" is dropped and the first spelling
    // keeps its place.
    if (std::none_of(unique_files.begin(), unique_files.end(),
                     [&file](const std::string& taken) { return SameTextCaseless(taken, file); })) {
      unique_files.push_back(file);
    }
  }
  files = std::move(unique_files);
  std::vector<std::string> failed;
  int parsed = 0, current = 0;
  {
    // The bar lives in its own block so its destructor erases it before the summary line prints.
    const TProgressBar progress(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      // Shown before each load, so the bar counts the files already done.
      progress.Show(i);
      const TQVLDatabase_Load::TFileLoadResult result = session.Load(files[i]);
      // A failed or unresolved load counts as failed; an unresolved one also gets its own message.
      // A load served from a twin counts as current; any other as parsed.
      if (result.failed || result.unresolved) {
        if (result.unresolved) PrintError(files[i] + ": error: names left unresolved (no twin written)");
        failed.push_back(files[i]);
      } else if (result.from_twin) {
        ++current;
      } else {
        ++parsed;
      }
    }
    progress.Show(files.size());
  }
  // Twins written come from the debug-line count, not from the loop's results.
  PrintLine(std::to_string(files.size()) + " files: " + std::to_string(parsed) + " parsed, " +
            std::to_string(session.twins_written()) + " twins written, " + std::to_string(current) +
            " twins current");
  // Failed files are listed again after the summary, and any of them makes the exit code 1.
  for (const std::string& file : failed) PrintError(file + ": error: not loaded");
  return failed.empty() ? kExitOk : kExitFailed;
}

int LoadData(const std::vector<std::string>& args) {
  const TDataOptions options = ParseDataOptions(args, true);
  if (options.operands.empty()) throw UsageError{"load needs FILE..."};
  TDataSession session(options.root);
  std::vector<TObjectPtr<TDataBigFile>> archives;
  for (const std::string& path : options.archives) {
    // Each archive is mounted in the order given; the vector keeps them open until the function
    // returns.
    archives.emplace_back(new TDataBigFile(path));
    MultiDat().AddTable(archives.back()->GetFatComponent());
  }
  std::vector<std::pair<std::string, std::string>> sources;
  bool any_failed = false;
  for (const std::string& file : options.operands) {
    const std::string name = session.DataName(file);
    const TQVLDatabase_Load::TFileLoadResult result = session.Load(name);
    any_failed = any_failed || result.failed;
    // "from" records how each file loaded: failed, twin or parsed.
    sources.emplace_back(name, result.failed ? "failed" : result.from_twin ? "twin" : "parsed");
  }
  std::vector<const TDatabaseElement*> objects;
  // Every registered element with a file name and an object is listed, including objects
  // registered by earlier loads of the same run.
  for (const TDatabaseElement* element : TQVLDatabase::Instance()->content().Elements()) {
    if (!element->FFullFileName().empty() && element->object() != nullptr) objects.push_back(element);
  }
  // Sorted by name, so the listing does not depend on the order of registration.
  std::sort(objects.begin(), objects.end(),
            [](const TDatabaseElement* a, const TDatabaseElement* b) { return a->FNom() < b->FNom(); });
  if (options.json) {
    // Built by hand with JsonString, which leaves bytes from 0x80 up unchanged; PrintLine then
    // converts the whole document from Windows-1252 to UTF-8.
    std::string json = "{\"files\": [";
    for (size_t i = 0; i < sources.size(); ++i) {
      json += (i == 0 ? "" : ", ") + std::string("{\"file\": ") + JsonString(sources[i].first) +
              ", \"from\": " + JsonString(sources[i].second) + "}";
    }
    json += "], \"objects\": [";
    for (size_t i = 0; i < objects.size(); ++i) {
      json += (i == 0 ? "" : ", ") + std::string("{\"name\": ") + JsonString(objects[i]->FNom()) +
              ", \"class\": " + JsonString(objects[i]->object()->ClassName()) + "}";
    }
    PrintLine(json + "]}");
  } else {
    for (const auto& [file, from] : sources) PrintLine(file + ": " + from);
    for (const TDatabaseElement* element : objects) {
      PrintLine(std::string(element->FNom()) + "\t" + element->object()->ClassName());
    }
  }
  // Exit 1 when any file failed, after all objects have been printed.
  return any_failed ? kExitFailed : kExitOk;
}

// --help and -h are recognised only as the first argument; anything after them is ignored.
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
  if (args[0] == "compile") return Compile(rest);
  if (args[0] == "load") return LoadData(rest);
  // An unknown command is a usage error, exit 2.
  throw UsageError{"unknown command '" + args[0] + "'"};
}

}  // namespace
}  // namespace xan::tools

// RunTool converts the arguments and maps any escaping exception to an exit code.
int main(int argc, char** argv) { return xan::tools::RunTool("qvl", argc, argv, xan::tools::Main); }
