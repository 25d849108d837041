// The in-memory model of QVL text: what the parser builds and what the
// object database instantiates. Named object declarations with a class and
// members, templates with parameters, objects from templates or
// prototypes, inherited objects, members (a name and a value), names to
// resolve, binary operations kept for later evaluation, lists, pairs, the
// header and namespaces. The model writes itself back as QVL text,
// substitutes template parameters, and creates and fills live objects.
//
// Ownership: model objects register with the current deallocation list
// when they are made and are freed with it unless kept; a model object
// never owns the model objects and values it refers to (the list does),
// only its own containers. Keep marks an object and everything it refers
// to, so that a kept tree survives whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/class_block_allocator.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/xan_object.h"
#include "persistence/value_lists.h"

namespace xan {

class TQVLLoadInstance;
class TQVLTextWriter;
class TMemQVLTemplate;
class TMemQVLObjectContent;
class TXANBBase;

// The one copy of a member or class name's text, made on first use and kept
// for the process (such names are few: the classes the data fills and their
// properties).
const std::string& InternedName(std::string_view name);
// A name that InternedName gave, taken as it is.
struct TInternedName {
  const std::string& text;
};

// Marks a model object or a typed value kept (null-safe).
void KeepModelValue(TSuperXanObject* value);
// Writes a member value: a model object's text, a typed value's text form,
// nothing for null.
void WriteModelValue(const TSuperXanObject* value, TQVLTextWriter& writer);

class TMemQVLBase : public TSuperXanObjectFlaged {
  XAN_CLASS(TMemQVLBase, TSuperXanObjectFlaged)

 public:
  // Registers with the current deallocation list (RegisterWithParser).
  TMemQVLBase();

  // Marks the object and everything it refers to kept (once: an object
  // already kept is left, which also ends cycles).
  void Keep();
  // The syntax node that stands for this object; nodes belong to the
  // deallocation list of the load that makes them.
  virtual TSuperXanObjectFlaged* MakeNode() const { return nullptr; }
  // Registers with the current deallocation list, unless a nested
  // construction is running.
  virtual void RegisterWithParser();
  // Puts this object's value into the named property of the live object
  // `target`; `context` names the object being filled (messages).
  virtual void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                                std::string_view property_name);
  // MakeNode's answer, made once and marked kept with the object.
  TSuperXanObjectFlaged* CachedNode();
  // The QVL text of the object, as lines.
  virtual void WriteText(TQVLTextWriter& writer) const;
  // A live object (objects only); the load record holds it.
  virtual TSuperXanObject* Instantiate(TQVLLoadInstance* load);
  // Applies the members to a live object.
  virtual void Fill(TSuperXanObject& /*live*/, TQVLLoadInstance* /*load*/, std::string_view /*context*/) {}
  // A copy with the template parameters replaced: `arguments` are the
  // instance's members (matched ones are taken out of it), `owner` the
  // template being instantiated. Objects without parameters answer
  // themselves.
  virtual TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner);
  // The live value of an item of a list or a map (objects created, names
  // looked up, operations evaluated, lists built); null when there is none
  // yet. `pending` is set when a name is still to be found.
  virtual TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending);

  // Model objects are shared: each extra holder raises the use count, and
  // giving the object up lowers it while it is above zero.
  void AddUse() { ++use_count_; }
  void FreeObject() override;
  void DestroyContent() override;

  // How deep the model objects it refers to nest: 0 when it refers to
  // none, else one more than the deepest. The parser bounds it, so that
  // the recursive walks over the model stay shallow.
  int Depth() const { return depth_; }
  static int DepthOf(const TSuperXanObject* value) {
    return value != nullptr && value->Is<TMemQVLBase>() ? static_cast<const TMemQVLBase*>(value)->depth_ : -1;
  }

 protected:
  // Keeps what the object refers to.
  virtual void KeepContent() {}
  // Takes a new child into the depth.
  void NoteChild(const TSuperXanObject* child) {
    const int child_depth = DepthOf(child) + 1;
    if (child_depth > depth_) depth_ = child_depth;
  }

 private:
  // Few objects ever give a node (constants and semantic-group values that
  // names resolve to): the nodes live in a table beside the objects, and
  // each object carries only this mark.
  bool has_cached_node_ = false;
  int use_count_ = 0;
  int depth_ = 0;
};

