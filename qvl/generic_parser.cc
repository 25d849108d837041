// Loading tables and running one parse.
#include "qvl/generic_parser.h"

#include "qvl/ressource_store.h"
#include "qvl/ss_exception.h"
#include "vfs/directory_manager.h"

namespace xan {
namespace {

// Frees at once: the parse's consumer, lexer, engine and tables are not
// given to the collectors.
struct TFreeNow {
  // Null-tolerant, so an empty owning pointer can be destroyed on any path.
  void operator()(TSuperXanObject* object) const {
    if (object != nullptr) object->Free();
  }
};
template <class T>
using TFreeNowPtr = std::unique_ptr<T, TFreeNow>;

// Plain factories returned by LexerClass and ParserClass. Run builds its lexer and engine only
// through those two.
SSLex* NewSSLex(SSLexConsumer* consumer, SSLexTable* table) { return new SSLex(consumer, table); }
SSYacc* NewSSYacc(SSLex* lexer, SSYaccTable* table) { return new SSYacc(lexer, table); }

TXanMemoryStreamPtr OpenTableFile(const std::string& short_name, const std::string& full_name) {
  TDirectoryManager* manager = TDirectoryManager::Instance();
  if (manager == nullptr) throw ECallerError("Aucun gestionnaire de r\xE9pertoires pour lire " + full_name);
  // A short name that the manager knows is preferred. Otherwise the full name is opened, whatever
  // its state.
  if (!short_name.empty() && manager->HasFile(short_name)) return manager->OpenFile(short_name);
  return manager->OpenFile(full_name);
}

}  // namespace

XAN_IMPLEMENT_CLASS(TParseResultInfo)
XAN_IMPLEMENT_CLASS(TGenericParser)

TGenericParser::TGenericParser(SSLexTable* lexer_table, SSYaccTable* parser_table)
    : lexer_table_(lexer_table), parser_table_(parser_table) {
  OnInit();
}

TGenericParser::TLexerClass TGenericParser::LexerClass() const { return &NewSSLex; }

TGenericParser::TParserClass TGenericParser::ParserClass() const { return &NewSSYacc; }

void TGenericParser::LoadTables() {
  // The new tables are built in owning pointers first. If either load throws, the parser keeps its
  // old tables untouched.
  TFreeNowPtr<SSLexTable> lexer_table;
  TFreeNowPtr<SSYaccTable> parser_table;
  if (load_from_resources_) {
    TRessourceStore* store = ResourceStore();
    if (store == nullptr)
      throw ERessourceStoreError("Ressource \"Parse.dfa\" non trouv\xE9"
                                 "e");
    TXanMemoryStream& lexer_stream = store->ItemByName("Parse.dfa").Stream();
    // Store items are shared streams, so each read starts again from position 0.
    lexer_stream.SetPosition(0);
    lexer_table.reset(SSLexTable::FromStream(lexer_stream));
    TXanMemoryStream& parser_stream = store->ItemByName("Parse.llr").Stream();
    parser_stream.SetPosition(0);
    parser_table.reset(SSYaccTable::FromStream(parser_stream));
  } else {
    lexer_table.reset(SSLexTable::FromStream(*OpenTableFile(ShortLexFileName(), FullLexFileName())));
    parser_table.reset(SSYaccTable::FromStream(*OpenTableFile(ShortYaccFileName(), FullYaccFileName())));
  }
  // The old tables are freed only once both new ones exist.
  if (lexer_table_ != nullptr) lexer_table_->Free();
  if (parser_table_ != nullptr) parser_table_->Free();
  lexer_table_ = lexer_table.release();
  parser_table_ = parser_table.release();
}

bool TGenericParser::Run(SSLexConsumer* consumer, bool show_dialog, std::string_view source_name,
                         TParseResultInfo& result) {
  // The consumer is owned from the first line and freed on every path, including the rethrow
  // below.
  TFreeNowPtr<SSLexConsumer> consumer_owner(consumer);
  SSLex* lexer = nullptr;
  SSYacc* engine = nullptr;
  bool failed = false;
  std::string exception_text;
  int32_t exception_line = 0, exception_column = 0;
  try {
    lexer = LexerClass()(consumer, lexer_table_);
    engine = ParserClass()(lexer, parser_table_);
    engine->SetShowDialog(show_dialog);
    engine->SetSourceName(std::string(source_name));
    engine->Start();
    // Parse answers true on failure.
    failed = engine->Parse();
  } catch (const SSException& error) {
    failed = true;
    exception_text = error.what();
    // The position comes from the exception when it has one, else from the lookahead token when
    // the engine got that far, else it stays 0:0.
    if (error.has_position()) {
      exception_line = error.line();
      exception_column = error.column();
    } else if (engine != nullptr && engine->Lookahead() != nullptr) {
      exception_line = engine->Lookahead()->Line();
      exception_column = engine->Lookahead()->Column();
    }
  } catch (...) {
    // Anything other than an SSException propagates. The lexer and engine are freed first, and the
    // consumer goes with its owning pointer.
    if (engine != nullptr) engine->Free();
    if (lexer != nullptr) lexer->Free();
    throw;
  }
  // Success needs all three: no exception, an engine, and no syntax error seen.
  const bool success = !failed && engine != nullptr && !engine->ErrorSeen();
  result.success = success;
  if (success) {
    result.result = engine->ParseResult();
  } else if (engine != nullptr && engine->ErrorSeen()) {
    // A syntax error was seen (recovery may have raised since): report it.
    result.error_line = engine->ErrorLine();
    result.error_column = engine->ErrorColumn();
    // An empty engine message falls back to the exception text, so an error report always carries
    // some text when either source has one.
    result.error_text = engine->ErrorText().empty() ? exception_text : engine->ErrorText();
  } else {
    result.error_line = exception_line;
    result.error_column = exception_column;
    result.error_text = exception_text;
  }
  consumer_owner.reset();
  if (lexer != nullptr) lexer->Free();
  if (engine != nullptr) engine->Free();
  return success;
}

bool TGenericParser::ParseFile(std::string_view file_name, TParseResultInfo& result) {
  SSLexConsumer* consumer = nullptr;
  try {
    // Files show the parser's dialog. Strings, in ParseString, do not and have no source name.
    consumer = new SSLexFileConsumer(file_name, true, SSLexFileConsumer::kQVLGrowthStep,
                                     SSLexFileConsumer::kQVLBufferSize);
  } catch (const EXanError& error) {
    // A file that cannot be opened is a failed parse.
    result.success = false;
    result.error_line = 0;
    result.error_column = 0;
    result.error_text = error.what();
    return false;
  }
  // From here Run owns the consumer, so it is not freed on this side.
  return Run(consumer, true, file_name, result);
}

bool TGenericParser::ParseString(std::string_view text, TParseResultInfo& result) {
  return Run(new SSLexStringConsumer(text), false, {}, result);
}

void TGenericParser::DestroyContent() {
  if (lexer_table_ != nullptr) lexer_table_->Free();
  // The table pointers are nulled after freeing, so a later LoadTables does not free them again.
  if (parser_table_ != nullptr) parser_table_->Free();
  lexer_table_ = nullptr;
  parser_table_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan
