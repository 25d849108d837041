// Syntax nodes: their readings and the objects they stand for; and the
// node forms of model objects and values (MakeNode).
#include "qvl/qvl_nodes.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "persistence/xanb_values.h"
#include "platform/text_encoding.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLYaccStackElement)
XAN_IMPLEMENT_CLASS(TQVLNode)
XAN_IMPLEMENT_CLASS(TQVLSignOptNode)
XAN_IMPLEMENT_CLASS(TQVLIntegerDecNode)
XAN_IMPLEMENT_CLASS(TQVLFloatNode)
XAN_IMPLEMENT_CLASS(TQVLStringNode)
XAN_IMPLEMENT_CLASS(TQVLBooleanNode)
XAN_IMPLEMENT_CLASS(TQVLDateNode)
XAN_IMPLEMENT_CLASS(TQVLVectorNode)
XAN_IMPLEMENT_CLASS(TQVLRGBNode)
XAN_IMPLEMENT_CLASS(TQVLRGBANode)
XAN_IMPLEMENT_CLASS(TQVLD3DRGBNode)
XAN_IMPLEMENT_CLASS(TQVLD3DRGBANode)
XAN_IMPLEMENT_CLASS(TQVLVertexNode)
XAN_IMPLEMENT_CLASS(TQVLTripleIntegerNode)
XAN_IMPLEMENT_CLASS(TQVLNameNode)
XAN_IMPLEMENT_CLASS(TQVLNilNode)
XAN_IMPLEMENT_CLASS(TQVLBinaryOperationNode)
XAN_IMPLEMENT_CLASS(TQVLStartNode)
XAN_IMPLEMENT_CLASS(TQVLHeaderContentNode)
XAN_IMPLEMENT_CLASS(TQVLHeaderNode)
XAN_IMPLEMENT_CLASS(TQVLHeaderDateNode)
XAN_IMPLEMENT_CLASS(TQVLHeaderVersionNode)
XAN_IMPLEMENT_CLASS(TQVLHeaderCommentaireNode)
XAN_IMPLEMENT_CLASS(TQVLHeaderAuteursNode)
XAN_IMPLEMENT_CLASS(TQVLNamespaceKindNode)
XAN_IMPLEMENT_CLASS(TQVLNamespaceNode)
XAN_IMPLEMENT_CLASS(TQVLObjectContentNode)
XAN_IMPLEMENT_CLASS(TQVLObjectNode)
XAN_IMPLEMENT_CLASS(TQVLInheritedObjectNode)
XAN_IMPLEMENT_CLASS(TQVLPrototypeObjectNode)
XAN_IMPLEMENT_CLASS(TQVLObjectWithTemplateNode)
XAN_IMPLEMENT_CLASS(TQVLTemplateNode)
XAN_IMPLEMENT_CLASS(TQVLTemplateWithPrototypeNode)
XAN_IMPLEMENT_CLASS(TQVLTemplateWithTemplateNode)
XAN_IMPLEMENT_CLASS(TQVLElementDeclNode)
XAN_IMPLEMENT_CLASS(TQVLElementDeclFatherLinkNode)
XAN_IMPLEMENT_CLASS(TQVLElementValueNode)
XAN_IMPLEMENT_CLASS(TQVLAnyListNode)
XAN_IMPLEMENT_CLASS(TQVLStringListNode)
XAN_IMPLEMENT_CLASS(TQVLIntegerListNode)
XAN_IMPLEMENT_CLASS(TQVLSingleListNode)
XAN_IMPLEMENT_CLASS(TQVLBytePacketNode)
XAN_IMPLEMENT_CLASS(TQVLDoubletListNode)
XAN_IMPLEMENT_CLASS(TQVLDoubletNode)
XAN_IMPLEMENT_CLASS(TQVLNameListWithOptValueNode)
XAN_IMPLEMENT_CLASS(TQVLConstNode)
XAN_IMPLEMENT_CLASS(TQVLGroupPrototypeContentNode)
XAN_IMPLEMENT_CLASS(TQVLGroupPrototypeNode)
XAN_IMPLEMENT_CLASS(TQVLGroupeSemantiqueContentNode)
XAN_IMPLEMENT_CLASS(TQVLGroupeSemantiqueNode)

// ---- Base ----------------------------------------------------------------------------