// Substitutes a member value: model objects recursively, typed values and
// null shared.
TSuperXanObject* SubstituteValue(TSuperXanObject* value, TNewList& arguments, TMemQVLTemplate& owner);

// ---- Members -------------------------------------------------------------------

// A member "name = value"; the value is a model object, a typed value, or
// null when the text gave none.
class TMemQVLElement : public TMemQVLBase {
  XAN_CLASS(TMemQVLElement, TMemQVLBase)
  XAN_PUBLISHED(TMemQVLElement) {
    return {XanProp<&TMemQVLElement::Name, &TMemQVLElement::SetNameProperty>("Name"),
            XanProp<&TMemQVLElement::Value, &TMemQVLElement::SetValue>("Value")};
  }

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TMemQVLElement, true)
  TMemQVLElement() = default;
  TMemQVLElement(std::string_view name, TSuperXanObject* value)
      : TMemQVLElement(TInternedName{InternedName(name)}, value) {}
  TMemQVLElement(TInternedName name, TSuperXanObject* value) : name_(&name.text), value_(value) {
    NoteChild(value);
  }
  const std::string& Name() const { return *name_; }
  void SetName(std::string_view name) { name_ = &InternedName(name); }
  TSuperXanObject* Value() const { return value_; }
  void SetValue(TSuperXanObject* value) {
    value_ = value;
    NoteChild(value);
  }

  void KeepContent() override;
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;

 protected:
  // A new element of this class with the name and value.
  virtual TMemQVLElement* NewLike(std::string_view name, TSuperXanObject* value) const;

 private:
  void SetNameProperty(const std::string& name) { SetName(name); }
  // Members of many objects share a few names: each text is held once.
  const std::string* name_ = &InternedName({});
  TSuperXanObject* value_ = nullptr;
};

// "name = @FATHERLINK@": the property takes the object that encloses the
// one being filled.
class TMemQVLElementFatherLink : public TMemQVLElement {
  XAN_CLASS(TMemQVLElementFatherLink, TMemQVLElement)

 public:
  using TMemQVLElement::TMemQVLElement;
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;

 protected:
  TMemQVLElement* NewLike(std::string_view name, TSuperXanObject* value) const override;
};

// A template parameter's default.
class TMemQVLElementForTemplate : public TMemQVLElement {
  XAN_CLASS(TMemQVLElementForTemplate, TMemQVLElement)

 public:
  using TMemQVLElement::TMemQVLElement;

 protected:
  TMemQVLElement* NewLike(std::string_view name, TSuperXanObject* value) const override;
};

// A reference by name, possibly with template placeholders ("<NAME>").
class TMemQVLName : public TMemQVLBase {
  XAN_CLASS(TMemQVLName, TMemQVLBase)
  XAN_PUBLISHED(TMemQVLName) { return {XanProp<&TMemQVLName::name_>("Name")}; }

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TMemQVLName, true)
  TMemQVLName() = default;
  explicit TMemQVLName(std::string_view name) : name_(name) {}
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = std::string(name); }

  TSuperXanObjectFlaged* MakeNode() const override;
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;

 private:
  std::string name_;
};

enum TEnumOperationKind : uint8_t { OP_PLUS = 0, OP_MINUS = 1, OP_MULT = 2, OP_DIV = 3 };
XAN_ENUM_TYPE(TEnumOperationKind, "OP_PLUS", "OP_MINUS", "OP_MULT", "OP_DIV")

// An operation on operands that were not known while parsing (names),
// evaluated when the value is assigned.
class TMemQVLBinaryOperation : public TMemQVLBase {
  XAN_CLASS(TMemQVLBinaryOperation, TMemQVLBase)
  XAN_PUBLISHED(TMemQVLBinaryOperation) {
    return {XanProp<&TMemQVLBinaryOperation::kind_>("OperationKind"),
            XanProp<&TMemQVLBinaryOperation::op1_>("Op1"), XanProp<&TMemQVLBinaryOperation::op2_>("Op2")};
  }

