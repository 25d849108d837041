// The QVL grammar's reduce actions: production numbers are those of
// qvl/grammar/qvl.grammar; item k is the k-th symbol of the right side.
#include "qvl/qvl_yacc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "archive/data_fat_component.h"
#include "persistence/xanb_values.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_nodes.h"
#include "qvl/ss_exception.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLYaccClass)

namespace {

template <class T>
T* As(TQVLYaccStackElement* element) {
  // Checked downcast: null for a null element or one of another class, so actions can test an
  // item's kind by the result.
  return element != nullptr && element->Is<T>() ? static_cast<T*>(element) : nullptr;
}

// Texts of a string item (a string node) or of a lexeme.
std::string TextOf(TQVLYaccStackElement* element) {
  // Any item that is not a string node gives an empty text, so concatenations with it add nothing.
  if (const auto* string = As<TQVLStringNode>(element)) return string->text;
  return {};
}

// The typed value an item's object holds, or null.
const TXANBBase* TypedValue(const TSuperXanObject* object) {
  return object != nullptr && object->Is<TXANBBase>() ? static_cast<const TXANBBase*>(object) : nullptr;
}

// An object without a typed value reads as 0 here, and as 0.0f in FloatOf below.
int32_t IntegerOf(const TSuperXanObject* object) {
  const TXANBBase* value = TypedValue(object);
  return value != nullptr ? value->AsInteger() : 0;
}

float FloatOf(const TSuperXanObject* object) {
  const TXANBBase* value = TypedValue(object);
  return value != nullptr ? static_cast<float>(value->AsFloat()) : 0.0f;
}

// The readings of a list item: a number node's own (an integer's low 32
// bits, a float truncated toward zero), as the tuple readers take them;
// any other item's object.
int32_t IntegerOf(const TQVLAnyListNode::TItem& item) {
  // The number node is tested first, so its own reading wins over the item's object.
  return item.number != nullptr ? item.number->Int32Value() : IntegerOf(item.object);
}

float FloatOf(const TQVLAnyListNode::TItem& item) {
  return item.number != nullptr ? static_cast<float>(item.number->FloatValue()) : FloatOf(item.object);
}

}  // namespace

TQVLYaccClass::TQVLYaccClass(SSLex* lexer, SSYaccTable* table) : SSYacc(lexer, table) {
  SetPlainTokenGrammarClass(typeid(TQVLYaccClass));
}

// Inline like ElementFromProduction: the actions read every item through it.
[[gnu::always_inline]] inline TQVLYaccStackElement* TQVLYaccClass::Item(int32_t index) const {
  return static_cast<TQVLYaccStackElement*>(ElementFromProduction(index));
}

SSYacc* TQVLYaccClass::Create(SSLex* lexer, SSYaccTable* table) { return new TQVLYaccClass(lexer, table); }

TNewList& TQVLYaccClass::SemanticGroupList() {
  // Lives until the end of the process; it lists, it does not own.
  static TNewList* list = new TNewList;
  return *list;
}

int32_t& TQVLYaccClass::ProgressLine() {
  // One counter for the whole process, shared by every parse. Parse resets it and Reduce moves it
  // forward.
  static int32_t line = 0;
  return line;
}

bool TQVLYaccClass::Parse() {
  // State left by a previous parse is cleared first: the listed group entries, the constant table
  // and the progress line.
  SemanticGroupList().Clear();
  EnsureSingleton<TQVLConstTable>()->Reset();
  ProgressLine() = 0;
  // What the parse makes belongs to a deallocation list; a parse that
  // nobody opened one for keeps it all for the process, its result
  // included.
  std::unique_ptr<TQVLDesallocScope> implicit_list;
  std::unique_ptr<TParserStateScope> parsing;
  // Both scopes exist only when no deallocation list is current. As locals they end when Parse
  // returns, parse state first and then the list, in reverse order of declaration.
  if (TQVLDesallocList_MemQVLObj::Current() == nullptr) {
    implicit_list = std::make_unique<TQVLDesallocScope>(true);
    parsing = std::make_unique<TParserStateScope>(true, TParserState::kQVLParserContext);
  }
  return SSYacc::Parse();
}

SSYaccStackElement* TQVLYaccClass::NewStackElement() { return Make<TQVLYaccStackElement>(); }

SSYaccStackElement* TQVLYaccClass::ShiftElement() {
  // Checked before each shift. Nesting past kMaxStackDepth stops the parse with a semantic error
  // instead of letting the stack grow.
  if (Stack().Count() >= kMaxStackDepth) {
    Fail("Imbrication trop profonde : plus de " + std::to_string(kMaxStackDepth) +
         " \xE9l\xE9ments en cours");
  }
  // Token elements that Reduce recycled are handed out again before any new element is made.
  if (!spare_tokens_.empty()) {
    TQVLYaccStackElement* element = spare_tokens_.back();
    spare_tokens_.pop_back();
    return element;
  }
  return NewStackElement();
}

// The root model object made by production 1, the empty declaration list.
TSuperXanObject* TQVLYaccClass::ParseResult() { return start_; }

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every released node is freed outright, so a use after release shows up
// instead of landing in a reused node.
constexpr bool kReuseNodes = false;
#else
constexpr bool kReuseNodes = true;
#endif

template <class TNode>
void ReleaseNodeMemory(void* memory) {
  // Gives back raw memory that ReleaseNode kept, through the class's own sized operator delete.
  // The destructor has already run, so none runs here.
  TNode::operator delete(memory, sizeof(TNode));
}

}  // namespace

