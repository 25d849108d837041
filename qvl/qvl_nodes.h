// The syntax nodes of the QVL grammar: the stack elements that the reduce
// actions build. A node holds what its production read (a number, a text,
// a list of members...) and gives, on request and once, the model object
// or typed value it stands for (its object). Value nodes also answer the
// integer, float and boolean readings that tuples and folding use.
//
// Nodes belong to the deallocation list of the parse that made them, like
// the model objects; one made outside a parse belongs to the current list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/new_string_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/ss_yacc.h"

namespace xan {

class TMemQVL_Start;
class TMemQVLHeaderContent;
class TMemQVLNamespace;
class TMemQVLObjectContent;
class TMemAnyList;
class TMemStringList;
class TMemIntegerList;
class TMemSingleList;
class TMemBytePacket;
class TMemDoubletList;
class TMemQVLGroupPrototype;
class TMemQVLGroupPrototypeContent;

class TQVLYaccStackElement : public SSYaccStackElement {
  XAN_CLASS(TQVLYaccStackElement, SSYaccStackElement)

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLYaccStackElement, false)

  // The model object or typed value of the node (none here).
  virtual TSuperXanObject* BuildObject() { return nullptr; }
  // The node that stands for this node's value (a constant's value node
  // for a name); the node itself here.
  virtual TQVLYaccStackElement* Resolve() { return this; }
  TQVLYaccStackElement* ResolvedNode() { return Resolve(); }
  // The lexeme text without its first and last character.
  std::string StringValue() const;
  // The lexeme text, or "<inacessible>" without a lexeme.
  std::string NameText() const;
  // Readings of the lexeme text: decimal, or hexadecimal after "$" (0 for
  // anything else); floats with "." as the separator.
  virtual int32_t Int32Value() const;
  virtual int64_t Int64Value() const;
  int32_t ByteValue() const { return Int32Value(); }
  virtual long double LocaleFloatValue() const { return FloatValue(); }
  virtual long double FloatValue() const;
  // True when the upper-cased lexeme text is "TRUE".
  virtual bool BooleanValue() const;

  // BuildObject's answer, made on first request and kept with the node.
  TSuperXanObject* NodeObject();
  // An object marked kept whenever the node is.
  void SetLinkedObject(TSuperXanObject* object) { linked_ = object; }
  void MarkFlagged() override;
  // The node's place among the nodes the grammar owns (it frees them as
  // soon as they are reduced); kNoSlot for a node it does not own.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
  uint32_t slot() const { return slot_; }
  void set_slot(uint32_t slot) { slot_ = slot; }
  // The class's number among those whose freed nodes the grammar reuses;
  // 0 for none.
  uint16_t reuse_kind() const { return reuse_kind_; }
  void set_reuse_kind(uint16_t kind) { reuse_kind_ = kind; }

  // Readies an element for another use: what it carried goes, and it
  // holds what the constructor leaves in this class's fields.
  void Recycle() {
    Clear();
    SetState(0);
    object_cache_ = nullptr;
    object_built_ = false;
    linked_ = nullptr;
  }

 private:
  TSuperXanObject* object_cache_ = nullptr;
  bool object_built_ = false;
  uint16_t reuse_kind_ = 0;
  uint32_t slot_ = kNoSlot;
  TSuperXanObject* linked_ = nullptr;
};

// The reuse number of a node class (the reuse_kind of the nodes of that
// class that the grammar owns), given on first use.
uint16_t NextNodeKind();
template <class TNode>
uint16_t NodeKind() {
  static const uint16_t kind = NextNodeKind();
  return kind;
}

class TQVLNode : public TQVLYaccStackElement {
  XAN_CLASS(TQVLNode, TQVLYaccStackElement)
};

// Creates a node for a value made outside the parse engine: a node that no
// deallocation list or engine took joins the current list.
template <class TNode, class... Args>
TNode* NewOwnedNode(Args&&... args);
void AdoptOutsideParse(TSuperXanObject* node);

// ---- Values ----------------------------------------------------------------------

class TQVLSignOptNode : public TQVLNode {
  XAN_CLASS(TQVLSignOptNode, TQVLNode)
 public:
  explicit TQVLSignOptNode(int64_t sign = 1) : sign(sign) {}
  int64_t sign;
};

