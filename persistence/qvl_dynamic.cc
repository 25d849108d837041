// Dynamic values: paths into the object database standing for typed values.
#include "persistence/qvl_dynamic.h"

#include "persistence/class_registry.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanQVLDynamic)
XAN_IMPLEMENT_CLASS(TXanQVLDynamicInteger)
XAN_IMPLEMENT_CLASS(TXanQVLDynamicExtended)
XAN_IMPLEMENT_CLASS(TXanQVLDynamicString)
XAN_IMPLEMENT_CLASS(TXanQVLDynamicObject)

namespace {

// The database's current answer for a path; a temporary answer is given up
// by the holder's destructor.
struct TDatabaseAnswer {
  // With no database instance, `found` keeps its default, so the answer reports no object and the
  // destructor frees nothing.
  explicit TDatabaseAnswer(std::string_view path) {
    if (TQVLDatabase* database = TQVLDatabase::Instance()) found = database->Find(path, {});
  }
  ~TDatabaseAnswer() {
    // Only a temporary answer is freed. Any other answer is an object that stays with the
    // database.
    if (found.is_temporary) FreeObject(found.object);
  }
  TDatabaseAnswer(const TDatabaseAnswer&) = delete;
  TDatabaseAnswer& operator=(const TDatabaseAnswer&) = delete;
  TQVLDatabase::TFound found;
};

}  // namespace

// Every instance joins the list when constructed, including the copies CopyFor makes.
TXanQVLDynamic::TXanQVLDynamic() { AllDynamicValues().AddLast(this); }

TXanListWithAdd& TXanQVLDynamic::AllDynamicValues() {
  // Lives until the end of the process, like the values it lists.
  static TXanListWithAdd* list = new TXanListWithAdd;
  return *list;
}

void TXanQVLDynamic::Bind(TXANBBase* value) {
  typed_value_ = value;
  // The back link lets the typed value find its path. DestroyContent clears it only while it still
  // points at this object.
  if (value != nullptr) value->set_symbolic_source(this);
}

bool TXanQVLDynamic::StoreIntoProperty(TSuperXanObject& object, std::string_view property_name) const {
  // The TObjectPtr frees the model value on every return path, whether or not the property took
  // it. The base MakeModelValue gives null, so the base class always answers false.
  TObjectPtr<TSuperXanObject> value(MakeModelValue());
  if (value == nullptr || !value->Is<TXANBBase>()) return false;
  return static_cast<TXANBBase*>(value.get())->WriteToProperty(object, property_name);
}

TXanQVLDynamic* TXanQVLDynamic::CopyFor(TXANBBase& value) const {
  // Creating through the runtime class keeps a string dynamic value a string one. The copy's
  // constructor links it into AllDynamicValues too. `typed_value_` is set directly, without Bind,
  // so the copy does not become the typed value's symbolic source.
  auto* copy = static_cast<TXanQVLDynamic*>(ClassType().Create());
  copy->value_ = value_;
  copy->typed_value_ = &value;
  return copy;
}

TSuperXanObject* TXanQVLDynamic::MakeFromDatabase(std::string_view model_class) const {
  const TXanClass* cls = ClassByName(model_class);
  if (cls == nullptr) return nullptr;
  // The model class is resolved before the database is queried, so an unknown class name costs no
  // lookup.
  TDatabaseAnswer answer(value_);
  if (answer.found.object == nullptr || !answer.found.object->Is<TXANBBase>()) return nullptr;
  TObjectPtr<TSuperXanObject> made(cls->Create());
  if (!made->Is<TXANBBase>()) return nullptr;
  // AssignFrom copies from the database answer, which TDatabaseAnswer frees afterwards if it was
  // temporary. Only the newly made value leaves this method.
  static_cast<TXANBBase*>(made.get())->AssignFrom(static_cast<const TXANBBase&>(*answer.found.object));
  return made.release();
}

void TXanQVLDynamic::DestroyContent() {
  // A copy from CopyFor shares the typed value without being its source. Destroying that copy
  // therefore leaves the original's back link in place.
  if (typed_value_ != nullptr && typed_value_->symbolic_source() == this) {
    typed_value_->set_symbolic_source(nullptr);
  }
  typed_value_ = nullptr;
  TXanListNode::DestroyContent();
}

TSuperXanObject* TXanQVLDynamicObject::MakeModelValue() const {
  // The model value is a TMemQVLName whose Name is the path itself, not the object found at it.
  // The result is null when that class or its settable Name property is missing.
  const TXanClass* cls = ClassByName("TMemQVLName");
  if (cls == nullptr) return nullptr;
  TObjectPtr<TSuperXanObject> name(cls->Create());
  const TPropInfo* property = name->ClassType().FindPublishedProperty("Name");
  if (property == nullptr || property->set_string == nullptr) return nullptr;
  property->set_string(*name, Value());
  return name.release();
}

bool TXanQVLDynamicObject::StoreIntoProperty(TSuperXanObject& object, std::string_view property_name) const {
  TDatabaseAnswer answer(Value());
  // A temporary answer is refused. The property would otherwise keep an object that this answer's
  // destructor frees when the call returns.
  if (answer.found.object == nullptr || answer.found.is_temporary) return false;
  const TPropInfo* property = object.ClassType().FindPublishedProperty(property_name);
  // Only object-typed published properties qualify, and AssignValue still checks the value against
  // the declared class.
  return property != nullptr && property->kind == TTypeKind::tkClass &&
         AssignValue(object, *property, answer.found.object);
}

}  // namespace xan
