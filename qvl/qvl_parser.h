// The QVL parser singleton: the generic front end over the QVL tables,
// which it reads from the resource store carried by the program (the
// module resource "TMD_QVL", compiled into every program that links this
// library), and the QVL parse of a file with its parse state pushed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/new_list.h"
#include "qvl/generic_parser.h"

namespace xan {

class TMD_QVL;

class TQVLParser : public TGenericParser {
  XAN_CLASS(TQVLParser, TGenericParser)
  XAN_SINGLETON(TQVLParser)

 public:
  // Sets the load-from-resources flag, loads the tables, runs OnInit.
  TQVLParser();

  // Registers the instance as the current QVL parser.
  void OnInit() override;
  // The store of the data form TMD_QVL, read on first use.
  TRessourceStore* ResourceStore() override;
  std::string FullLexFileName() const override;
  std::string ShortLexFileName() const override { return "vp\\qvl.dfa"; }
  std::string FullYaccFileName() const override;
  std::string ShortYaccFileName() const override { return "vp\\qvl.llr"; }
  TLexerClass LexerClass() const override;
  // The QVL grammar class (qvl_yacc.h).
  TParserClass ParserClass() const override;

  // Parses a QVL file: stores the packet for the grammar, pushes the parse
  // state (true, "QVLParser") around ParseFile, clears the packet.
  bool ParseQVL(std::string_view file_name, TParseResultInfo& result, TSuperXanObject* dependency_packet);
  // The packet of the QVL parse running now (not owned), or null.
  TSuperXanObject* DependencyPacket() const { return dependency_packet_; }

  // The parser registered by OnInit, or null.
  static TQVLParser* Current() { return current_; }

  void DestroyContent() override;

 private:
  static inline TQVLParser* current_ = nullptr;

  TMD_QVL* form_ = nullptr;
  TNewList* form_objects_ = nullptr;  // every object the form's read created
  TSuperXanObject* dependency_packet_ = nullptr;
};

// The store bytes compiled into the program (generated at build time from
// the grammar sources); the module resource "TMD_QVL" takes precedence.
std::span<const uint8_t> EmbeddedQVLResourceForm();

}  // namespace xan