template <class TNode, class... Args>
TNode* TQVLYaccClass::Make(Args&&... args) {
  // spare_nodes_ grows on demand, so each node class's kind indexes its own pools. The release
  // function is recorded for DestroyContent, which frees raw memory without knowing the class.
  const uint16_t kind = NodeKind<TNode>();
  if (kind >= spare_nodes_.size()) spare_nodes_.resize(kind + 1u);
  TSpareNodes& spare = spare_nodes_[kind];
  spare.release = &ReleaseNodeMemory<TNode>;
  TQVLDesallocList_MemQVLObj* list = TQVLDesallocList_MemQVLObj::Current();
  // A class that can be reset to what its constructor gives takes back a
  // node of its own that the grammar has freed, skipping the registration
  // and the destruction that a new node and a freed one cost.
  if constexpr (requires(TNode & node) {
                  requires std::is_same_v<typename TNode::TResetClass, TNode>;
                  node.Reset(std::forward<Args>(args)...);
                }) {
    spare.resettable = true;
    // A finished node is reused only while a deallocation list is current. It is entered in nodes_
    // directly, its slot being its new index there.
    if (!spare.finished.empty() && list != nullptr) {
      auto* node = static_cast<TNode*>(spare.finished.back());
      spare.finished.pop_back();
      node->Reset(std::forward<Args>(args)...);
      node->set_slot(static_cast<uint32_t>(nodes_.size()));
      nodes_.push_back(node);
      return node;
    }
  }
  TNode* node;
  // Otherwise memory kept from a destroyed node of the same class is reused through placement new,
  // and the heap is used only when the pool is empty.
  if (!spare.memory.empty()) {
    void* memory = spare.memory.back();
    spare.memory.pop_back();
    node = ::new (memory) TNode(std::forward<Args>(args)...);
  } else {
    node = new TNode(std::forward<Args>(args)...);
  }
  // Taken from the parse's deallocation list: the grammar frees its nodes
  // itself, most of them as soon as their production is reduced, so that
  // the list holds only what the model keeps.
  if (list != nullptr && list->TakeLast(node)) {
    node->set_slot(static_cast<uint32_t>(nodes_.size()));
    node->set_reuse_kind(kind);
    nodes_.push_back(node);
  }
  return node;
}

void TQVLYaccClass::ReleaseNode(TQVLYaccStackElement* node) {
  const uint16_t kind = node->reuse_kind();
  // Memory from a stack scope goes back at once: the scope may end.
  if (!kReuseNodes || kind == 0 || node->HasFlag(kFlagNamed) || node->HasFlag(kFlagAllocatedOnPile)) {
    node->Free();
    return;
  }
  TSpareNodes& spare = spare_nodes_[kind];
  // A kept node leaves the kept set the way Free takes it out.
  if (spare.resettable && (TFlaggedObjects::Instance().Count() == 0 || !node->IsFlagged())) {
    node->Recycle();
    spare.finished.push_back(node);
    return;
  }
  // What Free does, short of giving the memory back.
  RunDestroyContentOnce(node);
  node->~TQVLYaccStackElement();
  spare.memory.push_back(node);
}

TQVLSignOptNode* TQVLYaccClass::Sign(TQVLSignOptNode*& sign, int64_t value) {
  // Owned like every node, and never reduced away: kept for the parse.
  if (sign == nullptr) sign = Make<TQVLSignOptNode>(value);
  return sign;
}

void TQVLYaccClass::DestroyContent() {
  // Frees every tracked node still alive, then every finished node in the pools, then every raw
  // block through its class's release. The per-kind pools are dropped afterwards.
  for (TQVLYaccStackElement* node : nodes_) node->Free();
  nodes_.clear();
  for (TSpareNodes& spare : spare_nodes_) {
    for (TQVLYaccStackElement* node : spare.finished) node->Free();
    for (void* memory : spare.memory) spare.release(memory);
  }
  spare_nodes_.clear();
  // Nulled so that a later Sign call makes fresh nodes instead of returning freed ones.
  plus_ = minus_ = nullptr;
  SSYacc::DestroyContent();
}

void TQVLYaccClass::DiscardNode(TQVLYaccStackElement* node) {
  // Token elements, untracked nodes and the shared sign nodes are left alone. Reduce recycles
  // token elements itself.
  if (node->Lexeme() != nullptr || node->slot() == TQVLYaccStackElement::kNoSlot || node == plus_ ||
      node == minus_) {
    return;
  }
  // The class itself (it has no subclasses), by the reuse number of an
  // owned node: a walk up the class chain for every node freed would cost
  // more than the freeing.
  if (node->reuse_kind() == NodeKind<TQVLAnyListNode>()) {
    static_cast<TQVLAnyListNode*>(node)->ForEachHeldNode(
        [this](TQVLYaccStackElement* held) { DiscardNode(held); });
  }
  // Read after the held nodes went: freeing them may have moved this node.
  const uint32_t slot = node->slot();
  TQVLYaccStackElement* last = nodes_.back();
  // Swap-remove keeps nodes_ dense: the last tracked node takes this slot and learns its new
  // index. Example: with slots 0 to 4, discarding slot 1 moves node 4 to slot 1 and leaves 4
  // entries. When the node is itself last, it writes onto its own slot and is then popped.
  nodes_[slot] = last;
  last->set_slot(slot);
  nodes_.pop_back();
  ReleaseNode(node);
}

void TQVLYaccClass::Discard(int32_t index, const TQVLYaccStackElement* result) {
  TQVLYaccStackElement* node = Item(index);
  // The result is never discarded, so an action that returns one of its items can also discard the
  // rest.
  if (node != result) DiscardNode(node);
}

// Only for token items: the item at this index must carry a lexeme.
std::string TQVLYaccClass::Text(int32_t index) const { return std::string(Item(index)->Lexeme()->View()); }

template <class TNode>
TNode* TQVLYaccClass::ObjectNode(std::string name, int32_t content_index) {
  auto* node = Make<TNode>();
  node->name = std::move(name);
  // The item at content_index must be an object-content node, and the new node takes the same
  // content pointer.
  node->content = As<TQVLObjectContentNode>(Item(content_index))->content;
  return node;
}

template <class TNode>
TNode* TQVLYaccClass::TemplateNode(int32_t content_index, std::string file_name) {
  // Every template production has its name at item 1 and its parameter list at item 2. Only the
  // body's index and the recorded file name differ.
  TNode* node = ObjectNode<TNode>(Text(1), content_index);
  node->parameters = As<TQVLNameListWithOptValueNode>(Item(2));
  node->file_name = std::move(file_name);
  return node;
}