 public:
  TMemQVLBinaryOperation() = default;
  TMemQVLBinaryOperation(TEnumOperationKind kind, TSuperXanObject* op1, TSuperXanObject* op2)
      : kind_(kind), op1_(op1), op2_(op2) {
    NoteChild(op1);
    NoteChild(op2);
  }
  TEnumOperationKind OperationKind() const { return kind_; }
  TSuperXanObject* Op1() const { return op1_; }
  TSuperXanObject* Op2() const { return op2_; }

  // The typed value of the operation (a new model value, registered with
  // the current list), or null after the incompatible-types message.
  TXANBBase* Evaluate(TQVLLoadInstance* load) const;

  void KeepContent() override;
  TSuperXanObjectFlaged* MakeNode() const override;
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;

  // The operator's text: "+", "-", "*" or "div".
  static const char* Sign(TEnumOperationKind kind);

 private:
  TEnumOperationKind kind_ = OP_PLUS;
  TSuperXanObject* op1_ = nullptr;
  TSuperXanObject* op2_ = nullptr;
};

class TMemQVLNil : public TMemQVLBase {
  XAN_CLASS(TMemQVLNil, TMemQVLBase)

 public:
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
};

// A pair of a map.
class TMemQVLDoublet : public TMemQVLBase {
  XAN_CLASS(TMemQVLDoublet, TMemQVLBase)
  XAN_PUBLISHED(TMemQVLDoublet) {
    return {XanProp<&TMemQVLDoublet::value1_>("Value1"), XanProp<&TMemQVLDoublet::value2_>("Value2")};
  }

 public:
  TMemQVLDoublet() = default;
  TMemQVLDoublet(TSuperXanObject* value1, TSuperXanObject* value2) : value1_(value1), value2_(value2) {
    NoteChild(value1);
    NoteChild(value2);
  }
  TSuperXanObject* Value1() const { return value1_; }
  TSuperXanObject* Value2() const { return value2_; }

  void KeepContent() override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;

 private:
  TSuperXanObject* value1_ = nullptr;
  TSuperXanObject* value2_ = nullptr;
};

// ---- Lists -----------------------------------------------------------------------

// Base of the model's lists: an owned list of items (model objects,
// typed values or null).
class TMemQVLItemList : public TMemQVLBase {
  XAN_CLASS(TMemQVLItemList, TMemQVLBase)

 public:
  TNewList& Items() const { return items_; }
  void Add(TSuperXanObject* item) {
    items_.Add(item);
    NoteChild(item);
  }
  void InsertFront(TSuperXanObject* item) {
    items_.Insert(0, item);
    NoteChild(item);
  }
  void AddAll(const TNewList& items) {
    for (TSuperXanObject* item : items) Add(item);
  }

  void KeepContent() override;
  void DestroyContent() override;
  // The items list is part of this object: a property copier gives up the
  // list it stores, never this one.
  bool KeepsOwnPropertyValue(const TPropInfo& /*property*/) const override { return true; }

 protected:
  // The list property's setter: takes the items of `list`, which stays the
  // caller's.
  void SetItems(TNewList* list);
  TNewList* ItemsList() const { return &items_; }
  // Writes "prefix[" items separated by ", " "]".
  void WriteItems(TQVLTextWriter& writer, std::string_view prefix) const;
  // A copy of this list's class with every item substituted.
  TMemQVLItemList* SubstituteItems(TNewList& arguments, TMemQVLTemplate& owner) const;

 private:
  // Held inside the object rather than beside it: a parse makes a content
  // list for every object and a list for every "[...]", and one allocation
  // each is what they cost.
  mutable TNewList items_;
};

