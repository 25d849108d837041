// The QVL grammar class: the reduce action of each of the 132 productions
// (qvl/grammar/qvl.grammar), which builds syntax nodes, folds constant
// expressions, registers constants and semantic groups, and collects the
// top-level declarations into one TMemQVL_Start; and the syntax-error text
// "Symbols attendus : <...> ou <...>".
//
// Semantic failures that end a parse (an integer DIV or % by zero, an
// invalid date, a number too large for its literal, nesting deeper than
// kMaxStackDepth elements or kMaxModelDepth levels) raise SSException code kSemanticError with the
// line and column of the offending lexeme; the parse front end reports
// them as a failed parse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/new_list.h"
#include "qvl/ss_yacc.h"

namespace xan {

class TMemQVL_Start;
class TQVLYaccStackElement;
class TQVLGroupeSemantiqueNode;

class TQVLYaccClass : public SSYacc {
  XAN_CLASS(TQVLYaccClass, SSYacc)

 public:
  static constexpr int32_t kSemanticError = 20;
  // Enough for any real nesting, and few enough that the recursive walks
  // over the model (keeping, writing, instantiating) stay shallow.
  static constexpr size_t kMaxStackDepth = 3000;
  // How deep model objects may nest (lists in lists, operations on
  // operations, objects in objects, also through constants).
  static constexpr int kMaxModelDepth = 256;

  using SSYacc::SSYacc;

  // The engine factory TQVLParser hands the front end.
  static SSYacc* Create(SSLex* lexer, SSYaccTable* table);

  // Resets the constant table and the semantic-group list of the parse,
  // then parses.
  bool Parse() override;
  SSYaccStackElement* NewStackElement() override;
  // Refuses to nest deeper than kMaxStackDepth.
  SSYaccStackElement* ShiftElement() override;
  SSYaccStackElement* Reduce(int32_t production, int32_t length) override;
  // "Symbols attendus : " and the state's terminals, then error recovery;
  // the parse stops as failed.
  bool Error(int32_t state, SSLexLexeme* lookahead) override;
  // The TMemQVL_Start, once the parse is accepted.
  TSuperXanObject* ParseResult() override;

  // The semantic-group entries the running (or last) parse created, in order.
  static TNewList& SemanticGroupList();
  // The line up to which parses have progressed (moved in steps of 100).
  static int32_t& ProgressLine();

 private:
  TQVLYaccStackElement* Item(int32_t index) const;
  // A failed parse at the lexeme of item `index` (or the lookahead).
  [[noreturn]] void Fail(const std::string& message, int32_t index = -1) const;

  TQVLYaccStackElement* Plain();
  // Fails the parse when a child this deep would nest a model object
  // deeper than kMaxModelDepth.
  void CheckDepth(const TSuperXanObject* child, int32_t index) const;
  TQVLYaccStackElement* Fold(int32_t production);
  TQVLYaccStackElement* Not();
  TQVLYaccStackElement* Date(bool with_time);
  TQVLYaccStackElement* Tuple(int32_t production);
  TQVLYaccStackElement* ListNode(int32_t production);
  TQVLYaccStackElement* Matrix4x4();
  TQVLYaccStackElement* Header();
  TQVLYaccStackElement* Declaration();
  void RegisterConstant();
  void RegisterGroup(const TQVLGroupeSemantiqueNode& group, const std::string* prefix);
  std::string ArchiveFileName() const;
  std::string RootFileName() const;
  // A message box during the parse (Abort and Ignore).
  void ShowParseMessage(const std::string& text) const;

  TMemQVL_Start* start_ = nullptr;
};

}  // namespace xan