void TQVLYaccClass::Fail(const std::string& message, int32_t index) const {
  // A non-negative index reports that item's token position. A negative index, or an item without
  // a lexeme, falls back to the lookahead's line and column. The function always throws.
  const SSLexLexeme* lexeme = index >= 0 ? Item(index)->Lexeme() : nullptr;
  const int32_t line = lexeme != nullptr ? lexeme->Line() : LookaheadLine();
  const int32_t column = lexeme != nullptr ? lexeme->Column() : LookaheadColumn();
  throw SSException(kSemanticError, message, line, column);
}

TQVLYaccStackElement* TQVLYaccClass::Plain() { return Make<TQVLYaccStackElement>(); }

void TQVLYaccClass::CheckDepth(const TSuperXanObject* child, int32_t index) const {
  // The child's depth plus the new level must stay below kMaxModelDepth. So a child already at
  // depth kMaxModelDepth - 1 fails.
  if (TMemQVLBase::DepthOf(child) + 1 >= kMaxModelDepth) {
    Fail("Imbrication trop profonde : plus de " + std::to_string(kMaxModelDepth) + " niveaux", index);
  }
}

void TQVLYaccClass::ShowParseMessage(const std::string& text) const {
  // The dialog's answer is not read, and the parse goes on after the message.
  host::ShowMessage(text, {}, host::MessageIcon::kError, host::MessageButtons::kAbortIgnore);
}

bool TQVLYaccClass::Error(int32_t state, SSLexLexeme* lookahead) {
  // The position is taken from the lookahead when there is one, before the expected-symbol text is
  // built.
  if (lookahead != nullptr) SetErrorPosition(lookahead->Line(), lookahead->Column());
  std::string text = "Symbols attendus : ";
  const SSYaccTable::Row& row = Table().RowOf(state);
  // Lists each terminal the state accepts, each in angle brackets and joined by " ou ". An unknown
  // symbol shows as Token Not Found. Example: two terminals A and B give "<A> ou <B>".
  for (size_t i = 0; i < row.terminals.size(); ++i) {
    if (i != 0) text += " ou ";
    const char* name = QVLTokenDisplayName(row.terminals[i].symbol);
    text += "<" + std::string(name != nullptr ? name : "Token Not Found") + ">";
  }
  SetErrorText(std::move(text));
  SyncError();
  return true;
}

// ---- The actions -------------------------------------------------------------------