// "[" items "]".
class TMemAnyList : public TMemQVLItemList {
  XAN_CLASS(TMemAnyList, TMemQVLItemList)
  XAN_PUBLISHED(TMemAnyList) { return {XanProp<&TMemAnyList::ItemsList, &TMemAnyList::SetItems>("AnyList")}; }

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TMemAnyList, true)
  TNewList& AnyList() const { return Items(); }

  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;

  // A new live list of the items' values, with a list corrector queued for
  // every name still to be found; `expanded` picks TNewList_QVLExpanded.
  TNewList* BuildLiveList(TQVLLoadInstance* load, bool expanded) const;
};

// "MAP[" pairs "]".
class TMemDoubletList : public TMemQVLItemList {
  XAN_CLASS(TMemDoubletList, TMemQVLItemList)
  XAN_PUBLISHED(TMemDoubletList) {
    return {XanProp<&TMemDoubletList::ItemsList, &TMemDoubletList::SetItems>("DoubletList")};
  }

 public:
  TNewList& DoubletList() const { return Items(); }

  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;
};

// "STRINGLIST[" strings "]".
class TMemStringList : public TMemQVLBase {
  XAN_CLASS(TMemStringList, TMemQVLBase)
  XAN_PUBLISHED(TMemStringList) {
    return {XanProp<&TMemStringList::StringListObject, &TMemStringList::SetStringList>("StringList")};
  }

 public:
  TMemStringList();
  TNewStringList& StringList() const { return *strings_; }

  void DestroyContent() override;
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;

 private:
  TNewStringList* StringListObject() const { return strings_; }
  void SetStringList(TNewStringList* list);
  TNewStringList* strings_;
};

// A list of plain values written "PREFIX[" values "]".
template <class TList, class TValue>
class TMemValueList : public TMemQVLBase {
 public:
  TMemValueList();
  TList& List() const { return *list_; }
  void Add(TValue value) { list_->Add(value); }

  void DestroyContent() override;
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;

 protected:
  TList* ListObject() const { return list_; }
  void SetList(TList* list);
  void WriteValues(TQVLTextWriter& writer, std::string_view prefix) const;

 private:
  TList* list_;
};

// "INTEGERLIST[" integers "]".
class TMemIntegerList : public TMemValueList<TIntegerList, int32_t> {
  XAN_CLASS(TMemIntegerList, TMemQVLBase)
  XAN_PUBLISHED(TMemIntegerList) {
    return {XanProp<&TMemIntegerList::ListObject, &TMemIntegerList::SetList>("IntegerList")};
  }

 public:
  TIntegerList& IntegerList() const { return List(); }
  void WriteText(TQVLTextWriter& writer) const override;
};

// "SINGLELIST[" singles "]".
class TMemSingleList : public TMemValueList<TSingleList, float> {
  XAN_CLASS(TMemSingleList, TMemQVLBase)
  XAN_PUBLISHED(TMemSingleList) {
    return {XanProp<&TMemSingleList::ListObject, &TMemSingleList::SetList>("SingleList")};
  }

 public:
  TSingleList& SingleList() const { return List(); }
  void WriteText(TQVLTextWriter& writer) const override;
};

// ---- Objects ---------------------------------------------------------------------

// The members of an object, in source order: elements and nested objects.
class TMemQVLObjectContent : public TMemQVLItemList {
  XAN_CLASS(TMemQVLObjectContent, TMemQVLItemList)
  XAN_PUBLISHED(TMemQVLObjectContent) {
    return {XanProp<&TMemQVLObjectContent::ItemsList, &TMemQVLObjectContent::SetItems>("ElementList")};
  }

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TMemQVLObjectContent, true)
  TNewList& ElementList() const { return Items(); }

  TSuperXanObjectFlaged* MakeNode() const override;
  void WriteText(TQVLTextWriter& writer) const override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;
  // Element by element: values into properties (a failing member is
  // skipped), nested objects created through the object database.
  void Fill(TSuperXanObject& live, TQVLLoadInstance* load, std::string_view context) override;
};