std::string TQVLYaccStackElement::StringValue() const {
  // The first and last characters of the lexeme, the quotes, are cut off: "'abc'" gives "abc".
  // Lexemes shorter than two characters give an empty string, and nothing else is unescaped here.
  if (Lexeme() == nullptr) return {};
  const std::string_view text = Lexeme()->View();
  return text.size() < 2 ? std::string() : std::string(text.substr(1, text.size() - 2));
}

std::string TQVLYaccStackElement::NameText() const {
  // Without a lexeme a fixed placeholder is returned, never an empty name.
  return Lexeme() != nullptr ? std::string(Lexeme()->View()) : std::string("<inacessible>");
}

int64_t TQVLYaccStackElement::Int64Value() const {
  if (Lexeme() == nullptr) return 0;
  std::string_view text = Lexeme()->View();
  int base = 10;
  // A leading "$" switches to hexadecimal: "$1F" gives 31.
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    base = 16;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must parse. Trailing characters, out-of-range values or empty text give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

int32_t TQVLYaccStackElement::Int32Value() const {
  // Only the low 32 bits are kept, through unsigned: "$FFFFFFFF" is 4294967295 as int64, which
  // becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(Int64Value()));
}

namespace {

// Reads digits with an optional "." and at most 19 digits in all, the
// common float literal: the value is the quotient of two integers that a
// long double holds exactly, which the division rounds correctly, as
// from_chars does (and much faster). False for any other text.
bool ReadShortDecimal(std::string_view text, long double& value) {
  // The table is indexed by the number of fraction digits, which the 19-digit cap keeps within 0
  // to 19.
  static constexpr long double kPowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                                 1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                                 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
  uint64_t digits = 0;
  size_t digit_count = 0;
  size_t fraction_digits = 0;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // Nineteen digits always fit in uint64_t. A twentieth digit rejects the text, and the caller
      // falls back to from_chars.
      if (++digit_count > 19) return false;
      // "12.5" gives digits 125 with 1 fraction digit, so the value is 125 / 10 = 12.5.
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++fraction_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Text with no digit at all, such as "." alone, is rejected.
  if (digit_count == 0) return false;
  value = static_cast<long double>(digits) / kPowersOfTen[fraction_digits];
  return true;
}

}  // namespace

long double TQVLYaccStackElement::FloatValue() const {
  if (Lexeme() == nullptr) return 0;
  // "." is the separator whatever the host's locale.
  const std::string_view text = Lexeme()->View();
  long double value = 0;
  if (ReadShortDecimal(text, value)) return value;
  // The fallback handles signs, exponents and long digit runs. A failed parse gives 0, and unlike
  // Int64Value the end position is not checked.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

bool TQVLYaccStackElement::BooleanValue() const {
  // The comparison ignores ASCII case, so "true" and "True" both read as true. Any other text, or
  // no lexeme, reads as false.
  return Lexeme() != nullptr && UpperAscii(Lexeme()->View()) == "TRUE";
}

TSuperXanObject* TQVLYaccStackElement::NodeObject() {
  // BuildObject runs at most once per node. A null result is cached too, because the flag is
  // separate from the pointer. Every caller gets the same object.
  if (!object_built_) {
    object_built_ = true;
    object_cache_ = BuildObject();
  }
  return object_cache_;
}

void TQVLYaccStackElement::MarkFlagged() {
  // The early return makes the linked model value be kept only once, however often the node is
  // flagged.
  if (IsFlagged()) return;
  SSYaccStackElement::MarkFlagged();
  if (linked_ != nullptr) KeepModelValue(linked_);
}

uint16_t NextNodeKind() {
  static uint16_t count = 0;
  // Numbers start at 1 and each call returns a new one, so 0 is never handed out.
  return ++count;
}

void AdoptOutsideParse(TSuperXanObject* node) {
  // The stack element registered itself when a parse list or engine runs.
  if (TParserState::RunningList() != nullptr || SSYacc::Running() != nullptr) return;
  // Outside a parse, the node goes to the current release list, or to the kept pool when there is
  // none.
  if (TQVLDesallocList_MemQVLObj* list = TQVLDesallocList_MemQVLObj::Current()) {
    list->Register(node);
  } else {
    TQVLDesallocList_MemQVLObj::KeptPool().push_back(node);
  }
}

// ---- Values ----------------------------------------------------------------------------

TSuperXanObject* TQVLIntegerDecNode::BuildObject() {
  // Values in int32 range become integers; anything wider becomes an extended float, so 3000000000
  // is stored as 3e9.
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    return new TMemXANBInteger(static_cast<int32_t>(value));
  }
  return new TMemXANBExtended(static_cast<long double>(value));
}

int32_t TQVLFloatNode::Int32Value() const {
  // The conversion saturates: NaN gives 0, 3e9 gives INT32_MAX, and in-range values truncate
  // toward zero, so -5.7 gives -5.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

TSuperXanObject* TQVLFloatNode::BuildObject() { return new TMemXANBExtended(value); }
TSuperXanObject* TQVLStringNode::BuildObject() { return new TMemXANBString(text); }
TSuperXanObject* TQVLBooleanNode::BuildObject() { return new TMemXANBBoolean(value); }
TSuperXanObject* TQVLDateNode::BuildObject() { return new TMemXANBDate(value); }

TSuperXanObject* TQVLVectorNode::BuildObject() {
  return new TMemXANBVector(TXanorVector{values[0], values[1], values[2]});
}

TSuperXanObject* TQVLRGBNode::BuildObject() {
  // The RGB node also passes a fourth component into the colour, the same as the RGBA node.
  return new TMemXANBRGB(TXanorColor{values[0], values[1], values[2], values[3]});
}

TSuperXanObject* TQVLRGBANode::BuildObject() {
  return new TMemXANBRGBA(TXanorColor{values[0], values[1], values[2], values[3]});
}

TSuperXanObject* TQVLD3DRGBNode::BuildObject() { return new TMemXANBD3DRGB(colour); }
TSuperXanObject* TQVLD3DRGBANode::BuildObject() { return new TMemXANBD3DRGBA(colour); }

TSuperXanObject* TQVLVertexNode::BuildObject() {
  std::array<float, 8> payload;
  // All eight vertex components are copied into the payload array.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = values[i];
  return new TMemXANBVertex(payload);
}

TSuperXanObject* TQVLTripleIntegerNode::BuildObject() {
  return new TMemXANBTripleInteger(TXanorTripleInteger{values[0], values[1], values[2]});
}

TSuperXanObject* TQVLNameNode::BuildObject() {
  // Semantic groups are searched before constants, so a group entry shadows a constant of the same
  // name.
  if (TGroupeSemantique* entry = EnsureSingleton<TQVLGroupeSemantiqueTable>()->LookupEntry(name)) {
    RecordDependency(nullptr, entry);
    TSuperXanObject* value = entry->Data();
    // A typed value from a group is converted to its model form. Any other group value, and any
    // constant, is returned shared rather than copied.
    if (value != nullptr && value->Is<TXANBBase>()) return static_cast<TXANBBase*>(value)->ToModelValue();
    return value;
  }
  if (TSuperXanObject* constant = EnsureSingleton<TQVLConstTable>()->Find(name)) {
    KeepModelValue(constant);
    return constant;
  }
  // A name found nowhere becomes an unresolved name object that carries the text.
  return new TMemQVLName(name);
}

TQVLYaccStackElement* TQVLNameNode::Resolve() {
  TSuperXanObject* value = nullptr;
  // Lookup follows the same order as BuildObject.
  if (TGroupeSemantique* entry = EnsureSingleton<TQVLGroupeSemantiqueTable>()->LookupEntry(name)) {
    value = entry->Data();
  } else {
    value = EnsureSingleton<TQVLConstTable>()->Find(name);
  }
  TSuperXanObjectFlaged* node = nullptr;
  if (value != nullptr && value->Is<TXANBBase>()) {
    node = static_cast<TXANBBase*>(value)->CachedNode();
  } else if (value != nullptr && value->Is<TMemQVLBase>()) {
    node = static_cast<TMemQVLBase*>(value)->CachedNode();
  }
  // The result is the cached node of the named value when that node is a stack element. Otherwise,
  // including for unknown names and null group data, the node itself is returned.
  return node != nullptr && node->Is<TQVLYaccStackElement>() ? static_cast<TQVLYaccStackElement*>(node)
                                                             : this;
}

TSuperXanObject* TQVLNilNode::BuildObject() { return new TMemQVLNil; }

TSuperXanObject* TQVLBinaryOperationNode::BuildObject() {
  // Only the low two bits of the kind are used, so the operation kind is always one of four
  // values.
  return new TMemQVLBinaryOperation(static_cast<TEnumOperationKind>(kind & 3), left, right);
}

// ---- Declarations ----------------------------------------------------------------------

TSuperXanObject* TQVLHeaderNode::BuildObject() { return content; }
TSuperXanObject* TQVLNamespaceNode::BuildObject() { return name_space; }

// The content is created with the node, and BuildObject returns that same object.
TQVLObjectContentNode::TQVLObjectContentNode() : content(new TMemQVLObjectContent) {}
TSuperXanObject* TQVLObjectContentNode::BuildObject() { return content; }

namespace {

// The content a model object was made with is replaced by the node's.
void TakeContent(TMemQVLObject& object, TMemQVLObjectContent* content) {
  // A null content leaves the object's own content in place.
  if (content != nullptr) object.SetObjectContent(content);
}

}  // namespace

TSuperXanObject* TQVLObjectNode::BuildObject() {
  auto* object = new TMemQVLObject;
  object->SetName(name);
  object->SetNameOfClass(class_name);
  TakeContent(*object, content);
  return object;
}

TSuperXanObject* TQVLInheritedObjectNode::BuildObject() {
  auto* object = new TMemQVLInheritedObject;
  TakeContent(*object, content);
  return object;
}

TSuperXanObject* TQVLPrototypeObjectNode::BuildObject() {
  TQVLGroupeSemantiqueTable* groups = EnsureSingleton<TQVLGroupeSemantiqueTable>();
  // The prototype is expanded here only when its name is a semantic-group entry whose data is a
  // model object. Otherwise the prototype is recorded by name.
  if (TGroupeSemantique* entry = groups->LookupEntry(prototype_name);
      entry != nullptr && entry->Data() != nullptr && entry->Data()->Is<TMemQVLObject>()) {
    // A prototype from a semantic group: its members, then the node's.
    RecordDependency(nullptr, entry);
    const auto* prototype = static_cast<TMemQVLObject*>(entry->Data());
    auto* object = new TMemQVLObject;
    object->SetName(name);
    // The expanded object takes the prototype's class, whatever class name the node carries.
    object->SetNameOfClass(prototype->GetNameOfClass());
    TMemQVLObjectContent& members = object->MutableContent();
    // The prototype's members are added first and the node's members after them.
    if (prototype->ObjectContent() != nullptr) members.AddAll(prototype->ObjectContent()->Items());
    if (content != nullptr) members.AddAll(content->Items());
    object->SetObjectContent(&members);
    return object;
  }
  // The fallback is an object that keeps only the prototype's name.
  auto* object = new TMemQVLObjectWithPrototype;
  object->SetName(name);
  object->SetNameOfPrototype(prototype_name);
  // "Bidon_Prototype" leaves the class open: it comes with the prototype.
  if (class_name != "Bidon_Prototype") object->SetNameOfClass(class_name);
  TakeContent(*object, content);
  return object;
}

TSuperXanObject* TQVLObjectWithTemplateNode::BuildObject() {
  auto* object = new TMemQVLObjectWithTemplate;
  object->SetName(name);
  object->SetNameOfTemplate(template_name);
  TakeContent(*object, content);
  return object;
}

// Shared by the three template builders: name, file name, content, then each parameter with its
// default object.
void TQVLTemplateNode::FillTemplate(TMemQVLTemplate& made) const {
  made.SetName(name);
  made.SetFullFileName(file_name);
  TakeContent(made, content);
  if (parameters != nullptr) {
    for (const TStringListEntry& entry : *parameters->names) made.AddParameter(entry.string, entry.object);
  }
}

TSuperXanObject* TQVLTemplateNode::BuildObject() {
  auto* made = new TMemQVLTemplate;
  // Only the plain template sets a class. The two variants name their prototype or template
  // instead.
  made->SetNameOfClass(class_name);
  FillTemplate(*made);
  return made;
}

TSuperXanObject* TQVLTemplateWithPrototypeNode::BuildObject() {
  auto* made = new TMemQVLTemplateWithPrototype;
  made->SetNameOfPrototype(prototype_name);
  FillTemplate(*made);
  return made;
}

TSuperXanObject* TQVLTemplateWithTemplateNode::BuildObject() {
  auto* made = new TMemQVLTemplateWithTemplate;
  made->SetNameOfTemplate(template_name);
  FillTemplate(*made);
  return made;
}

TSuperXanObject* TQVLElementDeclNode::BuildObject() {
  // The element's name is interned; the value is passed as held and may be null.
  return new TMemQVLElement(TInternedName{Name()}, value);
}
TSuperXanObject* TQVLElementDeclFatherLinkNode::BuildObject() {
  // A father-link element is built without a value.
  return new TMemQVLElementFatherLink(Name(), nullptr);
}

bool TQVLAnyListNode::IsNumberNode(const TQVLYaccStackElement* node) {
  // Nodes that carry a lexeme or have no slot are never treated as numbers, even integer or float
  // nodes, so their objects are built at once.
  if (node == nullptr || node->Lexeme() != nullptr || node->slot() == kNoSlot) return false;
  // Both classes have no subclasses, and a node the grammar owns carries
  // its class's reuse number: no class lookup for every list item.
  const uint16_t kind = node->reuse_kind();
  return kind == NodeKind<TQVLIntegerDecNode>() || kind == NodeKind<TQVLFloatNode>();
}

void TQVLAnyListNode::AddItem(TQVLYaccStackElement* node, bool front) {
  // Once the list exists, items go straight into it and nothing more is stored in the node.
  if (list_ != nullptr) {
    if (front) {
      list_->InsertFront(node->NodeObject());
    } else {
      list_->Add(node->NodeObject());
    }
    return;
  }
  TItem item{nullptr, nullptr};
  // Number nodes are stored unbuilt, and their objects are made only when the list is made. Other
  // items are built now.
  if (IsNumberNode(node)) {
    item.number = node;
  } else {
    item.object = node->NodeObject();
  }
  // The first front item takes the single front slot.
  if (front && !has_front_) {
    front_ = item;
    has_front_ = true;
  } else if (front) {
    // Never from the grammar (one front item per list): the list is made.
    if (item.number != nullptr) item.object = item.number->NodeObject();
    item.number = nullptr;
    List().InsertFront(item.object);
  } else if (tail_count_ < kInlineItems) {
    tail_[tail_count_++] = item;
  } else {
    more_.push_back(item);
    // `tail_count_` counts inline and overflow items together.
    ++tail_count_;
  }
}

TMemAnyList& TQVLAnyListNode::List() {
  // The list is made on first use from every stored item. Number nodes build their objects only at
  // this point, and later AddItem calls then go straight to the list.
  if (list_ == nullptr) {
    list_ = new TMemAnyList;
    ForEachStored([&](const TItem& item) {
      list_->Add(item.number != nullptr ? item.number->NodeObject() : item.object);
    });
  }
  return *list_;
}

TSuperXanObject* TQVLStringListNode::BuildObject() { return list; }
TSuperXanObject* TQVLIntegerListNode::BuildObject() { return list; }
TSuperXanObject* TQVLSingleListNode::BuildObject() { return list; }
TSuperXanObject* TQVLBytePacketNode::BuildObject() { return packet; }
TQVLDoubletListNode::TQVLDoubletListNode() : list(new TMemDoubletList) {}
TSuperXanObject* TQVLDoubletListNode::BuildObject() { return list; }

TSuperXanObject* TQVLDoubletNode::BuildObject() {
  // A missing side of the pair becomes null.
  return new TMemQVLDoublet(first != nullptr ? first->NodeObject() : nullptr,
                            second != nullptr ? second->NodeObject() : nullptr);
}

TQVLNameListWithOptValueNode::TQVLNameListWithOptValueNode() : names(new TNewStringList) {}

void TQVLNameListWithOptValueNode::DestroyContent() {
  ::xan::FreeObject(names);
  // The pointer is cleared after freeing, so the node no longer refers to the freed list.
  names = nullptr;
  TQVLNode::DestroyContent();
}

TQVLGroupPrototypeContentNode::TQVLGroupPrototypeContentNode() : content(new TMemQVLGroupPrototypeContent) {}

TQVLGroupPrototypeNode::TQVLGroupPrototypeNode() : prototype(new TMemQVLGroupPrototype) {}
TSuperXanObject* TQVLGroupPrototypeNode::BuildObject() { return prototype; }

// ---- Node forms of model objects and values --------------------------------------------

TSuperXanObjectFlaged* MakeValueNode(const TXANBBase& value) {
  // Each typed value kind maps to the node class of matching literal syntax, filled with the
  // value's payload.
  TQVLYaccStackElement* node = nullptr;
  if (value.Is<TXANBInteger>()) {
    node = NewOwnedNode<TQVLIntegerDecNode>(value.AsInteger());
  } else if (value.Is<TXANBExtended>()) {
    node = NewOwnedNode<TQVLFloatNode>(value.AsFloat());
  } else if (value.Is<TXANBString>()) {
    node = NewOwnedNode<TQVLStringNode>(static_cast<const TXANBString&>(value).Value());
  } else if (value.Is<TXANBBoolean>()) {
    node = NewOwnedNode<TQVLBooleanNode>(value.AsBoolean());
  } else if (value.Is<TXANBDate>()) {
    node = NewOwnedNode<TQVLDateNode>(static_cast<const TXANBDate&>(value).Value());
  } else if (value.Is<TXANBVector>()) {
    auto* vector = NewOwnedNode<TQVLVectorNode>();
    const TXanorVector payload = static_cast<const TXANBVector&>(value).Payload();
    vector->values[0] = payload.x;
    vector->values[1] = payload.y;
    vector->values[2] = payload.z;
    node = vector;
  } else if (value.Is<TXANBRGB>()) {
    // RGBA is tested first so that an RGBA value gets the four-component RGBA node.
    auto* colour = value.Is<TXANBRGBA>() ? NewOwnedNode<TQVLRGBANode>() : NewOwnedNode<TQVLRGBNode>();
    const TXanorColor& payload = static_cast<const TXANBRGB&>(value).Payload();
    colour->values[0] = payload.r;
    colour->values[1] = payload.g;
    colour->values[2] = payload.b;
    colour->values[3] = payload.a;
    node = colour;
  } else if (value.Is<TXANBVertex>()) {
    auto* vertex = NewOwnedNode<TQVLVertexNode>();
    const auto& payload = static_cast<const TXANBVertex&>(value).Payload();
    for (size_t i = 0; i < payload.size(); ++i) vertex->values[i] = payload[i];
    node = vertex;
  } else if (value.Is<TXANBTripleInteger>()) {
    auto* triple = NewOwnedNode<TQVLTripleIntegerNode>();
    const TXanorTripleInteger& payload = static_cast<const TXANBTripleInteger&>(value).Payload();
    triple->values[0] = payload.a;
    triple->values[1] = payload.b;
    triple->values[2] = payload.c;
    node = triple;
  } else if (value.Is<TXAND3DColorNoAlpha>()) {
    node = NewOwnedNode<TQVLD3DRGBNode>(static_cast<const TXAND3DColor&>(value).Payload());
  } else if (value.Is<TXAND3DColor>()) {
    node = NewOwnedNode<TQVLD3DRGBANode>(static_cast<const TXAND3DColor&>(value).Payload());
  } else {
    // Matrices and byte packets have no node of their own: a value node.
    node = NewOwnedNode<TQVLElementValueNode>(const_cast<TXANBBase*>(&value));
  }
  // Every node made here is linked back to the value it was made from.
  node->SetLinkedObject(const_cast<TXANBBase*>(&value));
  return node;
}

TSuperXanObjectFlaged* TMemQVLName::MakeNode() const {
  auto* node = NewOwnedNode<TQVLNameNode>(name_);
  node->SetLinkedObject(const_cast<TMemQVLName*>(this));
  return node;
}

TSuperXanObjectFlaged* TMemQVLBinaryOperation::MakeNode() const {
  // The kind is narrowed to a byte; BuildObject keeps only its low two bits.
  auto* node = NewOwnedNode<TQVLBinaryOperationNode>(static_cast<uint8_t>(kind_), op1_, op2_);
  node->SetLinkedObject(const_cast<TMemQVLBinaryOperation*>(this));
  return node;
}

TSuperXanObjectFlaged* TMemQVLObjectContent::MakeNode() const {
  // The node wraps this very content, not a copy, so the node's BuildObject returns the content
  // itself.
  auto* node = NewOwnedNode<TQVLObjectContentNode>(const_cast<TMemQVLObjectContent*>(this));
  node->SetLinkedObject(const_cast<TMemQVLObjectContent*>(this));
  return node;
}

TSuperXanObjectFlaged* TMemQVLTemplate::MakeNode() const {
  // A template's node stands for a fresh content holding the template's default elements, not for
  // the template. The node is linked to that new content.
  auto* defaults = new TMemQVLObjectContent;
  DefaultElements(defaults->Items());
  auto* node = NewOwnedNode<TQVLObjectContentNode>(defaults);
  node->SetLinkedObject(defaults);
  return node;
}

}  // namespace xan
