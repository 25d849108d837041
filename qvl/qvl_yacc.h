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
#include <vector>

#include "core/new_list.h"
#include "qvl/ss_yacc.h"

namespace xan {

class TMemQVL_Start;
class TQVLYaccStackElement;
class TQVLGroupeSemantiqueNode;
class TQVLSignOptNode;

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

  // Its elements take the lexer's plain tokens (it keeps SSYacc's lexeme
  // seams).
  TQVLYaccClass(SSLex* lexer, SSYaccTable* table);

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
  void DestroyContent() override;

  // The semantic-group entries the running (or last) parse created, in order.
  static TNewList& SemanticGroupList();
  // The line up to which parses have progressed (moved in steps of 100).
  static int32_t& ProgressLine();

 private:
  TQVLYaccStackElement* Item(int32_t index) const;
  // The lexeme text of a terminal item.
  std::string Text(int32_t index) const;
  // An object node: its name and the members of item `content_index`.
  template <class TNode>
  TNode* ObjectNode(std::string name, int32_t content_index);
  // A template node: name item 1, parameters item 2, members, defining file.
  template <class TNode>
  TNode* TemplateNode(int32_t content_index, std::string file_name);
  // A failed parse at the lexeme of item `index` (or the lookahead).
  [[noreturn]] void Fail(const std::string& message, int32_t index = -1) const;

  TQVLYaccStackElement* Plain();
  // A new node, owned by the grammar (see nodes_).
  template <class TNode, class... Args>
  TNode* Make(Args&&... args);
  // Frees item `index` now when it is a node that nothing refers to any
  // more (its object lives on in the model) and not `result`.
  void Discard(int32_t index, const TQVLYaccStackElement* result);
  void DiscardNode(TQVLYaccStackElement* node);
  // Fails the parse when a child this deep would nest a model object
  // deeper than kMaxModelDepth.
  void CheckDepth(const TSuperXanObject* child, int32_t index) const;
  TQVLYaccStackElement* Fold(int32_t production);
  TQVLYaccStackElement* Not();
  TQVLYaccStackElement* Date(bool with_time);
  TQVLYaccStackElement* Tuple(int32_t production);
  // Adds item `item_index` to the any-list node `list` (at the front or the
  // end); the result is `list`.
  TQVLYaccStackElement* AddListItem(TQVLYaccStackElement* list, int32_t item_index, bool front);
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
  // A sign stands on the stack only between its production and the
  // number's: one element of each kind serves every number.
  TQVLSignOptNode* Sign(TQVLSignOptNode*& sign, int64_t value);
  TQVLSignOptNode* plus_ = nullptr;
  TQVLSignOptNode* minus_ = nullptr;
  // The nodes this grammar made and has not freed yet, each at its slot.
  std::vector<TQVLYaccStackElement*> nodes_;
  // Frees an owned node, or keeps it, or its memory, for the next node of
  // its class.
  void ReleaseNode(TQVLYaccStackElement* node);
  // The memory of freed nodes by class (reuse_kind), taken by the next node
  // of that class: a parse makes and frees millions of nodes of a few
  // classes. Builds with the address sanitizer free every node instead,
  // so that a stale one is caught.
  struct TSpareNodes {
    std::vector<void*> memory;
    // Freed nodes left whole, for classes with a Reset that gives what
    // their constructor gives (a node's Reset takes its constructor's
    // arguments).
    std::vector<TQVLYaccStackElement*> finished;
    bool resettable = false;
    // Gives a block back to its class's allocator.
    void (*release)(void* memory) = nullptr;
  };
  std::vector<TSpareNodes> spare_nodes_;
  // Elements that only carried a token, free again once their production
  // is reduced (no node keeps a token element); they stay among nodes_,
  // and a shift reuses them.
  std::vector<TQVLYaccStackElement*> spare_tokens_;
};

}  // namespace xan