// "object Name : Class ... end".
class TMemQVLObject : public TMemQVLBase {
  XAN_CLASS(TMemQVLObject, TMemQVLBase)
  XAN_PUBLISHED(TMemQVLObject) {
    return {XanProp<&TMemQVLObject::ObjectContent, &TMemQVLObject::SetObjectContent>("ObjectContent"),
            XanProp<&TMemQVLObject::name_>("Name"),
            XanProp<&TMemQVLObject::GetNameOfClassField, &TMemQVLObject::SetNameOfClass>("NameOfClass")};
  }

 public:
  XAN_CLASS_BLOCK_ALLOCATION(TMemQVLObject, true)
  // The members; null until the object has some.
  TMemQVLObjectContent* ObjectContent() const { return content_; }
  // The members, made empty when there are none yet.
  TMemQVLObjectContent& MutableContent();
  void SetObjectContent(TMemQVLObjectContent* content) {
    content_ = content;
    NoteChild(content);
  }
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = std::string(name); }
  // Also looks the class up in the class registry when not empty.
  void SetNameOfClass(const std::string& name);

  virtual std::string GetNameOfClass() const { return *name_of_class_; }
  // The registered class of the class name, or null.
  virtual const TXanClass* ClassReference() const { return class_ref_; }
  // A new object of this class with the name (its part after the first
  // "/" with `strip`) and the class name, and an empty content.
  virtual TMemQVLObject* CopyHeader(bool strip) const;

  void KeepContent() override;
  void WriteText(TQVLTextWriter& writer) const override;
  // A live object of the class reference, held by the load record, filled
  // with the members; null (and a warning) for a class nobody registered.
  TSuperXanObject* Instantiate(TQVLLoadInstance* load) override;
  void Fill(TSuperXanObject& live, TQVLLoadInstance* load, std::string_view context) override;
  TSuperXanObject* Substitute(TNewList& arguments, TMemQVLTemplate& owner) override;
  // As a property value: created through the object database and stored.
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;
  TSuperXanObject* InstantiateValue(TQVLLoadInstance* load, bool& pending) override;

 protected:
  // The first line of the text form.
  virtual std::string HeaderText() const;
  // Copies the template or prototype name into a copy made by CopyHeader.
  virtual void CopyExtraHeader(TMemQVLObject& /*copy*/) const {}

 private:
  const std::string& GetNameOfClassField() const { return *name_of_class_; }
  TMemQVLObjectContent* content_ = nullptr;
  std::string name_;
  // Many objects share a class: its name is held once (InternedName).
  const std::string* name_of_class_ = &InternedName({});
  const TXanClass* class_ref_ = nullptr;
};

// "object Name : TEMPLATE(T) ... end".
class TMemQVLObjectWithTemplate : public TMemQVLObject {
  XAN_CLASS(TMemQVLObjectWithTemplate, TMemQVLObject)
  XAN_PUBLISHED(TMemQVLObjectWithTemplate) {
    return {XanProp<&TMemQVLObjectWithTemplate::name_of_template_>("NameOfTemplate")};
  }

 public:
  const std::string& NameOfTemplate() const { return name_of_template_; }
  void SetNameOfTemplate(std::string_view name) { name_of_template_ = std::string(name); }

  // The template's.
  std::string GetNameOfClass() const override;
  const TXanClass* ClassReference() const override;
  TSuperXanObject* Instantiate(TQVLLoadInstance* load) override;

 protected:
  std::string HeaderText() const override;
  void CopyExtraHeader(TMemQVLObject& copy) const override;

 private:
  std::string name_of_template_;
};

// "object Name : PROTOTYPE(P) ... end": a deep copy of the live object P
// with the members applied over it.
class TMemQVLObjectWithPrototype : public TMemQVLObject {
  XAN_CLASS(TMemQVLObjectWithPrototype, TMemQVLObject)
  XAN_PUBLISHED(TMemQVLObjectWithPrototype) {
    return {XanProp<&TMemQVLObjectWithPrototype::name_of_prototype_>("NameOfPrototype")};
  }

 public:
  const std::string& NameOfPrototype() const { return name_of_prototype_; }
  void SetNameOfPrototype(std::string_view name) { name_of_prototype_ = std::string(name); }