SSYaccStackElement* TQVLYaccClass::Reduce(int32_t production, int32_t /*length*/) {
  TQVLYaccStackElement* result = nullptr;
  // Each case builds the left side's node from the right side's items, which are read by position
  // through Item.
  switch (production) {
    case 1: {  // declarations: (empty)
      // The empty declaration list creates the root model object. Declaration adds each later
      // top-level declaration to it.
      start_ = new TMemQVL_Start;
      result = Make<TQVLStartNode>(start_);
      break;
    }
    case 2: result = Declaration(); break;
    case 3: result = Plain(); break;
    case 4:
    // Productions 4 and 5 both give the shared plus node; production 6 gives the minus node.
    case 5: result = Sign(plus_, 1); break;
    case 6: result = Sign(minus_, -1); break;
    case 7: result = Header(); break;
    case 8: {  // header-items header-item
      // Header items are kept by pointer, which is why Reduce does not discard production 8's
      // items.
      if (auto* items = As<TQVLHeaderContentNode>(Item(0))) items->items.push_back(Item(1));
      result = Item(0);
      break;
    }
    case 9: result = Make<TQVLHeaderContentNode>(); break;
    case 10: {
      const auto* date = As<TQVLDateNode>(Item(0));
      // A date item that is not a date node gives 0.
      result = Make<TQVLHeaderDateNode>(date != nullptr ? date->value : 0);
      break;
    }
    case 11: result = Make<TQVLHeaderVersionNode>(Item(0)->FloatValue()); break;
    case 12: result = Make<TQVLHeaderCommentaireNode>(TextOf(Item(0))); break;
    case 13: {
      auto* authors = Make<TQVLHeaderAuteursNode>();
      if (const auto* list = As<TQVLStringListNode>(Item(0)); list != nullptr && list->list != nullptr) {
        for (const TStringListEntry& entry : list->list->StringList())
          authors->authors.push_back(entry.string);
      }
      result = authors;
      break;
    }
    case 14: {  // integer: IntegerDec
      const std::string_view text = Item(0)->Lexeme()->View();
      int64_t value = 0;
      for (const char digit : text) {
        // Checked before each step, so value * 10 + digit never exceeds the int64 maximum.
        // Example: at 922337203685477580 a next digit 7 gives exactly the maximum, while 8 fails
        // because (max - 8) / 10 is 922337203685477579.
        if (value > (std::numeric_limits<int64_t>::max() - (digit - '0')) / 10) {
          Fail("Nombre entier trop grand : " + std::string(text), 0);
        }
        value = value * 10 + (digit - '0');
      }
      result = Make<TQVLIntegerDecNode>(value);
      break;
    }
    case 15: {  // integer: IntegerHexa, 32 bits sign-extended
      // The lexeme's first character is not a digit and is dropped. The full text is kept for the
      // message.
      std::string_view digits = Item(0)->Lexeme()->View().substr(1);
      const std::string text(Item(0)->Lexeme()->View());
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      if (digits.size() > 8)
        Fail("Nombre hexad\xE9"
             "cimal trop grand : " +
                 text,
             0);
      uint32_t value = 0;
      for (const char digit : digits) {
        // Letter digits of either case are folded to lower case by OR 0x20. Example: FFFFFFFF
        // gives 0xFFFFFFFF, stored as int32 -1; 80000000 gives -2147483648.
        const int nibble = digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
        value = (value << 4) | static_cast<uint32_t>(nibble);
      }
      result = Make<TQVLIntegerDecNode>(static_cast<int32_t>(value));
      break;
    }
    case 16: {  // signed-integer: sign integer
      // The integer's node is its own (made by production 14 or 15): it
      // takes the sign in place.
      const auto* sign = As<TQVLSignOptNode>(Item(0));
      auto* integer = As<TQVLIntegerDecNode>(Item(1));
      // An item that is not an integer node is first converted through its Int64Value. The
      // negation then applies to the node's int64 value.
      if (integer == nullptr) integer = Make<TQVLIntegerDecNode>(Item(1)->Int64Value());
      if (sign != nullptr && sign->sign < 0) integer->value = -integer->value;
      result = integer;
      break;
    }
    case 17: {  // signed-float: sign Float
      const auto* sign = As<TQVLSignOptNode>(Item(0));
      const long double value = Item(1)->FloatValue();
      result = Make<TQVLFloatNode>(sign != nullptr && sign->sign < 0 ? -value : value);
      break;
    }
    case 18: result = Make<TQVLBooleanNode>(true); break;
    case 19: result = Make<TQVLBooleanNode>(false); break;
    // Items 0 and 2 are concatenated. An item that is not a string node contributes empty text.
    case 20: result = Make<TQVLStringNode>(TextOf(Item(0)) + TextOf(Item(2))); break;
    case 21: result = Item(0); break;
    case 22: {  // pair: "(" list-item "," list-item ")"
      CheckDepth(Item(1)->NodeObject(), 1);
      CheckDepth(Item(3)->NodeObject(), 3);
      auto* pair = Make<TQVLDoubletNode>();
      pair->first = Item(1);
      pair->second = Item(3);
      result = pair;
      break;
    }
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    // The binary operators go to Fold and NOT goes to Not. Both may return a literal result rather
    // than an operation node.
    case 30: result = Fold(production); break;
    case 28: result = Not(); break;
    case 31: result = Item(1); break;
    case 32:
    case 33:
    case 34:
    case 35: result = Item(0); break;
    case 36: result = Make<TQVLNameNode>(Text(0)); break;
    case 37: result = Make<TQVLNilNode>(); break;
    case 38: result = Item(1); break;
    case 39: {  // string-body STRINGPART
      // String parts are appended, in order, to the node that production 42 started.
      if (auto* string = As<TQVLStringNode>(Item(0))) string->text.append(Item(1)->Lexeme()->View());
      result = Item(0);
      break;
    }
    case 40:
    case 41: {  // string-body APOS / Hyphen
      // Production 40 appends a single quote and production 41 a double quote.
      if (auto* string = As<TQVLStringNode>(Item(0))) string->text += production == 40 ? '\'' : '"';
      result = Item(0);
      break;
    }
    case 42: result = Make<TQVLStringNode>(); break;
    case 43: result = Item(2); break;
    case 44: result = Date(true); break;
    case 45: result = Date(false); break;
    case 46: result = Make<TQVLFloatNode>(Item(2)->FloatValue()); break;
    case 47: result = Make<TQVLStringNode>(TextOf(Item(2))); break;
    case 48: result = Item(2); break;
    case 49: result = Item(0); break;
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56: result = Tuple(production); break;
    case 57: {  // NAMESPACE visibility Name
      auto* node = Make<TQVLNamespaceNode>();
      // The node holds a new namespace model object. A missing visibility item gives public.
      node->name_space = new TMemQVLNamespace;
      const auto* kind = As<TQVLNamespaceKindNode>(Item(1));
      node->name_space->kind = kind != nullptr ? kind->kind : TMemQVLNamespace::kPublic;
      node->name_space->name = Text(2);
      result = node;
      break;
    }
    case 58: result = Make<TQVLNamespaceKindNode>(TMemQVLNamespace::kPublic); break;
    case 59: result = Make<TQVLNamespaceKindNode>(TMemQVLNamespace::kPrivate); break;
    case 60: result = Item(0); break;
    case 61: {  // OBJECT object-name ":" Name object-body END
      // Item 1 is the name node, item 3 the class name and item 4 the body.
      auto* node = ObjectNode<TQVLObjectNode>(As<TQVLNameNode>(Item(1))->name, 4);
      node->class_name = Text(3);
      result = node;
      break;
    }
    case 62: {  // OBJECT object-name ":" PROTOTYPE "(" Name ")" object-body END
      auto* node = ObjectNode<TQVLPrototypeObjectNode>(As<TQVLNameNode>(Item(1))->name, 7);
      node->class_name = "Bidon_Prototype";
      node->prototype_name = Text(5);
      result = node;
      break;
    }
    case 63: {  // OBJECT object-name ":" TEMPLATE "(" Name ")" object-body END
      auto* node = ObjectNode<TQVLObjectWithTemplateNode>(As<TQVLNameNode>(Item(1))->name, 7);
      node->template_name = Text(5);
      result = node;
      break;
    }
    case 64: {  // TEMPLATE Name params ":" Name object-body END
      // A plain template records the source's archive path. The two derived forms below record the
      // path under the data root.
      auto* node = TemplateNode<TQVLTemplateNode>(5, ArchiveFileName());
      node->class_name = Text(4);
      result = node;
      break;
    }
    case 65: {  // TEMPLATE Name params ":" PROTOTYPE "(" Name ")" object-body END
      auto* node = TemplateNode<TQVLTemplateWithPrototypeNode>(8, RootFileName());
      node->prototype_name = Text(6);
      result = node;
      break;
    }
    case 66: {  // TEMPLATE Name params ":" TEMPLATE "(" Name ")" object-body END
      auto* node = TemplateNode<TQVLTemplateWithTemplateNode>(8, RootFileName());
      node->template_name = Text(6);
      result = node;
      break;
    }
    // An inherited object has no name, and its body sits at item 1.
    case 67: result = ObjectNode<TQVLInheritedObjectNode>({}, 1); break;  // INHERITED object-body END
    case 68: result = Make<TQVLNameNode>(); break;
    case 69: result = Make<TQVLNameNode>(Text(0)); break;
    case 70: {  // object-body member
      // A member without an object is skipped. Any other member joins the body's content after the
      // depth check.
      if (TSuperXanObject* member = Item(1)->NodeObject()) {
        CheckDepth(member, 1);
        As<TQVLObjectContentNode>(Item(0))->content->Add(member);
      }
      result = Item(0);
      break;
    }
    case 71: {  // empty object body
      // The node before its content: made last, it is the grammar's own,
      // freed once the declaration is reduced rather than with the list.
      auto* body = Make<TQVLObjectContentNode>(nullptr);
      body->content = new TMemQVLObjectContent;
      result = body;
      break;
    }
    case 72:
      CheckDepth(Item(2)->NodeObject(), 1);
      // Item 0 gives the member's name and item 2 the value's object.
      result = Make<TQVLElementDeclNode>(Item(0)->Lexeme()->View(), Item(2)->NodeObject());
      break;
    case 73: result = Make<TQVLElementDeclFatherLinkNode>(Item(0)->Lexeme()->View(), nullptr); break;
    case 74: result = Item(0); break;
    case 87: result = Plain(); break;
    case 88: result = Matrix4x4(); break;
    case 93: result = Item(1); break;
    case 94: result = Make<TQVLAnyListNode>(); break;
    case 95:  // list-items-opt: list-item list-tail
      // The head item is inserted at the front, because the tail, reduced before it, already holds
      // the later items.
      result = AddListItem(Item(1), 0, true);
      break;
    case 96:  // list-tail "," list-item
      result = AddListItem(Item(0), 2, false);
      break;
    case 97: result = Make<TQVLAnyListNode>(); break;
    case 98: result = Item(0); break;
    case 99: result = Item(1); break;
    case 100: result = Make<TQVLDoubletListNode>(); break;
    case 101: {  // pairs-opt: pair pair-tail
      CheckDepth(Item(0)->NodeObject(), 0);
      // The same ordering as lists: the first pair goes in front of the pairs the tail collected.
      As<TQVLDoubletListNode>(Item(1))->list->InsertFront(Item(0)->NodeObject());
      result = Item(1);
      break;
    }
    case 102: {  // pair-tail "," pair
      CheckDepth(Item(2)->NodeObject(), 1);
      As<TQVLDoubletListNode>(Item(0))->list->Add(Item(2)->NodeObject());
      result = Item(0);
      break;
    }
    case 103: result = Make<TQVLDoubletListNode>(); break;
    case 104:
    case 105:
    case 109:
    case 110: result = ListNode(production); break;
    case 106:
    case 107:
    case 108: result = Item(1); break;
    case 111: result = Make<TQVLConstNode>(); break;
    case 112: result = Plain(); break;
    case 113:
      // Constants go to the constant table rather than into the model, so the production's own
      // node is plain.
      RegisterConstant();
      result = Plain();
      break;
    case 114:
    case 117:
    case 121: result = Make<TQVLNameListWithOptValueNode>(); break;
    case 115: {  // named-values-opt: Name default-opt named-values-tail
      // The first name is inserted at index 0 because the tail holds the later names. Each name
      // carries its default's object.
      As<TQVLNameListWithOptValueNode>(Item(2))->names->InsertObject(0, Item(0)->Lexeme()->View(),
                                                                     Item(1)->NodeObject());
      result = Item(2);
      break;
    }
    case 116: {  // named-values-tail "," Name default-opt
      As<TQVLNameListWithOptValueNode>(Item(0))->names->AddObject(Item(2)->Lexeme()->View(),
                                                                  Item(3)->NodeObject());
      result = Item(0);
      break;
    }
    case 118: result = Plain(); break;
    case 119: result = Item(1); break;
    case 120: result = Item(1); break;
    case 122: result = Item(0); break;
    case 123: {  // GROUPPROTOTYPE "=" param-list prototype-objects END
      auto* node = Make<TQVLGroupPrototypeNode>();
      // The parameter names are copied. The prototype then takes the content of item 3.
      if (const auto* names = As<TQVLNameListWithOptValueNode>(Item(2))) {
        for (const TStringListEntry& entry : *names->names)
          node->prototype->ParameterNames().Add(entry.string);
      }
      node->prototype->SetContent(As<TQVLGroupPrototypeContentNode>(Item(3))->content);
      result = node;
      break;
    }
    case 124: {  // prototype-objects object
      if (TSuperXanObject* object = Item(1)->NodeObject()) {
        CheckDepth(object, 1);
        As<TQVLGroupPrototypeContentNode>(Item(0))->content->Add(object);
      }
      result = Item(0);
      break;
    }
    case 125: result = Make<TQVLGroupPrototypeContentNode>(); break;
    case 126: result = Item(0); break;
    case 127: {  // GROUPE_SEMANTIQUE Name group-members END
      auto* node = Make<TQVLGroupeSemantiqueNode>();
      node->name = Text(1);
      // The members vector is copied from the content node. The member nodes themselves survive
      // because production 128 is kept out of the discards.
      node->members = As<TQVLGroupeSemantiqueContentNode>(Item(2))->members;
      result = node;
      break;
    }
    case 128: {  // group-members group-member: the node itself
      As<TQVLGroupeSemantiqueContentNode>(Item(0))->members.push_back(Item(1));
      result = Item(0);
      break;
    }
    case 129: result = Make<TQVLGroupeSemantiqueContentNode>(); break;
    case 130:
    case 131: result = Item(0); break;
    default:
      // Productions 75 to 92 without a case of their own pass their single item up.
      if (production >= 75 && production <= 92) {
        // value: one of its forms; the form's node holds the value's object.
        result = Item(0);
      } else {
        // Any other number means the tables and these actions disagree.
        throw SSException(SSException::kInvalidTable);
      }
      break;
  }
  if (const int32_t line = LookaheadLine(); line > ProgressLine() + 100) ProgressLine() = line;
  // The engine checked that the stack holds the right side.
  const SSStack<SSYaccStackElement>& stack = Stack();
  // A single symbol passed up (most reductions): nothing is left over.
  if (ProductionLength() == 1 && stack.Top() == result) return result;
  // The right side's items are done with: token elements are ready for
  // the next shifts, and nodes, which have given what they stood for to
  // the result, go now rather than with the whole list (except where the
  // result refers to them: header items, pairs, template parameters, group
  // members).
  const bool discard_nodes =
      production != 8 && production != 22 && (production < 64 || production > 66) && production != 128;
  // A list holds its number items (productions 95 and 96).
  const bool list_item = production == 95 || production == 96;
  // Walks the ProductionLength elements at the top of the stack, which form the right side.
  for (size_t i = stack.Count() - static_cast<size_t>(ProductionLength()); i < stack.Count(); ++i) {
    auto* element = static_cast<TQVLYaccStackElement*>(stack.At(i));
    if (element == result) continue;
    if (element->Lexeme() != nullptr) {
      // A plain element of this grammar's own (its reuse number says its
      // class without a call).
      if (element->reuse_kind() == NodeKind<TQVLYaccStackElement>()) {
        element->Recycle();
        spare_tokens_.push_back(element);
      }
    } else if (discard_nodes && !(list_item && TQVLAnyListNode::IsNumberNode(element))) {
      DiscardNode(element);
    }
  }
  return result;
}

