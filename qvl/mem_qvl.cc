// The model's classes: construction, keeping, text forms and parameter
// substitution. Instantiation and evaluation are in mem_qvl_instantiate.cc.
#include "qvl/mem_qvl.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/debug_hook.h"
#include "persistence/class_registry.h"
#include "persistence/value_lists.h"
#include "persistence/xanb_values.h"
#include "platform/text_encoding.h"
#include "qvl/desalloc_list.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_text_writer.h"

namespace xan {

// One implementation line for each model class declared with XAN_CLASS in mem_qvl.h; the
// TMemValueList template has no line because it does not declare itself with XAN_CLASS.
XAN_IMPLEMENT_CLASS(TMemQVLBase)
XAN_IMPLEMENT_CLASS(TMemQVLElement)
XAN_IMPLEMENT_CLASS(TMemQVLElementFatherLink)
XAN_IMPLEMENT_CLASS(TMemQVLElementForTemplate)
XAN_IMPLEMENT_CLASS(TMemQVLName)
XAN_IMPLEMENT_CLASS(TMemQVLBinaryOperation)
XAN_IMPLEMENT_CLASS(TMemQVLNil)
XAN_IMPLEMENT_CLASS(TMemQVLDoublet)
XAN_IMPLEMENT_CLASS(TMemQVLItemList)
XAN_IMPLEMENT_CLASS(TMemAnyList)
XAN_IMPLEMENT_CLASS(TMemDoubletList)
XAN_IMPLEMENT_CLASS(TMemStringList)
XAN_IMPLEMENT_CLASS(TMemIntegerList)
XAN_IMPLEMENT_CLASS(TMemSingleList)
XAN_IMPLEMENT_CLASS(TMemQVLObjectContent)
XAN_IMPLEMENT_CLASS(TMemQVLObject)
XAN_IMPLEMENT_CLASS(TMemQVLObjectWithTemplate)
XAN_IMPLEMENT_CLASS(TMemQVLObjectWithPrototype)
XAN_IMPLEMENT_CLASS(TMemQVLInheritedObject)
XAN_IMPLEMENT_CLASS(TMemQVLTemplate)
XAN_IMPLEMENT_CLASS(TMemQVLTemplateWithPrototype)
XAN_IMPLEMENT_CLASS(TMemQVLTemplateWithTemplate)
XAN_IMPLEMENT_CLASS(TMemQVL)
XAN_IMPLEMENT_CLASS(TMemQVL_Start)
XAN_IMPLEMENT_CLASS(TMemQVLGroupPrototypeContent)
XAN_IMPLEMENT_CLASS(TMemQVLGroupPrototype)
XAN_IMPLEMENT_CLASS(TMemQVLHeaderContent)
XAN_IMPLEMENT_CLASS(TMemQVLNamespace)

namespace {

// The precedence level of an operation in the text: "*" and "div" bind
// tighter than "+" and "-".
int Precedence(TEnumOperationKind kind) { return kind == OP_MULT || kind == OP_DIV ? 2 : 1; }

// Writes an operand, in parentheses when the text would otherwise read
// back as another operation: a looser operation on either side, or one of
// the same level on the right (the operators associate to the left).
void WriteOperand(const TSuperXanObject* operand, TEnumOperationKind parent, bool right,
                  TQVLTextWriter& writer) {
  // Only a nested binary operation can need parentheses; names, typed values, lists and null are
  // written bare.
  bool parenthesise = false;
  if (operand != nullptr && operand->Is<TMemQVLBinaryOperation>()) {
    const int own = Precedence(static_cast<const TMemQVLBinaryOperation*>(operand)->OperationKind());
    // For "a - (b - c)", the right operand has level 1, equal to its parent's, so it keeps its
    // parentheses. In "(a + b) * c", the left operand's level 1 is below 2, so it is wrapped. In
    // "a * b + c", the left level 2 is above 1, so it is written bare.
    parenthesise = own < Precedence(parent) || (right && own == Precedence(parent));
  }
  if (parenthesise) writer.Write("(");
  WriteModelValue(operand, writer);
  if (parenthesise) writer.Write(")");
}

// A TRIPLEINT component as the grammar reads it back: unsigned decimal, or
// a negative one as its 32-bit pattern in hexadecimal (sign-extended when
// read).
std::string TripleComponentText(int32_t component) {
  // Non-negative components stay decimal. For example, 7 becomes "7".
  if (component >= 0) return std::to_string(component);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "$";
  const auto bits = static_cast<uint32_t>(component);
  // Always eight hex digits, most significant first, with leading zeros kept. For example, -1
  // becomes "$FFFFFFFF" and -2147483648 becomes "$80000000".
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(bits >> shift) & 0xFu];
  return text;
}

// The value's text in QVL source: its text form, except that an extended
// value always reads back as a float ("2" would read back as an integer),
// a vertex is written with decimal components (its text form holds bit
// patterns, which would read back as integers), and a TRIPLEINT's negative
// components are written in hexadecimal (its items take no sign).
std::string SourceText(const TXANBBase& value) {
  // A value that carries a symbolic source keeps its plain text form, ahead of every type-specific
  // rewrite below.
  if (value.symbolic_source() != nullptr) return value.TextForm();
  if (value.Is<TXANBExtended>()) {
    std::string text = value.TextForm();
    // A text with none of these characters gets ".0" appended, so "2" becomes "2.0". Texts such as
    // "1.5" or "1E3" pass unchanged.
    if (text.find_first_of(".eEN") == std::string::npos) text += ".0";
    return text;
  }
  if (value.Is<TXANBVertex>()) {
    std::string text = "VERTEX[";
    const auto& payload = static_cast<const TXANBVertex&>(value).Payload();
    // Components are separated by ", " and each one goes through FormatFloatText, so they read
    // back as floats and not as bit patterns.
    for (size_t i = 0; i < payload.size(); ++i) {
      if (i != 0) text += ", ";
      text += FormatFloatText(payload[i]);
    }
    return text + "]";
  }
  if (value.Is<TXANBTripleInteger>()) {
    const TXanorTripleInteger& payload = static_cast<const TXANBTripleInteger&>(value).Payload();
    return "TRIPLEINT[" + TripleComponentText(payload.a) + ", " + TripleComponentText(payload.b) + ", " +
           TripleComponentText(payload.c) + "]";
  }
  // Every other typed value is written in its own text form.
  return value.TextForm();
}

// The name text of a value given for a placeholder: a name's name, an
// object's name, a typed value's text.
std::string NameTextOf(const TSuperXanObject* value) {
  // Null, or a kind not listed here, gives an empty text, so a placeholder replaced with it simply
  // disappears from the name.
  if (value == nullptr) return {};
  if (value->Is<TMemQVLName>()) return static_cast<const TMemQVLName*>(value)->Name();
  if (value->Is<TMemQVLObject>()) return static_cast<const TMemQVLObject*>(value)->Name();
  if (value->Is<TXANBBase>()) return static_cast<const TXANBBase*>(value)->DisplayText();
  return {};
}

// Finds `needle` in `text` without regard to ASCII case.
size_t FindCaseless(std::string_view text, std::string_view needle) {
  // An empty needle matches at 0. A needle longer than the text never matches. Otherwise the scan
  // tries each start position and answers the first match.
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (CompareAsciiCaseless(text.substr(i, needle.size()), needle) == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

const std::string& InternedName(std::string_view name) {
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  // Lives until the end of the process, like the names it holds.
  static auto* names = new std::unordered_set<std::string, THash, std::equal_to<>>;
  // Every member of a parse asks for its name, and a file uses few: a
  // direct-mapped cache over the set answers them with a short hash and one
  // comparison (elements of an unordered_set never move).
  static constexpr size_t kCacheBits = 10;
  // Slot pointers point into `names`, whose elements keep their addresses through rehashing and
  // are never erased, so a cached pointer stays valid for the whole process.
  static const std::string* cache[size_t{1} << kCacheBits] = {};
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  // The top kCacheBits bits of the hash pick one of the 1024 slots. The slot is taken by
  // reference, so the assignment below updates the cache in place.
  const std::string*& cached = cache[hash >> (32 - kCacheBits)];
  // The full text is compared, so a different name that lands in the same slot falls through to
  // the set lookup and then takes the slot over.
  if (cached != nullptr && *cached == name) return *cached;
  auto found = names->find(name);
  // A first request inserts the text. Every later request for equal text gets the same string
  // object, so interned names can be compared by address.
  if (found == names->end()) found = names->emplace(name).first;
  cached = &*found;
  return *found;
}

void KeepModelValue(TSuperXanObject* value) {
  if (value == nullptr) return;
  // TMemQVLBase derives from TSuperXanObjectFlaged, so it must be tested first. Otherwise a model
  // object would only be marked, without Keep walking into what it refers to.
  if (value->Is<TMemQVLBase>()) {
    static_cast<TMemQVLBase*>(value)->Keep();
  } else if (value->Is<TXANBBase>()) {
    static_cast<TXANBBase*>(value)->Keep();
  } else if (value->Is<TSuperXanObjectFlaged>()) {
    static_cast<TSuperXanObjectFlaged*>(value)->MarkFlagged();
  }
}

void WriteModelValue(const TSuperXanObject* value, TQVLTextWriter& writer) {
  if (value == nullptr) return;
  // Model objects write themselves; typed values go through SourceText so they read back with the
  // same type. Anything else writes nothing.
  if (value->Is<TMemQVLBase>()) {
    static_cast<const TMemQVLBase*>(value)->WriteText(writer);
  } else if (value->Is<TXANBBase>()) {
    writer.Write(SourceText(*static_cast<const TXANBBase*>(value)));
  }
}

TSuperXanObject* SubstituteValue(TSuperXanObject* value, TNewList& arguments, TMemQVLTemplate& owner) {
  // Only model objects are copied. Typed values and null come back as the same pointer, so the
  // template and its instance share them.
  if (value != nullptr && value->Is<TMemQVLBase>()) {
    return static_cast<TMemQVLBase*>(value)->Substitute(arguments, owner);
  }
  return value;
}

// ---- Base --------------------------------------------------------------------------

TMemQVLBase::TMemQVLBase() { RegisterWithParser(); }

void TMemQVLBase::RegisterWithParser() { RegisterWithCurrentList(this); }

namespace {

// The cached nodes of the model objects that have one.
std::unordered_map<const TMemQVLBase*, TSuperXanObjectFlaged*>& CachedNodes() {
  // Lives until the end of the process; entries leave with their objects.
  static auto* nodes = new std::unordered_map<const TMemQVLBase*, TSuperXanObjectFlaged*>;
  // The map is keyed by object address. The rule kept throughout is that has_cached_node_ is true
  // exactly while this map holds an entry for the object.
  return *nodes;
}

}  // namespace

void TMemQVLBase::Keep() {
  // Checking the mark first stops the walk at objects already kept, which ends cycles and avoids
  // walking shared subtrees twice.
  if (IsFlagged()) return;
  MarkFlagged();
  // The cached node is marked together with its object, so a kept tree keeps its nodes. at()
  // relies on the rule that the flag implies an entry.
  if (has_cached_node_) CachedNodes().at(this)->MarkFlagged();
  KeepContent();
}

void TMemQVLBase::AssignToProperty(TSuperXanObject&, TQVLLoadInstance*, std::string_view, std::string_view) {}

TSuperXanObjectFlaged* TMemQVLBase::CachedNode() {
  TSuperXanObjectFlaged* node = nullptr;
  if (has_cached_node_) {
    // MakeNode runs only until it first gives a node. A null answer is not cached, so MakeNode is
    // asked again on the next call.
    node = CachedNodes().at(this);
  } else if ((node = MakeNode()) != nullptr) {
    CachedNodes().emplace(this, node);
    has_cached_node_ = true;
  }
  // The node is marked kept on every call, not only when it is made.
  if (node != nullptr) node->MarkFlagged();
  return node;
}

void TMemQVLBase::WriteText(TQVLTextWriter&) const {}

TSuperXanObject* TMemQVLBase::Instantiate(TQVLLoadInstance*) { return nullptr; }

TSuperXanObject* TMemQVLBase::Substitute(TNewList&, TMemQVLTemplate&) { return this; }

TSuperXanObject* TMemQVLBase::InstantiateValue(TQVLLoadInstance*, bool& pending) {
  pending = false;
  return nullptr;
}

void TMemQVLBase::FreeObject() {
  // With two AddUse calls, the first two FreeObject calls only lower the count and the third one
  // really frees the object.
  if (use_count_ > 0) {
    --use_count_;
    return;
  }
  TSuperXanObjectFlaged::FreeObject();
}

void TMemQVLBase::DestroyContent() {
  // The entry is removed before the base destroys the object, so the map never keeps the address
  // of a freed object. The node itself is not freed here.
  if (has_cached_node_) CachedNodes().erase(this);
  has_cached_node_ = false;
  TSuperXanObjectFlaged::DestroyContent();
}

// ---- Members -----------------------------------------------------------------------

void TMemQVLElement::KeepContent() {
  TMemQVLBase::KeepContent();
  // The base's content is kept first, then the value, which may be a model object, a typed value
  // or null.
  KeepModelValue(value_);
}

TMemQVLElement* TMemQVLElement::NewLike(std::string_view name, TSuperXanObject* value) const {
  // Each element class overrides NewLike, so Substitute makes a copy of the same class as the
  // original.
  return new TMemQVLElement(name, value);
}

void TMemQVLElement::WriteText(TQVLTextWriter& writer) const {
  writer.Write(Name()).Write(" = ");
  // A member with no value is written as the one form that reads back without a value, rather than
  // as nothing after " = ".
  if (value_ == nullptr) {
    // The one form that reads back as a member without a value.
    writer.Write("MATRIX_3x3[]");
  } else {
    WriteModelValue(value_, writer);
  }
  // Ends the line only if the value did not already end it; nested objects finish their own lines.
  if (!writer.AtLineStart()) writer.EndLine();
}

TSuperXanObject* TMemQVLElement::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  const TMemQVLElement* source = this;
  // A template parameter is never replaced by a same-named argument here; only ordinary members
  // can be overridden by the instance.
  if (!owner.IsParameter(Name())) {
    const std::string path = owner.InstancePath();
    // The key is the instance path plus the name. With path "Frame/Door" and member "Color" it is
    // "Frame/Door/Color"; at the top level it is just "Color".
    const std::string key = path.empty() ? Name() : path + "/" + Name();
    // The scan runs backwards, so Delete(i) does not shift the entries still to visit. Every match
    // is removed, and the last one reached, the earliest in list order, becomes the source.
    for (int i = arguments.Count() - 1; i >= 0; --i) {
      TSuperXanObject* argument = arguments.Object(i);
      if (argument == nullptr || !argument->Is<TMemQVLElement>()) continue;
      auto* element = static_cast<TMemQVLElement*>(argument);
      if (CompareAsciiCaseless(element->Name(), key) != 0) continue;
      arguments.Delete(i);
      source = element;
    }
  }
  // The chosen value, the argument's or the template's own, is itself substituted, so placeholders
  // inside it are replaced as well.
  return NewLike(Name(), SubstituteValue(source->value_, arguments, owner));
}

TMemQVLElement* TMemQVLElementFatherLink::NewLike(std::string_view name, TSuperXanObject* value) const {
  return new TMemQVLElementFatherLink(name, value);
}

void TMemQVLElementFatherLink::WriteText(TQVLTextWriter& writer) const {
  // The value is ignored; the text is always the fixed link form.
  writer.Line(Name() + " = @FatherLink@");
}

TMemQVLElement* TMemQVLElementForTemplate::NewLike(std::string_view name, TSuperXanObject* value) const {
  return new TMemQVLElementForTemplate(name, value);
}

void TMemQVLName::WriteText(TQVLTextWriter& writer) const { writer.Write(name_); }

TSuperXanObject* TMemQVLName::Substitute(TNewList& arguments, TMemQVLTemplate&) {
  TMemQVLName* current = this;
  // The arguments are not taken out of the list here, so one argument can fill placeholders in
  // many names.
  for (TSuperXanObject* argument : arguments) {
    if (argument == nullptr || !argument->Is<TMemQVLElement>()) continue;
    const auto* element = static_cast<const TMemQVLElement*>(argument);
    const std::string placeholder = "<" + element->Name() + ">";
    const size_t at = FindCaseless(current->name_, placeholder);
    if (at == std::string::npos) continue;
    // If the whole name is the placeholder, the argument's value itself is answered. That value
    // may be any kind, not only a name.
    if (placeholder.size() == current->name_.size()) return element->Value();
    std::string replaced = current->name_;
    // Only the first occurrence of each placeholder is replaced, with the argument's name text.
    // For example, "Door<SIDE>" with SIDE = Left becomes "DoorLeft".
    replaced.replace(at, placeholder.size(), NameTextOf(element->Value()));
    // Each replacement makes a new name, and later arguments work on it, so one name can take
    // several placeholders in turn.
    current = new TMemQVLName(replaced);
  }
  return current;
}

const char* TMemQVLBinaryOperation::Sign(TEnumOperationKind kind) {
  switch (kind) {
    case OP_PLUS: return "+";
    case OP_MINUS: return "-";
    case OP_MULT: return "*";
    case OP_DIV: return "div";
  }
  // Any kind outside the four cases is written as "?".
  return "?";
}

void TMemQVLBinaryOperation::KeepContent() {
  TMemQVLBase::KeepContent();
  // Both operands are kept, because evaluation happens later, when the value is assigned.
  KeepModelValue(op1_);
  KeepModelValue(op2_);
}

void TMemQVLBinaryOperation::WriteText(TQVLTextWriter& writer) const {
  WriteOperand(op1_, kind_, false, writer);
  writer.Write(" ").Write(Sign(kind_)).Write(" ");
  WriteOperand(op2_, kind_, true, writer);
}

TSuperXanObject* TMemQVLBinaryOperation::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  // A new operation is always built, even when both operands come back unchanged.
  return new TMemQVLBinaryOperation(kind_, SubstituteValue(op1_, arguments, owner),
                                    SubstituteValue(op2_, arguments, owner));
}

void TMemQVLNil::WriteText(TQVLTextWriter& writer) const { writer.Write("NIL"); }

void TMemQVLDoublet::KeepContent() {
  TMemQVLBase::KeepContent();
  KeepModelValue(value1_);
  KeepModelValue(value2_);
}

void TMemQVLDoublet::WriteText(TQVLTextWriter& writer) const {
  // The pair is written with no space after the comma.
  writer.Write("(");
  WriteModelValue(value1_, writer);
  writer.Write(",");
  WriteModelValue(value2_, writer);
  writer.Write(")");
}

TSuperXanObject* TMemQVLDoublet::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  return new TMemQVLDoublet(SubstituteValue(value1_, arguments, owner),
                            SubstituteValue(value2_, arguments, owner));
}

