// The parser front end: a singleton that holds a grammar's lexer and parse
// tables (from a resource store or from files), builds a consumer, a lexer
// and a parse engine for each parse, runs it and reports the outcome in a
// TParseResultInfo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/singleton.h"
#include "qvl/ss_lex.h"
#include "qvl/ss_yacc.h"

namespace xan {

class TRessourceStore;

// The outcome of one parse.
class TParseResultInfo : public TSuperXanObject {
  XAN_CLASS(TParseResultInfo, TSuperXanObject)

 public:
  bool success = true;
  int32_t error_line = 0;
  int32_t error_column = 0;
  // What the grammar answered on accept (ParseResult); not owned here.
  TSuperXanObject* result = nullptr;
  std::string error_text;
};

class TGenericParser : public TSuperXanObjectSingleton {
  XAN_CLASS(TGenericParser, TSuperXanObjectSingleton)
  XAN_SINGLETON(TGenericParser)

 public:
  using TLexerClass = SSLex* (*)(SSLexConsumer* consumer, SSLexTable* table);
  using TParserClass = SSYacc* (*)(SSLex* lexer, SSYaccTable* table);

  // Over tables already loaded (taken over); tools and tests.
  TGenericParser(SSLexTable* lexer_table, SSYaccTable* parser_table);

  virtual void OnInit() {}
  // The store that holds the tables (none here).
  virtual TRessourceStore* ResourceStore() { return nullptr; }
  // File names used when the tables come from disk (none here).
  virtual std::string FullLexFileName() const { return {}; }
  virtual std::string ShortLexFileName() const { return {}; }
  virtual std::string FullYaccFileName() const { return {}; }
  virtual std::string ShortYaccFileName() const { return {}; }
  virtual TLexerClass LexerClass() const;
  virtual TParserClass ParserClass() const;
  // Reads the two tables: the items "Parse.dfa" and "Parse.llr" of the
  // store when the load-from-resources flag is set (ERessourceStoreError
  // for a missing one), else the files (short name, then full name)
  // through the directory manager.
  virtual void LoadTables();
  // Parses the file read through the directory manager (text mode, growth
  // step 4096, buffer 16384, error boxes on). A runtime error (SSException)
  // or a file that cannot be opened makes a failed result; any other
  // exception passes on. Answers success.
  virtual bool ParseFile(std::string_view file_name, TParseResultInfo& result);
  // The same over a text, without error boxes.
  bool ParseString(std::string_view text, TParseResultInfo& result);

  SSLexTable* LexerTable() const { return lexer_table_; }
  SSYaccTable* ParserTable() const { return parser_table_; }
  bool LoadsFromResources() const { return load_from_resources_; }

  void DestroyContent() override;

 protected:
  // For subclasses: nothing is loaded; the subclass's constructor sets
  // the flag, then calls LoadTables and OnInit itself (a base constructor
  // cannot reach the subclass's overrides).
  struct TDeferredLoad {};
  explicit TGenericParser(TDeferredLoad) {}

  bool load_from_resources_ = false;

 private:
  bool Run(SSLexConsumer* consumer, bool show_dialog, std::string_view source_name, TParseResultInfo& result);

  SSLexTable* lexer_table_ = nullptr;
  SSYaccTable* parser_table_ = nullptr;
};

}  // namespace xan