class TQVLIntegerDecNode : public TQVLNode {
  XAN_CLASS(TQVLIntegerDecNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLIntegerDecNode, false)
  explicit TQVLIntegerDecNode(int64_t value = 0) : value(value) {}
  using TResetClass = TQVLIntegerDecNode;
  void Reset(int64_t new_value = 0) { value = new_value; }
  // The low 32 bits.
  int32_t Int32Value() const override { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
  int64_t Int64Value() const override { return value; }
  long double FloatValue() const override { return static_cast<long double>(value); }
  // An integer when the value fits in 32 signed bits, else an extended.
  TSuperXanObject* BuildObject() override;
  int64_t value;
};

class TQVLFloatNode : public TQVLNode {
  XAN_CLASS(TQVLFloatNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLFloatNode, false)
  explicit TQVLFloatNode(long double value = 0) : value(value) {}
  using TResetClass = TQVLFloatNode;
  void Reset(long double new_value = 0) { value = new_value; }
  // Truncated toward zero (saturated out of range).
  int32_t Int32Value() const override;
  int64_t Int64Value() const override { return Int32Value(); }
  long double FloatValue() const override { return value; }
  TSuperXanObject* BuildObject() override;
  long double value;
};

class TQVLStringNode : public TQVLNode {
  XAN_CLASS(TQVLStringNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLStringNode, false)
  explicit TQVLStringNode(std::string text = {}) : text(std::move(text)) {}
  using TResetClass = TQVLStringNode;
  void Reset(std::string new_text = {}) { text = std::move(new_text); }
  TSuperXanObject* BuildObject() override;
  std::string text;
};

class TQVLBooleanNode : public TQVLNode {
  XAN_CLASS(TQVLBooleanNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLBooleanNode, false)
  explicit TQVLBooleanNode(bool value = false) : value(value) {}
  using TResetClass = TQVLBooleanNode;
  void Reset(bool new_value = false) { value = new_value; }
  bool BooleanValue() const override { return value; }
  int32_t Int32Value() const override { return value ? 1 : 0; }
  TSuperXanObject* BuildObject() override;
  bool value;
};

class TQVLDateNode : public TQVLNode {
  XAN_CLASS(TQVLDateNode, TQVLNode)
 public:
  explicit TQVLDateNode(double value = 0) : value(value) {}
  TSuperXanObject* BuildObject() override;
  double value;
};

class TQVLVectorNode : public TQVLNode {
  XAN_CLASS(TQVLVectorNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLVectorNode, false)
  using TResetClass = TQVLVectorNode;
  void Reset() { values[0] = values[1] = values[2] = 0; }
  TSuperXanObject* BuildObject() override;
  float values[3] = {};
};

class TQVLRGBNode : public TQVLNode {
  XAN_CLASS(TQVLRGBNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  float values[4] = {};
};

class TQVLRGBANode : public TQVLRGBNode {
  XAN_CLASS(TQVLRGBANode, TQVLRGBNode)
 public:
  TSuperXanObject* BuildObject() override;
};

class TQVLD3DRGBNode : public TQVLNode {
  XAN_CLASS(TQVLD3DRGBNode, TQVLNode)
 public:
  explicit TQVLD3DRGBNode(uint32_t colour = 0) : colour(colour) {}
  TSuperXanObject* BuildObject() override;
  uint32_t colour;
};

class TQVLD3DRGBANode : public TQVLD3DRGBNode {
  XAN_CLASS(TQVLD3DRGBANode, TQVLD3DRGBNode)
 public:
  using TQVLD3DRGBNode::TQVLD3DRGBNode;
  TSuperXanObject* BuildObject() override;
};

class TQVLVertexNode : public TQVLNode {
  XAN_CLASS(TQVLVertexNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  float values[8] = {};
};

class TQVLTripleIntegerNode : public TQVLNode {
  XAN_CLASS(TQVLTripleIntegerNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  int32_t values[3] = {};
};

// A name: a semantic-group entry's value (a copy), else a constant's value,
// else a name to resolve when instantiating.
class TQVLNameNode : public TQVLNode {
  XAN_CLASS(TQVLNameNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLNameNode, false)
  explicit TQVLNameNode(std::string name = {}) : name(std::move(name)) {}
  using TResetClass = TQVLNameNode;
  void Reset(std::string new_name = {}) { name = std::move(new_name); }
  TSuperXanObject* BuildObject() override;
  // A constant's or a semantic-group entry's value node; else itself.
  TQVLYaccStackElement* Resolve() override;
  std::string name;
};

class TQVLNilNode : public TQVLNode {
  XAN_CLASS(TQVLNilNode, TQVLNode)
 public:
  using TResetClass = TQVLNilNode;
  void Reset() {}
  TSuperXanObject* BuildObject() override;
};

// An operation that could not be folded: its operands' objects.
class TQVLBinaryOperationNode : public TQVLNode {
  XAN_CLASS(TQVLBinaryOperationNode, TQVLNode)
 public:
  TQVLBinaryOperationNode() = default;
  TQVLBinaryOperationNode(uint8_t kind, TSuperXanObject* left, TSuperXanObject* right)
      : kind(kind), left(left), right(right) {}
  TSuperXanObject* BuildObject() override;
  uint8_t kind = 0;
  TSuperXanObject* left = nullptr;
  TSuperXanObject* right = nullptr;
};

// ---- Declarations ----------------------------------------------------------------

class TQVLStartNode : public TQVLNode {
  XAN_CLASS(TQVLStartNode, TQVLNode)
 public:
  explicit TQVLStartNode(TMemQVL_Start* start = nullptr) : start(start) {}
  TMemQVL_Start* start;
};

class TQVLHeaderContentNode : public TQVLNode {
  XAN_CLASS(TQVLHeaderContentNode, TQVLNode)
 public:
  std::vector<TQVLYaccStackElement*> items;
};

class TQVLHeaderNode : public TQVLNode {
  XAN_CLASS(TQVLHeaderNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  TMemQVLHeaderContent* content = nullptr;
};

class TQVLHeaderDateNode : public TQVLNode {
  XAN_CLASS(TQVLHeaderDateNode, TQVLNode)
 public:
  explicit TQVLHeaderDateNode(double date = 0) : date(date) {}
  double date;
};

class TQVLHeaderVersionNode : public TQVLNode {
  XAN_CLASS(TQVLHeaderVersionNode, TQVLNode)
 public:
  explicit TQVLHeaderVersionNode(long double version = 0) : version(version) {}
  long double version;
};

class TQVLHeaderCommentaireNode : public TQVLNode {
  XAN_CLASS(TQVLHeaderCommentaireNode, TQVLNode)
 public:
  explicit TQVLHeaderCommentaireNode(std::string text = {}) : text(std::move(text)) {}
  std::string text;
};

class TQVLHeaderAuteursNode : public TQVLNode {
  XAN_CLASS(TQVLHeaderAuteursNode, TQVLNode)
 public:
  std::vector<std::string> authors;
};

class TQVLNamespaceKindNode : public TQVLNode {
  XAN_CLASS(TQVLNamespaceKindNode, TQVLNode)
 public:
  explicit TQVLNamespaceKindNode(uint8_t kind = 0) : kind(kind) {}
  uint8_t kind;
};

class TQVLNamespaceNode : public TQVLNode {
  XAN_CLASS(TQVLNamespaceNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  TMemQVLNamespace* name_space = nullptr;
};

// The members of an object body, in order.
class TQVLObjectContentNode : public TQVLNode {
  XAN_CLASS(TQVLObjectContentNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLObjectContentNode, false)
  TQVLObjectContentNode();
  explicit TQVLObjectContentNode(TMemQVLObjectContent* content) : content(content) {}
  using TResetClass = TQVLObjectContentNode;
  void Reset(TMemQVLObjectContent* new_content) { content = new_content; }
  TSuperXanObject* BuildObject() override;
  TMemQVLObjectContent* content;
};

// "object" and its variants, templates included: name, class name and
// members; the variants add a prototype or template name, templates their
// parameters and defining file.
class TQVLObjectNode : public TQVLNode {
  XAN_CLASS(TQVLObjectNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLObjectNode, false)
  using TResetClass = TQVLObjectNode;
  void Reset() {
    name.clear();
    class_name.clear();
    content = nullptr;
  }
  TSuperXanObject* BuildObject() override;
  std::string name;
  std::string class_name;
  TMemQVLObjectContent* content = nullptr;
};

class TQVLInheritedObjectNode : public TQVLObjectNode {
  XAN_CLASS(TQVLInheritedObjectNode, TQVLObjectNode)
 public:
  TSuperXanObject* BuildObject() override;
};

class TQVLPrototypeObjectNode : public TQVLObjectNode {
  XAN_CLASS(TQVLPrototypeObjectNode, TQVLObjectNode)
 public:
  TSuperXanObject* BuildObject() override;
  std::string prototype_name;
};

class TQVLObjectWithTemplateNode : public TQVLObjectNode {
  XAN_CLASS(TQVLObjectWithTemplateNode, TQVLObjectNode)
 public:
  TSuperXanObject* BuildObject() override;
  std::string template_name;
};

class TQVLNameListWithOptValueNode;

class TQVLTemplateNode : public TQVLObjectNode {
  XAN_CLASS(TQVLTemplateNode, TQVLObjectNode)
 public:
  TSuperXanObject* BuildObject() override;
  TQVLNameListWithOptValueNode* parameters = nullptr;
  std::string file_name;