// ---- Lists -------------------------------------------------------------------------

void TMemQVLItemList::KeepContent() {
  TMemQVLBase::KeepContent();
  for (TSuperXanObject* item : items_) KeepModelValue(item);
}

void TMemQVLItemList::DestroyContent() {
  RunDestroyContentOnce(&items_);
  TMemQVLBase::DestroyContent();
}

// Without this guard, passing the object's own list would clear it before its items were copied.
void TMemQVLItemList::SetItems(TNewList* list) {
  if (list == &items_) return;
  items_.Clear();
  // Items are added one by one through Add, so the depth takes in each of them. The caller's list
  // is not modified.
  if (list != nullptr) AddAll(*list);
}

void TMemQVLItemList::WriteItems(TQVLTextWriter& writer, std::string_view prefix) const {
  writer.Write(prefix).Write("[");
  bool first = true;
  for (TSuperXanObject* item : items_) {
    if (!first) writer.Write(", ");
    first = false;
    if (item == nullptr) {
      // Null items are written as NIL, so the item count survives the round trip.
      writer.Write("NIL");
    } else {
      WriteModelValue(item, writer);
    }
  }
  writer.Write("]");
}

TMemQVLItemList* TMemQVLItemList::SubstituteItems(TNewList& arguments, TMemQVLTemplate& owner) const {
  // Creating the copy from ClassType() keeps the dynamic class, so a map stays a map and object
  // content stays object content.
  auto* copy = static_cast<TMemQVLItemList*>(ClassType().Create());
  for (TSuperXanObject* item : items_) copy->Add(SubstituteValue(item, arguments, owner));
  return copy;
}