// ---- Folding -----------------------------------------------------------------------

TQVLYaccStackElement* TQVLYaccClass::Fold(int32_t production) {
  // The operands are resolved first, so an operand may be a constant's cached node. That is also
  // why constants fold like literals.
  TQVLYaccStackElement* left = Item(0)->ResolvedNode();
  TQVLYaccStackElement* right = Item(2)->ResolvedNode();
  const bool left_integer = left->Is<TQVLIntegerDecNode>();
  const bool right_integer = right->Is<TQVLIntegerDecNode>();
  const bool numbers =
      (left_integer || left->Is<TQVLFloatNode>()) && (right_integer || right->Is<TQVLFloatNode>());
  // Both operands are read as 32-bit values widened to int64, so +, - and * cannot overflow before
  // integer() keeps the low 32 bits. Example: 2147483647 + 1 gives -2147483648.
  const int64_t a = left->Int32Value();
  const int64_t b = right->Int32Value();
  // 32-bit two's-complement results.
  auto integer = [this](int64_t value) {
    return Make<TQVLIntegerDecNode>(static_cast<int32_t>(static_cast<uint32_t>(value)));
  };
  // Used when the operands are not both foldable: an operation node over the two items' objects,
  // after a depth check on each.
  auto binary = [&](uint8_t kind) {
    CheckDepth(Item(0)->NodeObject(), 1);
    CheckDepth(Item(2)->NodeObject(), 1);
    return Make<TQVLBinaryOperationNode>(kind, Item(0)->NodeObject(), Item(2)->NodeObject());
  };
  switch (production) {
    case 23:  // "+"
      if (left_integer && right_integer) return integer(a + b);
      if (numbers) return Make<TQVLFloatNode>(left->FloatValue() + right->FloatValue());
      if (left->Is<TQVLStringNode>() && right->Is<TQVLStringNode>()) {
        return Make<TQVLStringNode>(static_cast<TQVLStringNode*>(left)->text +
                                    static_cast<TQVLStringNode*>(right)->text);
      }
      // Two lists join into a new list, with the left list's items first and the right list's
      // after them.
      if (left->Is<TQVLAnyListNode>() && right->Is<TQVLAnyListNode>()) {
        auto* joined = Make<TQVLAnyListNode>();
        joined->List().AddAll(static_cast<TQVLAnyListNode*>(left)->List().Items());
        joined->List().AddAll(static_cast<TQVLAnyListNode*>(right)->List().Items());
        return joined;
      }
      return binary(OP_PLUS);
    case 24:  // "-"
      if (left_integer && right_integer) return integer(a - b);
      if (numbers) return Make<TQVLFloatNode>(left->FloatValue() - right->FloatValue());
      return binary(OP_MINUS);
    case 25:  // "*"
      if (left_integer && right_integer) return integer(a * b);
      if (numbers) return Make<TQVLFloatNode>(left->FloatValue() * right->FloatValue());
      return binary(OP_MULT);
    case 26:  // DIV
      if (left_integer && right_integer) {
        // Division truncates toward zero, so -7 DIV 2 is -3. Example: -2147483648 DIV -1 is
        // 2147483648 in int64, which wraps back to -2147483648.
        if (b == 0) Fail("Division enti\xE8re par z\xE9ro", 1);
        return integer(a / b);
      }
      if (numbers) return Make<TQVLFloatNode>(left->FloatValue() / right->FloatValue());
      return binary(OP_DIV);
    case 27:  // "%"
      if (left_integer && right_integer) {
        if (b == 0) Fail("Modulo par z\xE9ro", 1);
        // The remainder takes the sign of the dividend: -7 % 2 is -1.
        return integer(a % b);
      }
      // Incompatible operands only show a message. The result is a plain node and the parse goes
      // on.
      ShowParseMessage("Modulo de deux types non compatibles !");
      return Plain();
    case 29:  // AND
    case 30:  // OR
      if (left->Is<TQVLBooleanNode>() && right->Is<TQVLBooleanNode>()) {
        const bool l = left->BooleanValue();
        const bool r = right->BooleanValue();
        return Make<TQVLBooleanNode>(production == 29 ? (l && r) : (l || r));
      }
      ShowParseMessage(production == 29 ? "AND entre deux types non compatibles !"
                                        : "OR entre deux types non compatibles !");
      return Plain();
  }
  // Reached only for a production that Fold has no case for.
  return Plain();
}