 protected:
  // Copies the parameters and the file into the template made.
  void FillTemplate(class TMemQVLTemplate& made) const;
};

class TQVLTemplateWithPrototypeNode : public TQVLTemplateNode {
  XAN_CLASS(TQVLTemplateWithPrototypeNode, TQVLTemplateNode)
 public:
  TSuperXanObject* BuildObject() override;
  std::string prototype_name;
};

class TQVLTemplateWithTemplateNode : public TQVLTemplateNode {
  XAN_CLASS(TQVLTemplateWithTemplateNode, TQVLTemplateNode)
 public:
  TSuperXanObject* BuildObject() override;
  std::string template_name;
};

// "name = value"; the value object may be null.
class TQVLElementDeclNode : public TQVLNode {
  XAN_CLASS(TQVLElementDeclNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLElementDeclNode, false)
  TQVLElementDeclNode() = default;
  TQVLElementDeclNode(std::string_view name, TSuperXanObject* value)
      : value(value), name_(&InternedName(name)) {}
  using TResetClass = TQVLElementDeclNode;
  void Reset(std::string_view name, TSuperXanObject* new_value) {
    name_ = &InternedName(name);
    value = new_value;
  }
  TSuperXanObject* BuildObject() override;
  // The member's name, held once for the process (InternedName).
  const std::string& Name() const { return *name_; }
  TSuperXanObject* value = nullptr;