void TMemAnyList::WriteText(TQVLTextWriter& writer) const { WriteItems(writer, ""); }

TSuperXanObject* TMemAnyList::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  return SubstituteItems(arguments, owner);
}

void TMemDoubletList::WriteText(TQVLTextWriter& writer) const { WriteItems(writer, "MAP"); }

TSuperXanObject* TMemDoubletList::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  return SubstituteItems(arguments, owner);
}

TMemStringList::TMemStringList() : strings_(new TNewStringList) {}

void TMemStringList::DestroyContent() {
  FreeObjectUnlessHeld(strings_);
  // The pointer is cleared after release, so nothing below can reach the released list.
  strings_ = nullptr;
  TMemQVLBase::DestroyContent();
}

void TMemStringList::SetStringList(TNewStringList* list) {
  // The strings are copied from `list`, which stays the caller's. This expects the owned list to
  // exist, that is, DestroyContent has not run yet.
  strings_->Clear();
  if (list != nullptr) strings_->AddStrings(*list);
}

void TMemStringList::WriteText(TQVLTextWriter& writer) const {
  writer.Write("STRINGLIST[");
  for (int i = 0; i < strings_->Count(); ++i) {
    if (i != 0) writer.Write(", ");
    // Each string goes through TXANBString's text form, so it is written the way a string literal
    // is.
    writer.Write(TXANBString(strings_->Get(i)).TextForm());
  }
  writer.Write("]");
}