TQVLYaccStackElement* TQVLYaccClass::Not() {
  TQVLYaccStackElement* operand = Item(1)->ResolvedNode();
  if (!operand->Is<TQVLBooleanNode>()) {
    ShowParseMessage("NOT sur un type non compatible !");
    return Plain();
  }
  // A copy: the operand may be a constant's cached node.
  return Make<TQVLBooleanNode>(!operand->BooleanValue());
}

// ---- Dates, tuples, lists ------------------------------------------------------------

TQVLYaccStackElement* TQVLYaccClass::Date(bool with_time) {
  TXANBDate::TParts parts;
  // Day, month and year sit at items 2, 4 and 6, and the time parts at items 8, 10 and 12, with
  // other items between them.
  parts.day = Item(2)->Int32Value();
  parts.month = Item(4)->Int32Value();
  parts.year = Item(6)->Int32Value();
  if (with_time) {
    parts.hour = Item(8)->Int32Value();
    parts.minute = Item(10)->Int32Value();
    parts.second = Item(12)->Int32Value();
  } else {
    parts.hour = parts.minute = parts.second = 0;
  }
  // Encode yields no value for an invalid combination. That stops the parse, and the message
  // repeats the parts.
  const std::optional<double> value = TXANBDate::Encode(parts);
  if (!value.has_value()) {
    Fail("Date invalide : DATE[" + std::to_string(parts.day) + ", " + std::to_string(parts.month) + ", " +
             std::to_string(parts.year) +
             (with_time ? ", " + std::to_string(parts.hour) + ", " + std::to_string(parts.minute) + ", " +
                              std::to_string(parts.second)
                        : std::string()) +
             "]",
         0);
  }
  return Make<TQVLDateNode>(*value);
}