 private:
  const std::string* name_ = &InternedName({});
};

class TQVLElementDeclFatherLinkNode : public TQVLElementDeclNode {
  XAN_CLASS(TQVLElementDeclFatherLinkNode, TQVLElementDeclNode)
 public:
  using TQVLElementDeclNode::TQVLElementDeclNode;
  TSuperXanObject* BuildObject() override;
};

// A value of a member or a list item: the object itself.
class TQVLElementValueNode : public TQVLNode {
  XAN_CLASS(TQVLElementValueNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLElementValueNode, false)
  explicit TQVLElementValueNode(TSuperXanObject* value = nullptr) : value(value) {}
  TSuperXanObject* BuildObject() override { return value; }
  TSuperXanObject* value;
};

// "[" items "]". Number items stay nodes until the model list is needed:
// INTEGERLIST, SINGLELIST and BYTEPACKET read their values from the nodes,
// so that their items never become model objects.
class TQVLAnyListNode : public TQVLNode {
  XAN_CLASS(TQVLAnyListNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLAnyListNode, false)
  TQVLAnyListNode() = default;
  explicit TQVLAnyListNode(TMemAnyList* list) : list_(list) {}
  using TResetClass = TQVLAnyListNode;
  void Reset(TMemAnyList* list = nullptr) {
    list_ = list;
    front_ = TItem{nullptr, nullptr};
    has_front_ = false;
    tail_count_ = 0;
    more_.clear();
  }
  TSuperXanObject* BuildObject() override { return &List(); }

  // An item: a number node (integer or float) or an object (may be null).
  struct TItem {
    TQVLYaccStackElement* number;
    TSuperXanObject* object;
  };
  // Whether the node may stand as an item without its object.
  static bool IsNumberNode(const TQVLYaccStackElement* node);
  // Number nodes are held by the list node until the grammar frees it
  // (ForEachHeldNode) unless the list is made already; other items give
  // their object. The grammar puts one item at the front, after the others.
  void AddItem(TQVLYaccStackElement* node, bool front);
  // The model list, made on first request: number items then become values.
  TMemAnyList& List();
  // Visits the items in order, each a number node or an object, without
  // making the list.
  template <class TVisit>
  void ForEachItem(TVisit&& visit) const {
    if (list_ == nullptr) {
      ForEachStored(visit);
    } else {
      for (TSuperXanObject* object : list_->Items()) visit(TItem{nullptr, object});
    }
  }
  // The number nodes the items were read from; they go with this node.
  template <class TVisit>
  void ForEachHeldNode(TVisit&& visit) const {
    ForEachStored([&](const TItem& item) {
      if (item.number != nullptr) visit(item.number);
    });
  }