template <class TList, class TValue>
TMemValueList<TList, TValue>::TMemValueList() : list_(new TList) {}

template <class TList, class TValue>
void TMemValueList<TList, TValue>::DestroyContent() {
  FreeObjectUnlessHeld(list_);
  list_ = nullptr;
  TMemQVLBase::DestroyContent();
}

template <class TList, class TValue>
void TMemValueList<TList, TValue>::SetList(TList* list) {
  list_->Clear();
  if (list == nullptr) return;
  // Values are copied one by one into the owned list; a null `list` leaves it empty.
  for (const TValue value : list->Values()) list_->Add(value);
}

template <class TList, class TValue>
void TMemValueList<TList, TValue>::WriteValues(TQVLTextWriter& writer, std::string_view prefix) const {
  writer.Write(prefix).Write("[");
  for (int i = 0; i < list_->Count(); ++i) {
    if (i != 0) writer.Write(", ");
    // Floats go through FormatFloatText and integers through std::to_string. No ".0" is added
    // here, because the prefix already fixes the type.
    if constexpr (std::is_floating_point_v<TValue>) {
      writer.Write(FormatFloatText(list_->Get(i)));
    } else {
      writer.Write(std::to_string(list_->Get(i)));
    }
  }
  writer.Write("]");
}

void TMemIntegerList::WriteText(TQVLTextWriter& writer) const { WriteValues(writer, "INTEGERLIST"); }