TQVLYaccStackElement* TQVLYaccClass::Tuple(int32_t production) {
  // The values of items 2, 4, 6...: each item's node after resolution.
  auto number = [this](int index) { return Item(index)->ResolvedNode()->FloatValue(); };
  auto integer = [this](int index) { return Item(index)->ResolvedNode()->Int32Value(); };
  // Only the low 8 bits of each integer are kept, so 256 reads as 0 and -1 as 255.
  auto byte = [&](int index) { return static_cast<uint32_t>(integer(index)) & 0xFFu; };
  switch (production) {
    case 50: {
      auto* node = Make<TQVLVectorNode>();
      for (int i = 0; i < 3; ++i) node->values[i] = static_cast<float>(number(2 + 2 * i));
      return node;
    }
    case 51: {
      auto* node = Make<TQVLVertexNode>();
      for (int i = 0; i < 8; ++i) node->values[i] = static_cast<float>(number(2 + 2 * i));
      return node;
    }
    case 52:
    case 54: {
      auto* node = production == 52 ? Make<TQVLRGBNode>() : Make<TQVLRGBANode>();
      const int count = production == 52 ? 3 : 4;
      for (int i = 0; i < count; ++i) node->values[i] = static_cast<float>(number(2 + 2 * i));
      return node;
    }
    // Item 2 goes to the high byte. Example: items 255, 128 and 0 give 0xFF8000.
    case 53: return Make<TQVLD3DRGBNode>((byte(2) << 16) | (byte(4) << 8) | byte(6));
    // Alpha comes from item 8 into the top byte. Example: 255, 0, 0 with alpha 128 give
    // 0x80FF0000.
    case 55: return Make<TQVLD3DRGBANode>((byte(8) << 24) | (byte(2) << 16) | (byte(4) << 8) | byte(6));
    case 56: {
      auto* node = Make<TQVLTripleIntegerNode>();
      for (int i = 0; i < 3; ++i) node->values[i] = integer(2 + 2 * i);
      return node;
    }
  }
  return Plain();
}

TQVLYaccStackElement* TQVLYaccClass::AddListItem(TQVLYaccStackElement* list, int32_t item_index, bool front) {
  TQVLYaccStackElement* item = Item(item_index);
  auto* any_list = As<TQVLAnyListNode>(list);
  // Number nodes skip the depth check. Other items are checked at position 0 for the head and
  // position 1 for tail items.
  if (!TQVLAnyListNode::IsNumberNode(item)) CheckDepth(item->NodeObject(), item_index == 0 ? 0 : 1);
  // A number node the list holds goes with the list node (Reduce leaves
  // it); any other item has given its object.
  any_list->AddItem(item, front);
  return list;
}

TQVLYaccStackElement* TQVLYaccClass::ListNode(int32_t production) {
  // Item 1 must be a generic list node. Each case converts its items into a typed list.
  auto* source = As<TQVLAnyListNode>(Item(1));
  switch (production) {
    case 104: {
      auto* node = Make<TQVLIntegerListNode>();
      node->list = new TMemIntegerList;
      source->ForEachItem([&](const TQVLAnyListNode::TItem& item) { node->list->Add(IntegerOf(item)); });
      return node;
    }
    case 105: {
      auto* node = Make<TQVLSingleListNode>();
      node->list = new TMemSingleList;
      source->ForEachItem([&](const TQVLAnyListNode::TItem& item) { node->list->Add(FloatOf(item)); });
      return node;
    }
    case 109: {
      auto* node = Make<TQVLBytePacketNode>();
      node->packet = new TMemBytePacket;
      std::vector<uint8_t> bytes;
      source->ForEachItem([&](const TQVLAnyListNode::TItem& item) {
        // Each byte is the low 8 bits of the item's integer, so 300 gives 44 and -1 gives 255.
        bytes.push_back(static_cast<uint8_t>(IntegerOf(item)));
      });
      node->packet->SetSize(bytes.size());
      std::copy(bytes.begin(), bytes.end(), node->packet->MutablePayload().bytes.begin());
      return node;
    }
    case 110: {
      auto* node = Make<TQVLStringListNode>();
      node->list = new TMemStringList;
      const TNewList& items = source->List().Items();
      for (TSuperXanObject* item : items) {
        // A binary operation is evaluated now, with no context. Items that end up neither strings
        // nor names, or null, are skipped.
        if (item != nullptr && item->Is<TMemQVLBinaryOperation>()) {
          item = static_cast<TMemQVLBinaryOperation*>(item)->Evaluate(nullptr);
        }
        if (item == nullptr) continue;
        if (item->Is<TXANBString>()) {
          node->list->StringList().Add(static_cast<TXANBString*>(item)->Value());
        } else if (item->Is<TMemQVLName>()) {
          node->list->StringList().Add(static_cast<TMemQVLName*>(item)->Name());
        }
      }
      return node;
    }
  }
  return Plain();
}