  TSuperXanObject* Instantiate(TQVLLoadInstance* load) override;

 protected:
  std::string HeaderText() const override;
  void CopyExtraHeader(TMemQVLObject& copy) const override;

 private:
  std::string name_of_prototype_;
};

// "inherited ... end": the sub-object a property already holds, copied,
// with these members changed.
class TMemQVLInheritedObject : public TMemQVLObject {
  XAN_CLASS(TMemQVLInheritedObject, TMemQVLObject)

 public:
  void AssignToProperty(TSuperXanObject& target, TQVLLoadInstance* load, std::string_view context,
                        std::string_view property_name) override;

 protected:
  std::string HeaderText() const override { return "inherited"; }
};

// "template Name [params] : Class ... end".
class TMemQVLTemplate : public TMemQVLObject {
  XAN_CLASS(TMemQVLTemplate, TMemQVLObject)
  XAN_PUBLISHED(TMemQVLTemplate) {
    return {XanProp<&TMemQVLTemplate::parameters_>("NameListWithOptValue"),
            XanProp<&TMemQVLTemplate::defaults_>("SpecialNameListWithOptValue_ObjectList"),
            XanProp<&TMemQVLTemplate::full_file_name_>("FullFileName")};
  }

 public:
  // Outside the stream loader: joins AllTemplates() and the dependency
  // packet of the running parse.
  TMemQVLTemplate();

  // Parameter names in order; each entry's object is its default value or null.
  TNewStringList& NameListWithOptValue() const { return *parameters_; }
  void AddParameter(std::string_view name, TSuperXanObject* default_value);
  bool IsParameter(std::string_view name) const;
  const std::string& FullFileName() const { return full_file_name_; }
  void SetFullFileName(std::string_view name) { full_file_name_ = std::string(name); }
  // The key the template table files it under (empty when it is not filed).
  const std::string& RegisteredKey() const { return registered_key_; }
  void SetRegisteredKey(std::string_view key) { registered_key_ = std::string(key); }

  // The instance path: the names of the objects being substituted.
  void PushInstanceName(std::string_view name) { instance_path_.emplace_back(name); }
  void PopInstanceName() { instance_path_.pop_back(); }
  std::string InstancePath() const;

  // A live object of the template's class filled from the arguments.
  virtual TSuperXanObject* InstantiateTemplate(TNewList& arguments, std::string_view name,
                                               TQVLLoadInstance* load);
  // Turns the instance's members into the member list to fill with: the
  // template's members substituted, then the instance's members that are
  // not parameters.
  virtual void InstantiateInto(TSuperXanObject& live, TNewList& arguments, TQVLLoadInstance* load);

  // The defaults as elements (new model objects).
  void DefaultElements(TNewList& out) const;
  // An object content holding one TMemQVLElementForTemplate per parameter
  // that has a default.
  TSuperXanObjectFlaged* MakeNode() const override;

  void KeepContent() override;
  // Templates are not instantiated themselves: null.
  TSuperXanObject* Instantiate(TQVLLoadInstance* load) override;
  void DestroyContent() override;

  // Every template that exists, in creation order.
  static std::vector<TMemQVLTemplate*>& AllTemplates();

 protected:
  std::string HeaderText() const override;
  // The text of the part after ":" in the header.
  virtual std::string BaseText() const;

 private:
  TNewStringList* parameters_;
  TNewList* defaults_;
  std::vector<std::string> instance_path_;
  std::string full_file_name_;
  std::string registered_key_;
};

// "template Name [params] : PROTOTYPE(P) ... end".
class TMemQVLTemplateWithPrototype : public TMemQVLTemplate {
  XAN_CLASS(TMemQVLTemplateWithPrototype, TMemQVLTemplate)
  XAN_PUBLISHED(TMemQVLTemplateWithPrototype) {
    return {XanProp<&TMemQVLTemplateWithPrototype::name_of_prototype_>("NameOfPrototype")};
  }