void TMemSingleList::WriteText(TQVLTextWriter& writer) const { WriteValues(writer, "SINGLELIST"); }

// Explicit instantiations make the member functions defined in this file exist for the two list
// types that the model uses.
template class TMemValueList<TIntegerList, int32_t>;
template class TMemValueList<TSingleList, float>;

// ---- Objects -----------------------------------------------------------------------

void TMemQVLObjectContent::WriteText(TQVLTextWriter& writer) const {
  for (TSuperXanObject* member : Items()) {
    // Only model objects among the members are written. Each one finishes on its own line.
    if (member == nullptr || !member->Is<TMemQVLBase>()) continue;
    static_cast<const TMemQVLBase*>(member)->WriteText(writer);
    if (!writer.AtLineStart()) writer.EndLine();
  }
}

TSuperXanObject* TMemQVLObjectContent::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  return SubstituteItems(arguments, owner);
}

TMemQVLObjectContent& TMemQVLObject::MutableContent() {
  // The content is made on first use, so an object that never got members keeps a null content.
  if (content_ == nullptr) SetObjectContent(new TMemQVLObjectContent);
  return *content_;
}

void TMemQVLObject::SetNameOfClass(const std::string& name) {
  // The name is always interned. The registry is consulted only for a non-empty name, so an empty
  // name leaves the earlier class reference in place.
  name_of_class_ = &InternedName(name);
  if (!name.empty()) class_ref_ = ClassByName(name);
}