TQVLYaccStackElement* TQVLYaccClass::Matrix4x4() {
  auto* matrix = new TMemXANBMatrix4x4;
  if (auto* rows = As<TQVLAnyListNode>(Item(0))) {
    const TNewList& row_items = rows->List().Items();
    // Rows after the fourth and cells after the fourth in a row are ignored. A row that is not a
    // list is skipped.
    for (int row = 0; row < 4 && row < row_items.Count(); ++row) {
      const TSuperXanObject* cells = row_items.Object(row);
      if (cells == nullptr || !cells->Is<TMemAnyList>()) continue;
      const TNewList& cell_items = static_cast<const TMemAnyList*>(cells)->Items();
      for (int column = 0; column < 4 && column < cell_items.Count(); ++column) {
        // Cells are stored row-major, so row 1, column 2 lands at index 6.
        matrix->MutablePayload().cells[static_cast<size_t>(row * 4 + column)] =
            FloatOf(cell_items.Object(column));
      }
    }
  }
  return Make<TQVLElementValueNode>(matrix);
}

// ---- Declarations ------------------------------------------------------------------

TQVLYaccStackElement* TQVLYaccClass::Header() {
  auto* node = Make<TQVLHeaderNode>();
  node->content = new TMemQVLHeaderContent;
  // Items apply in order, so a later item of the same kind replaces an earlier one. The authors
  // are cleared, then refilled from each authors item in turn.
  if (const auto* items = As<TQVLHeaderContentNode>(Item(1))) {
    for (TQVLYaccStackElement* item : items->items) {
      if (const auto* date = As<TQVLHeaderDateNode>(item)) {
        node->content->date = date->date;
      } else if (const auto* version = As<TQVLHeaderVersionNode>(item)) {
        node->content->version = version->version;
      } else if (const auto* comment = As<TQVLHeaderCommentaireNode>(item)) {
        node->content->comment = comment->text;
      } else if (const auto* authors = As<TQVLHeaderAuteursNode>(item)) {
        node->content->Authors().Clear();
        for (const std::string& author : authors->authors) node->content->Authors().Add(author);
      }
    }
  }
  return node;
}

TQVLYaccStackElement* TQVLYaccClass::Declaration() {
  // Item 1 is the new declaration and item 0 the list so far, which is passed up. Groups are
  // registered, constants are left out, and anything else adds its object to the root.
  TQVLYaccStackElement* declaration = Item(1);
  if (const auto* group = As<TQVLGroupeSemantiqueNode>(declaration)) {
    RegisterGroup(*group, nullptr);
  } else if (!declaration->Is<TQVLConstNode>() && start_ != nullptr) {
    if (TSuperXanObject* object = declaration->NodeObject()) start_->Add(object);
  }
  return Item(0);
}

void TQVLYaccClass::RegisterConstant() {
  const auto* member = As<TQVLElementDeclNode>(Item(1));
  // Father links carry no value and are never entered as constants.
  if (member == nullptr || member->Is<TQVLElementDeclFatherLinkNode>()) return;
  TQVLConstTable* table = EnsureSingleton<TQVLConstTable>();
  // A duplicate name shows a message and keeps the first value. A member without a value is not
  // entered.
  if (table->Find(member->Name()) != nullptr) {
    // La constante : "x" est initialisée plusieurs fois"
    ShowParseMessage("[Phase de parse du fichier : " + SourceName() + "]\rLa constante : \"" +
                     member->Name() +
                     "\" est initialis\xE9"
                     "e plusieurs fois.\"");
    return;
  }
  if (member->value != nullptr) table->Add(member->Name(), member->value);
}

void TQVLYaccClass::RegisterGroup(const TQVLGroupeSemantiqueNode& group, const std::string* prefix) {
  // Entries are named by the dotted path of their groups. Example: element x in group B, nested in
  // group A, becomes A.B.X after UpperAscii.
  const std::string base = (prefix != nullptr ? *prefix : group.name) + ".";
  TNewStringList seen;
  for (TQVLYaccStackElement* member : group.members) {
    std::string key;
    std::string member_name;
    if (const auto* nested = As<TQVLGroupeSemantiqueNode>(member)) {
      member_name = nested->name;
      // Keys are tagged by kind, so a nested group and an element with the same name are not
      // counted as duplicates.
      key = "_GROUPE_SEMANTIQUE_" + nested->name;
      if (seen.IndexOfAscii(key) == -1) {
        const std::string nested_prefix = base + nested->name;
        RegisterGroup(*nested, &nested_prefix);
      }
    } else if (const auto* element = As<TQVLElementDeclNode>(member);
               element != nullptr && !element->Is<TQVLElementDeclFatherLinkNode>()) {
      member_name = element->Name();
      key = "_ELEMENT_" + element->Name();
      // Called for every element before the duplicate check, duplicates included.
      KeepModelValue(element->value);
      if (seen.IndexOfAscii(key) == -1) {
        auto* entry =
            new TGroupeSemantique(element->value, ArchiveFileName(), UpperAscii(base + element->Name()));
        SemanticGroupList().Add(entry);
        RecordDependency(nullptr, entry);
      }
    } else {
      continue;
    }
    // The key is recorded only after the member is handled. So a second member with the same key
    // skips registration above and reaches the message here.
    if (seen.IndexOfAscii(key) == -1) {
      seen.Add(key);
    } else {
      // Le symbol : "x" est initialisé plusieurs fois"
      ShowParseMessage("[Phase de parse du fichier : " + SourceName() +
                       "]\rDans le corps du groupe semantique : " + group.name + "\rLe symbol : \"" +
                       member_name + "\" est initialis\xE9 plusieurs fois.\"");
    }
  }
}

std::string TQVLYaccClass::ArchiveFileName() const {
  TSuperDataFatComponent* table = nullptr;
  TSuperFileInfo* entry = nullptr;
  // For a source that the newest archive holding it knows, the path is that archive's root path
  // followed by the source name. Without a match, it is the bare source name.
  if (TNewMultiDat* sources = TNewMultiDat::Instance(); sources != nullptr && !SourceName().empty() &&
                                                        sources->FindNewest(SourceName(), table, entry) &&
                                                        table != nullptr) {
    return table->GetRootPath() + SourceName();
  }
  return SourceName();
}

std::string TQVLYaccClass::RootFileName() const {
  const TDirectoryManager* manager = TDirectoryManager::Instance();
  // Without a directory manager, the bare source name is returned.
  return (manager != nullptr ? manager->DataRoot() : std::string()) + SourceName();
}

}  // namespace xan