 public:
  const std::string& NameOfPrototype() const { return name_of_prototype_; }
  void SetNameOfPrototype(std::string_view name) { name_of_prototype_ = std::string(name); }

  // A deep copy of the prototype's live object, filled from the arguments.
  TSuperXanObject* InstantiateTemplate(TNewList& arguments, std::string_view name,
                                       TQVLLoadInstance* load) override;

 protected:
  std::string BaseText() const override { return "prototype(" + name_of_prototype_ + ")"; }

 private:
  std::string name_of_prototype_;
};

// "template Name [params] : TEMPLATE(T) ... end": T's members come first.
class TMemQVLTemplateWithTemplate : public TMemQVLTemplate {
  XAN_CLASS(TMemQVLTemplateWithTemplate, TMemQVLTemplate)
  XAN_PUBLISHED(TMemQVLTemplateWithTemplate) {
    return {XanProp<&TMemQVLTemplateWithTemplate::name_of_template_>("NameOfTemplate")};
  }

 public:
  const std::string& NameOfTemplate() const { return name_of_template_; }
  void SetNameOfTemplate(std::string_view name) { name_of_template_ = std::string(name); }

  std::string GetNameOfClass() const override;
  const TXanClass* ClassReference() const override;
  void InstantiateInto(TSuperXanObject& live, TNewList& arguments, TQVLLoadInstance* load) override;

 protected:
  std::string BaseText() const override { return "template(" + name_of_template_ + ")"; }

 private:
  // The base template, or null.
  TMemQVLTemplate* Base() const;
  // The first template down the chain of bases that is not built on
  // another one (its class is the class); null for a cycle.
  const TMemQVLTemplate* RootTemplate() const;
  std::string name_of_template_;
};

// ---- Top level -------------------------------------------------------------------

// A list of top-level declarations.
class TMemQVL : public TMemQVLItemList {
  XAN_CLASS(TMemQVL, TMemQVLItemList)

 public:
  TNewList& Declarations() const { return Items(); }
  void WriteText(TQVLTextWriter& writer) const override;
};

// The result of a parse.
class TMemQVL_Start : public TMemQVL {
  XAN_CLASS(TMemQVL_Start, TMemQVL)
};

// The objects of a group prototype.
class TMemQVLGroupPrototypeContent : public TMemQVL {
  XAN_CLASS(TMemQVLGroupPrototypeContent, TMemQVL)
};

// "GroupPrototype = [names] objects end".
class TMemQVLGroupPrototype : public TMemQVLBase {
  XAN_CLASS(TMemQVLGroupPrototype, TMemQVLBase)

 public:
  TMemQVLGroupPrototype();
  TNewStringList& ParameterNames() const { return *names_; }
  TMemQVLGroupPrototypeContent* Content() const { return content_; }
  void SetContent(TMemQVLGroupPrototypeContent* content) {
    content_ = content;
    NoteChild(content);
  }

  void KeepContent() override;
  void WriteText(TQVLTextWriter& writer) const override;
  void DestroyContent() override;

 private:
  TNewStringList* names_;
  TMemQVLGroupPrototypeContent* content_ = nullptr;
};

// "HEADER ... END".
class TMemQVLHeaderContent : public TMemQVLBase {
  XAN_CLASS(TMemQVLHeaderContent, TMemQVLBase)

 public:
  TMemQVLHeaderContent();
  double date = 0;
  long double version = 0;
  std::string comment;
  TNewStringList& Authors() const { return *authors_; }

  void WriteText(TQVLTextWriter& writer) const override;
  void DestroyContent() override;

 private:
  TNewStringList* authors_;
};

// "NAMESPACE PUBLIC|PRIVATE name".
class TMemQVLNamespace : public TMemQVLBase {
  XAN_CLASS(TMemQVLNamespace, TMemQVLBase)

 public:
  static constexpr uint8_t kPublic = 0;
  static constexpr uint8_t kPrivate = 1;
  uint8_t kind = kPublic;
  std::string name;

  void WriteText(TQVLTextWriter& writer) const override;
};

}  // namespace xan