TMemQVLObject* TMemQVLObject::CopyHeader(bool strip) const {
  auto* copy = static_cast<TMemQVLObject*>(ClassType().Create());
  std::string_view name = name_;
  if (strip) {
    const size_t slash = name.find('/');
    // Removes everything up to and including the first "/". For example, the argument name
    // "Frame/Door" becomes "Door".
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  }
  copy->SetName(name);
  copy->name_of_class_ = name_of_class_;
  copy->class_ref_ = class_ref_;
  // Subclasses copy their template or prototype name here. The copy starts with no content.
  CopyExtraHeader(*copy);
  return copy;
}

void TMemQVLObject::KeepContent() {
  TMemQVLBase::KeepContent();
  // The content is kept only if there is one; it keeps its members in turn.
  if (content_ != nullptr) content_->Keep();
}

std::string TMemQVLObject::HeaderText() const { return "object " + name_ + ": " + *name_of_class_; }

void TMemQVLObject::WriteText(TQVLTextWriter& writer) const {
  writer.Line(HeaderText());
  // The members are indented between the header line and "end".
  writer.Indent();
  if (content_ != nullptr) content_->WriteText(writer);
  writer.Outdent();
  writer.Line("end");
}

TSuperXanObject* TMemQVLObject::Substitute(TNewList& arguments, TMemQVLTemplate& owner) {
  const std::string path = owner.InstancePath();
  const std::string key = path.empty() ? name_ : path + "/" + name_;
  const TMemQVLObject* source = this;
  bool replaced = false;
  // This is the same backward scan as for elements, but only argument objects whose name equals
  // the path key can replace this object.
  for (int i = arguments.Count() - 1; i >= 0; --i) {
    TSuperXanObject* argument = arguments.Object(i);
    if (argument == nullptr || !argument->Is<TMemQVLObject>()) continue;
    auto* object = static_cast<TMemQVLObject*>(argument);
    if (CompareAsciiCaseless(object->Name(), key) != 0) continue;
    arguments.Delete(i);
    source = object;
    replaced = true;
  }
  // Only a replaced object's name carries the path, so only that name is stripped.
  TMemQVLObject* copy = source->CopyHeader(replaced);
  // "<PARAM>" as the object's or the class's name takes the argument's name.
  const std::string upper_name = UpperAscii(copy->Name());
  // Both names are upper-cased once, before the loop, so a rename made by one argument does not
  // change what later placeholders match.
  const std::string upper_class = UpperAscii(*copy->name_of_class_);
  for (TSuperXanObject* argument : arguments) {
    if (argument == nullptr || !argument->Is<TMemQVLElement>()) continue;
    const auto* element = static_cast<const TMemQVLElement*>(argument);
    const std::string placeholder = "<" + UpperAscii(element->Name()) + ">";
    // Only a name that is exactly "<PARAM>", compared without case, is replaced. Placeholders
    // inside a longer name stay as they are.
    if (placeholder == upper_name) copy->SetName(NameTextOf(element->Value()));
    if (placeholder == upper_class) copy->SetNameOfClass(NameTextOf(element->Value()));
  }
  // The template's own name, not any renamed one, extends the path while the content is
  // substituted. Nested members therefore get keys like "Door/Color".
  owner.PushInstanceName(name_);
  // The source's content is used, so a replacing argument brings its own members, which are then
  // substituted.
  TSuperXanObject* content = SubstituteValue(source->content_, arguments, owner);
  owner.PopInstanceName();
  // SubstituteItems copies the content's class, so the result is an object content, or null when
  // there was none.
  copy->SetObjectContent(static_cast<TMemQVLObjectContent*>(content));
  return copy;
}