 private:
  // Most lists are short: their items need no allocation of their own.
  static constexpr size_t kInlineItems = 4;
  template <class TVisit>
  void ForEachStored(TVisit&& visit) const {
    if (has_front_) visit(front_);
    for (size_t i = 0; i < tail_count_ && i < kInlineItems; ++i) visit(tail_[i]);
    for (const TItem& item : more_) visit(item);
  }

  TMemAnyList* list_ = nullptr;
  // The items the node was given before the list was made, kept after
  // (the held nodes): the front item, then the others in order.
  TItem front_{nullptr, nullptr};
  bool has_front_ = false;
  size_t tail_count_ = 0;
  TItem tail_[kInlineItems];
  std::vector<TItem> more_;
};

class TQVLStringListNode : public TQVLNode {
  XAN_CLASS(TQVLStringListNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  TMemStringList* list = nullptr;
};

class TQVLIntegerListNode : public TQVLNode {
  XAN_CLASS(TQVLIntegerListNode, TQVLNode)
 public:
  XAN_CLASS_BLOCK_ALLOCATION(TQVLIntegerListNode, false)
  using TResetClass = TQVLIntegerListNode;
  void Reset() { list = nullptr; }
  TSuperXanObject* BuildObject() override;
  TMemIntegerList* list = nullptr;
};

class TQVLSingleListNode : public TQVLNode {
  XAN_CLASS(TQVLSingleListNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  TMemSingleList* list = nullptr;
};

class TQVLBytePacketNode : public TQVLNode {
  XAN_CLASS(TQVLBytePacketNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  TMemBytePacket* packet = nullptr;
};

class TQVLDoubletListNode : public TQVLNode {
  XAN_CLASS(TQVLDoubletListNode, TQVLNode)
 public:
  TQVLDoubletListNode();
  TSuperXanObject* BuildObject() override;
  TMemDoubletList* list;
};

class TQVLDoubletNode : public TQVLNode {
  XAN_CLASS(TQVLDoubletNode, TQVLNode)
 public:
  TSuperXanObject* BuildObject() override;
  TQVLYaccStackElement* first = nullptr;
  TQVLYaccStackElement* second = nullptr;
};

// Names with optional values: template parameters, group-prototype names.
class TQVLNameListWithOptValueNode : public TQVLNode {
  XAN_CLASS(TQVLNameListWithOptValueNode, TQVLNode)
 public:
  TQVLNameListWithOptValueNode();
  void DestroyContent() override;
  TNewStringList* names;  // owned; each entry's object is its value or null
};

class TQVLConstNode : public TQVLNode {
  XAN_CLASS(TQVLConstNode, TQVLNode)
};

class TQVLGroupPrototypeContentNode : public TQVLNode {
  XAN_CLASS(TQVLGroupPrototypeContentNode, TQVLNode)
 public:
  TQVLGroupPrototypeContentNode();
  TMemQVLGroupPrototypeContent* content;
};

class TQVLGroupPrototypeNode : public TQVLNode {
  XAN_CLASS(TQVLGroupPrototypeNode, TQVLNode)
 public:
  TQVLGroupPrototypeNode();
  TSuperXanObject* BuildObject() override;
  TMemQVLGroupPrototype* prototype;
};

class TQVLGroupeSemantiqueContentNode : public TQVLNode {
  XAN_CLASS(TQVLGroupeSemantiqueContentNode, TQVLNode)
 public:
  std::vector<TQVLYaccStackElement*> members;
};

class TQVLGroupeSemantiqueNode : public TQVLNode {
  XAN_CLASS(TQVLGroupeSemantiqueNode, TQVLNode)
 public:
  std::string name;
  std::vector<TQVLYaccStackElement*> members;
};

// ---- Definitions -------------------------------------------------------------------

template <class TNode, class... Args>
TNode* NewOwnedNode(Args&&... args) {
  auto* node = new TNode(std::forward<Args>(args)...);
  AdoptOutsideParse(node);
  return node;
}

}  // namespace xan