std::string TMemQVLObjectWithTemplate::HeaderText() const {
  return "object " + Name() + " :" + "Template(" + name_of_template_ + ")";
}

void TMemQVLObjectWithTemplate::CopyExtraHeader(TMemQVLObject& copy) const {
  // The copy comes from this object's class in CopyHeader, so it has the field being set.
  static_cast<TMemQVLObjectWithTemplate&>(copy).name_of_template_ = name_of_template_;
}

std::string TMemQVLObjectWithPrototype::HeaderText() const {
  return "object " + Name() + " :" + "prototype(" + name_of_prototype_ + ")";
}

void TMemQVLObjectWithPrototype::CopyExtraHeader(TMemQVLObject& copy) const {
  static_cast<TMemQVLObjectWithPrototype&>(copy).name_of_prototype_ = name_of_prototype_;
}

// ---- Templates ---------------------------------------------------------------------

TMemQVLTemplate::TMemQVLTemplate() : parameters_(new TNewStringList), defaults_(new TNewList) {
  // Templates that the stream loader builds are not added to the list of all templates and are not
  // recorded as a dependency.
  if (!ObjectSwitches().constructing_for_load) {
    AllTemplates().push_back(this);
    RecordDependency(nullptr, this);
  }
}

std::vector<TMemQVLTemplate*>& TMemQVLTemplate::AllTemplates() {
  // The vector is never destroyed; entries leave it only in DestroyContent.
  static auto* templates = new std::vector<TMemQVLTemplate*>;
  return *templates;
}

void TMemQVLTemplate::AddParameter(std::string_view name, TSuperXanObject* default_value) {
  // The name with its default, and the default alone, are kept in two parallel lists. The default
  // may be null, and it is counted in the depth.
  parameters_->AddObject(name, default_value);
  defaults_->Add(default_value);
  NoteChild(default_value);
}

bool TMemQVLTemplate::IsParameter(std::string_view name) const {
  return parameters_->IndexOfAscii(name) != -1;
}

// For example, {"Frame", "Door"} gives "Frame/Door", and an empty path gives "".
std::string TMemQVLTemplate::InstancePath() const {
  std::string path;
  for (const std::string& name : instance_path_) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

void TMemQVLTemplate::DefaultElements(TNewList& out) const {
  for (int i = 0; i < parameters_->Count(); ++i) {
    // Only parameters with a default give an element, and each call makes new elements.
    if (TSuperXanObject* value = parameters_->GetObject(i)) {
      out.Add(new TMemQVLElementForTemplate(parameters_->Get(i), value));
    }
  }
}

void TMemQVLTemplate::KeepContent() {
  TMemQVLObject::KeepContent();
  // Defaults are kept together with the template, since instances take them later.
  for (int i = 0; i < parameters_->Count(); ++i) KeepModelValue(parameters_->GetObject(i));
}

std::string TMemQVLTemplate::BaseText() const { return GetNameOfClass(); }

// For template T with parameters X = 1 and Y, this gives "template T [X = 1, Y] : Base". The
// brackets are left out when there are no parameters.
std::string TMemQVLTemplate::HeaderText() const {
  std::string text = "template " + Name();
  if (parameters_->Count() != 0) {
    text += " [";
    for (int i = 0; i < parameters_->Count(); ++i) {
      if (i != 0) text += ", ";
      text += parameters_->Get(i);
      if (const TSuperXanObject* value = parameters_->GetObject(i)) {
        TQVLTextWriter value_text;
        // Each default is written through its own writer, so its text fits inside the header line.
        WriteModelValue(value, value_text);
        text += " = " + value_text.text();
      }
    }
    text += "]";
  }
  return text + " : " + BaseText();
}

TSuperXanObject* TMemQVLTemplate::Instantiate(TQVLLoadInstance*) { return nullptr; }

void TMemQVLTemplate::DestroyContent() {
  CoreDebugLine("XanFree TMemQVLTemplate " + Name());
  // The template is taken out of the table only when it was filed under a key and a table exists.
  if (!registered_key_.empty() && TQVLTemplateTable::Instance() != nullptr) {
    TQVLTemplateTable::Instance()->Remove(registered_key_, this);
  }
  // Leaving AllTemplates before the containers are freed means no walk over that list can reach a
  // destroyed template.
  std::erase(AllTemplates(), this);
  FreeObjectUnlessHeld(parameters_);
  parameters_ = nullptr;
  FreeObjectUnlessHeld(defaults_);
  defaults_ = nullptr;
  TMemQVLObject::DestroyContent();
}

TMemQVLTemplate* TMemQVLTemplateWithTemplate::Base() const {
  TQVLTemplateTable* table = TQVLTemplateTable::Instance();
  // The answer is null when there is no table or no such template. A template built on itself also
  // answers null.
  TMemQVLTemplate* base = table != nullptr ? table->LookupTemplate(name_of_template_) : nullptr;
  return base == this ? nullptr : base;
}

const TMemQVLTemplate* TMemQVLTemplateWithTemplate::RootTemplate() const {
  // Iterative, and ended by a cycle of templates built on each other.
  std::vector<const TMemQVLTemplate*> seen{this};
  // If A is built on B and B on plain C, the answer is C. If A is built on B and B on A, the walk
  // meets A in `seen` and answers null.
  const TMemQVLTemplate* current = Base();
  while (current != nullptr && current->Is<TMemQVLTemplateWithTemplate>()) {
    if (std::find(seen.begin(), seen.end(), current) != seen.end()) return nullptr;
    seen.push_back(current);
    current = static_cast<const TMemQVLTemplateWithTemplate*>(current)->Base();
  }
  return current;
}

std::string TMemQVLTemplateWithTemplate::GetNameOfClass() const {
  const TMemQVLTemplate* root = RootTemplate();
  // With no root, from a missing base or a cycle, the class name is empty.
  return root != nullptr ? root->GetNameOfClass() : std::string();
}

const TXanClass* TMemQVLTemplateWithTemplate::ClassReference() const {
  const TMemQVLTemplate* root = RootTemplate();
  return root != nullptr ? root->ClassReference() : nullptr;
}

// ---- Top level ---------------------------------------------------------------------

void TMemQVL::WriteText(TQVLTextWriter& writer) const {
  for (TSuperXanObject* declaration : Declarations()) {
    // Only model declarations are written, each ended on its own line.
    if (declaration == nullptr || !declaration->Is<TMemQVLBase>()) continue;
    static_cast<const TMemQVLBase*>(declaration)->WriteText(writer);
    if (!writer.AtLineStart()) writer.EndLine();
  }
}

// The list of names is owned and released in DestroyContent.
TMemQVLGroupPrototype::TMemQVLGroupPrototype() : names_(new TNewStringList) {}

void TMemQVLGroupPrototype::KeepContent() {
  TMemQVLBase::KeepContent();
  if (content_ != nullptr) content_->Keep();
}

void TMemQVLGroupPrototype::WriteText(TQVLTextWriter& writer) const {
  std::string names;
  for (int i = 0; i < names_->Count(); ++i) {
    if (i != 0) names += ", ";
    names += names_->Get(i);
  }
  // The header line lists the names, for example "GroupPrototype = [A, B]". The objects follow,
  // indented, up to "end".
  writer.Line("GroupPrototype = [" + names + "]");
  writer.Indent();
  if (content_ != nullptr) content_->WriteText(writer);
  writer.Outdent();
  writer.Line("end");
}

void TMemQVLGroupPrototype::DestroyContent() {
  FreeObjectUnlessHeld(names_);
  names_ = nullptr;
  TMemQVLBase::DestroyContent();
}

TMemQVLHeaderContent::TMemQVLHeaderContent() : authors_(new TNewStringList) {}

void TMemQVLHeaderContent::WriteText(TQVLTextWriter& writer) const {
  // The parts are written in the order day, month, year, hour, minute, second.
  const TXANBDate::TParts parts = TXANBDate::Decode(date);
  writer.Line("HEADER");
  writer.Line("\tDATE = DATE[" + std::to_string(parts.day) + ", " + std::to_string(parts.month) + ", " +
              std::to_string(parts.year) + ", " + std::to_string(parts.hour) + ", " +
              std::to_string(parts.minute) + ", " + std::to_string(parts.second) + "]");
  // A Float token (a digit after the "."), so that the header reads back.
  std::string version_text = FormatFloatText(version);
  // A whole version such as 3 is written as "3.0"; "3.5" is left as it is.
  if (version_text.find('.') == std::string::npos) version_text += ".0";
  writer.Line("\tVERSION = " + version_text);
  writer.Line("\tCOMMENTAIRE = " + TXANBString(comment).TextForm());
  std::string authors = "\tAUTEURS = STRINGLIST[";
  for (int i = 0; i < authors_->Count(); ++i) {
    if (i != 0) authors += ", ";
    // Author names are written the same way as string literals.
    authors += TXANBString(authors_->Get(i)).TextForm();
  }
  writer.Line(authors + "]");
  writer.Line("END");
}

void TMemQVLHeaderContent::DestroyContent() {
  FreeObjectUnlessHeld(authors_);
  authors_ = nullptr;
  TMemQVLBase::DestroyContent();
}

void TMemQVLNamespace::WriteText(TQVLTextWriter& writer) const {
  // Any kind other than kPrivate is written as PUBLIC.
  writer.Line(std::string("NAMESPACE ") + (kind == kPrivate ? "PRIVATE " : "PUBLIC ") + name);
}

}  // namespace xan
