// Object records of a binary object stream: the header, the tagged property
// entries or the positional body, and what each published property is set to.
#include <algorithm>

#include "core/debug_hook.h"
#include "persistence/class_registry.h"
#include "persistence/property_values.h"
#include "persistence/qvlbin_read_session.h"
#include "platform/errors.h"

namespace xan {

namespace {

// Null until SetQVLBinTemplateHook installs one; without it templates are only registered by name.
TQVLBinTemplateHook g_template_hook = nullptr;

bool InheritsFromNamed(const TXanClass& cls, std::string_view name) {
  // Compared by class name up the parent chain, so the test needs no class object for
  // TMemQVLTemplate.
  for (const TXanClass* level = &cls; level != nullptr; level = level->ClassParent()) {
    if (name == level->ClassName()) return true;
  }
  return false;
}

bool IsOrdinalKind(TTypeKind kind) {
  return kind == TTypeKind::tkInteger || kind == TTypeKind::tkChar || kind == TTypeKind::tkEnumeration ||
         kind == TTypeKind::tkSet || kind == TTypeKind::tkWChar || kind == TTypeKind::tkInt64;
}

bool IsVariantKind(TTypeKind kind) {
  return kind == TTypeKind::tkVariant || kind == TTypeKind::tkArray || kind == TTypeKind::tkRecord ||
         kind == TTypeKind::tkDynArray;
}

// A name, in the database's namespace when one is current, into `full_name`.
void InNamespace(const TQVLDatabase& database, std::string_view name, std::string& full_name) {
  // Joined with a slash, e.g. namespace "a" and name "x" give "a/x"; an empty namespace leaves the
  // name alone.
  const std::string& name_space = database.NamespaceText();
  full_name.assign(name_space);
  if (!name_space.empty()) full_name.push_back('/');
  full_name.append(name);
}

// Pushes a named object's name on the database's name stack while its body is read.
class TNameScope {
 public:
  // An empty name pushes nothing, which is how unnamed records and templates skip the name stack.
  TNameScope(TQVLDatabase& database, std::string_view name)
      : database_(name.empty() ? nullptr : &database) {
    if (database_ != nullptr) database_->PushObjectName(name);
  }
  ~TNameScope() {
    // Popped in the destructor so the stack stays balanced even when reading the body throws.
    if (database_ != nullptr) database_->PopObjectName();
  }
  TNameScope(const TNameScope&) = delete;
  TNameScope& operator=(const TNameScope&) = delete;

 private:
  TQVLDatabase* database_;
};

// A value object a property may hold: null, any object for an untyped
// property, else one of the property's class.
bool Fits(const TPropInfo& property, const TSuperXanObject* value) {
  // A null value or an untyped property always fits, so only a typed property with an object of an
  // unrelated class is refused.
  return value == nullptr || property.object_class == nullptr || value->InheritsFrom(property.object_class());
}

}  // namespace

void SetQVLBinTemplateHook(TQVLBinTemplateHook hook) { g_template_hook = hook; }

namespace qvlbin {

TSuperXanObject* TRecordReader::ReadRecord(TSuperXanObject* enclosing) {
  TReadSession::TLevel level(session_);
  const uint64_t at = in_.Offset();
  const int32_t tag = layout_.ReadTag(in_);
  if (tag != kTagNamedRecord && tag != kTagRecord) {
    ThrowCorrupt("en-t\xEAte d'objet attendu (tag 15 ou 16), tag " + std::to_string(tag) + " trouv\xE9", at);
  }
  const TXanClass& cls = session_.ClassAt(layout_.ReadClassIndex(in_), at);
  // Only tag kNamedRecord carries a name; a plain record reads no name field.
  const std::string_view name = tag == kTagNamedRecord ? layout_.ReadStringView(in_, "nom") : std::string_view();
  // The name's slots are fetched while the object is made.
  if (!name.empty()) {
    // The full name is built in the reusable member `full_name_` and used both for the prefetch
    // and for the registration below.
    InNamespace(database_, name, full_name_);
    database_.content().PrefetchName(full_name_);
  }
  TSuperXanObject* object = session_.Create(cls, at);
  if (!name.empty()) {
    database_.content().PrefetchFor(object);
    // Registered before its body is read, so records nested inside it can already find it by name.
    database_.content().Add(full_name_, object, 0, record_.file_name());
  }
  // A template is not pushed on the name stack while its body is read; instead the hook receives
  // it once the body is complete.
  const bool is_template = !name.empty() && InheritsFromNamed(cls, "TMemQVLTemplate");
  {
    TNameScope scope(database_, is_template ? std::string_view() : name);
    if (IsFixedLayout(DescriptorOf(cls))) {
      ReadPositionalBody(*object, enclosing);
    } else {
      ReadTaggedBody(*object, enclosing);
    }
  }
  // Called after the name scope has ended and the whole body has been read.
  if (is_template && g_template_hook != nullptr) g_template_hook(*object, std::string(name));
  return object;
}

void TRecordReader::ReadTaggedBody(TSuperXanObject& object, TSuperXanObject* enclosing) {
  // A record runs to its tag 18, or to the end of the object region.
  while (!in_.AtEnd()) {
    const uint64_t at = in_.Offset();
    const int32_t tag = layout_.ReadTag(in_);
    if (tag == kTagEndRecord) return;
    const TTagForms& forms = FormsOf(tag);
    // These entries carry no property index here; the Xanor reader consumes the rest of the entry
    // itself.
    if (forms.entry == TEntryKind::kNone || forms.entry == TEntryKind::kXanor) {
      session_.xanor().ReadEntry(object, tag, at);
      continue;
    }
    // The property index comes first; the payload is read after it.
    const int32_t index = layout_.ReadPropertyIndex(in_);
    const TPayloadForm& form = forms.property;
    // An entry of either kind goes to the Xanor list reader only for a Xanor property; a native
    // one falls through to the object-property switch below.
    if (forms.entry == TEntryKind::kEitherOne) {
      const TQVLBinPropertyInfo& info = session_.PropertyOf(object, index, at);
      if (info.IsXanor()) {
        session_.xanor().ReadList(object, tag, *info.xanor(), at);
        continue;
      }
    } else if (form.shape == TShape::kName && tag == kTagReference) {
      const TPropInfo& property = NativeOf(object, index, at);
      ReadReference(object, property, layout_.ReadString(in_, form.field));
      continue;
    } else if (form.shape != TShape::kName && IsScalar(form.shape)) {
      ReadScalarInto(object, NativeOf(object, index, at), form, at);
      continue;
    }
    // The rest sets an object property.
    const TPropInfo& property = ObjectPropertyOf(object, index, at);
    switch (form.shape) {
      case TShape::kName: ReadNamedValue(object, property, layout_.ReadString(in_, form.field)); break;
      case TShape::kRecord: SetHeldObject(object, property, ReadRecord(&object), at); break;
      // No payload: the property receives the enclosing record's object, which is null for a
      // top-level record.
      case TShape::kNothing: SetOwner(object, property, enclosing); break;
      default:
        SetHeldObject(object, property,
                      session_.containers().ReadContainer(form.shape, &property, &object, at), at);
        break;
    }
  }
}

void TRecordReader::ReadPositionalBody(TSuperXanObject& object, TSuperXanObject* enclosing) {
  // Every published property but methods, in order, with no index and no end tag.
  const TXanTypeInfo* descriptor = DescriptorOf(object.ClassType());
  // No indices are stored, so the class's published-property order must match the order the record
  // was written in.
  for (const TPropInfo* listed : object.ClassType().PublishedProperties()) {
    const TPropInfo& property = *listed;
    if (property.kind == TTypeKind::tkMethod) continue;
    const uint64_t at = in_.Offset();
    const int32_t tag = layout_.ReadTag(in_);
    // A reference can stand in for any property's value.
    if (tag == kTagReference) {
      ReadReference(object, property, layout_.ReadString(in_, FormsOf(tag).property.field));
      continue;
    }
    switch (property.kind) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkEnumeration:
      case TTypeKind::tkSet:
      case TTypeKind::tkWChar: {
        // Any other width tag leaves the property as it is.
        const int32_t width = layout_.ReadTag(in_);
        if (IsOrdinalWidth(width)) ReadScalarInto(object, property, FormsOf(width).property, at);
        break;
      }
      case TTypeKind::tkChar:
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
      case TTypeKind::tkWString: ReadScalarInto(object, property, FormsOf(kTagString).property, at); break;
      case TTypeKind::tkFloat:
        ReadScalarInto(object, property, FormsOf(FloatTagOf(property.float_type)).property, at);
        break;
      case TTypeKind::tkClass: {
        // An owner property reads no bytes at all and takes the enclosing object.
        if (IsOwnerReference(descriptor, &property)) {
          SetOwner(object, property, enclosing);
          break;
        }
        const int32_t list_tag = layout_.ReadTag(in_);
        // Only the three list tags are read into the property; any other tag leaves it as it is.
        if (list_tag == kTagIntegerList || list_tag == kTagStringList || list_tag == kTagSingleList) {
          const TShape shape = FormsOf(list_tag).property.shape;
          SetHeldObject(object, property, session_.containers().ReadContainer(shape, &property, &object, at),
                        at);
        }
        break;
      }
      case TTypeKind::tkInt64: ReadScalarInto(object, property, FormsOf(kTagInt64).property, at); break;
      default:
        // Every other kind has a 16-byte slot; only variant kinds take it.
        if (IsVariantKind(property.kind)) {
          // Variant kinds other than tkVariant are also filled from the same 16-byte slot through
          // SetVariant.
          ReadScalarInto(object, property, FormsOf(kTagVariant).property, at);
        } else {
          in_.Skip(sizeof(TVariantRecord::bytes), "variant");
        }
        break;
    }
  }
}

void TRecordReader::ReadScalarInto(TSuperXanObject& object, const TPropInfo& property,
                                   const TPayloadForm& form, uint64_t at) {
  switch (form.shape) {
    case TShape::kInt32:
    case TShape::kUInt8:
    case TShape::kUInt16:
    case TShape::kBoolean:
    // Every integer width ends in a 64-bit value; the property's own kind is checked in
    // SetOrdinal.
    case TShape::kInt64: SetOrdinal(object, property, ReadInteger(in_, form), at); break;
    case TShape::kSingle:
    case TShape::kDouble:
    case TShape::kExtended:
      // Single precision is flagged so a setter that refuses the value does not abort the load.
      SetFloat(object, property, ReadReal(in_, form), form.shape == TShape::kSingle, at);
      break;
    case TShape::kString: SetString(object, property, layout_.ReadString(in_, form.field), at); break;
    case TShape::kVariant:
      CheckVariant(property, at);
      SetVariant(object, property, ReadScalar(in_, layout_, form).bytes);
      break;
    default:
      // Name, record and container shapes never set a scalar property, so they count as corrupt
      // here.
      ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas cette valeur", at);
  }
}

// ---- Classes and properties ----

const TPropInfo& TRecordReader::NativeOf(const TSuperXanObject& object, int32_t index, uint64_t at) {
  const TQVLBinPropertyInfo& info = session_.PropertyOf(object, index, at);
  // A Xanor property under a native tag is a format breach, not something to skip.
  if (info.IsXanor())
    ThrowCorrupt(std::string("propri\xE9t\xE9 Xanor ") + info.Name() + " sous un tag natif", at);
  return *info.native();
}

const TPropInfo& TRecordReader::ObjectPropertyOf(const TSuperXanObject& object, int32_t index, uint64_t at) {
  const TPropInfo& property = NativeOf(object, index, at);
  if (property.kind != TTypeKind::tkClass) {
    ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas d'objet", at);
  }
  return property;
}

// ---- Scalars ----

void TRecordReader::SetOrdinal(TSuperXanObject& object, const TPropInfo& property, int64_t value,
                               uint64_t at) {
  if (!IsOrdinalKind(property.kind)) {
    ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas d'entier", at);
  }
  // Without a setter the value is still consumed, keeping the stream in step, but is dropped.
  if (property.set_ordinal != nullptr) property.set_ordinal(object, value);
}

void TRecordReader::SetFloat(TSuperXanObject& object, const TPropInfo& property, long double value,
                             bool single, uint64_t at) {
  if (property.kind != TTypeKind::tkFloat) {
    ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name +
                     " ne prend pas de r\xE9"
                     "el",
                 at);
  }
  if (property.set_float == nullptr) return;
  if (!single) {
    property.set_float(object, value);
    return;
  }
  // A single's setter may refuse the value; the object keeps its own then.
  try {
    property.set_float(object, value);
  } catch (const std::exception& error) {
    CoreDebugLine(std::string("Valeur refus\xE9"
                              "e par ") +
                  property.name + " : " + error.what());
  }
}

void TRecordReader::SetString(TSuperXanObject& object, const TPropInfo& property, const std::string& value,
                              uint64_t at) {
  if (property.IsStringKind()) {
    if (property.set_string != nullptr) property.set_string(object, value);
    return;
  }
  if (property.kind == TTypeKind::tkChar || property.kind == TTypeKind::tkWChar) {
    if (property.set_ordinal != nullptr)
      property.set_ordinal(object, value.empty() ? 0 : static_cast<uint8_t>(value[0]));
    return;
  }
  ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas de cha\xEEne", at);
}

void TRecordReader::CheckVariant(const TPropInfo& property, uint64_t at) {
  if (!IsVariantKind(property.kind)) {
    ThrowCorrupt(std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas de variant", at);
  }
}

void TRecordReader::SetVariant(TSuperXanObject& object, const TPropInfo& property,
                               std::span<const uint8_t> bytes) {
  TVariantRecord value;
  // At most the slot's size is copied; shorter input leaves the remaining bytes of `value`
  // default-initialised.
  std::copy_n(bytes.begin(), std::min(bytes.size(), value.bytes.size()), value.bytes.begin());
  if (property.set_variant != nullptr) property.set_variant(object, value);
}

// ---- Object values ----

// Sets an object the load created; the property's previous object is given
// up unless something else holds it.
void TRecordReader::SetHeldObject(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* value,
                                  uint64_t at) {
  if (!Fits(property, value)) {
    ThrowCorrupt(
        std::string("la propri\xE9t\xE9 ") + property.name + " ne prend pas un objet " + value->ClassName(),
        at);
  }
  if (property.set_object == nullptr) return;
  // The previous object is read before the setter replaces it, so it can be given up afterwards.
  TSuperXanObject* previous = property.get_object != nullptr ? property.get_object(object) : nullptr;
  property.set_object(object, value);
  // A setter that copies into a container of its own keeps it, and the
  // references read into `value` belong to that container.
  TSuperXanObject* held = property.get_object != nullptr ? property.get_object(object) : value;
  if (held != nullptr && held != value && record_.HasNotations())
    record_.MoveContainerNotations(*value, *held);
  GiveUpReplaced(object, property, previous, value);
}

void TRecordReader::SetOwner(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* enclosing) {
  // An enclosing object that does not fit is silently not set, unlike SetHeldObject, which throws.
  if (property.set_object != nullptr && Fits(property, enclosing)) property.set_object(object, enclosing);
}

void TRecordReader::ReadNamedValue(TSuperXanObject& object, const TPropInfo& property, std::string name) {
  const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
  // Not found yet: the assignment is queued as a fix-up with the current namespace, so a later
  // object of that name can satisfy it.
  if (found.object == nullptr) {
    TFixUpTarget target;
    target.object = &object;
    target.property = &property;
    record_.QueueNameFixUp(
        new TNameCorrector2(&record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
    return;
  }
  session_.Settle(found, AssignValue(object, property, found.object));
}

void TRecordReader::ReadReference(TSuperXanObject& object, const TPropInfo& property, std::string name) {
  // The notation is kept even when the name resolves at once.
  record_.AddNotation(object, property, name);
  const TQVLDatabase::TFound found = database_.FindInCurrentNamespace(name);
  if (found.object == nullptr) {
    TFixUpTarget target;
    target.object = &object;
    target.property = &property;
    record_.AddDeferredFixUp(new TNotationPointee_LoadQVLBin(
        &record_, std::move(name), database_.CurrentNamespace(), std::move(target)));
    return;
  }
  const bool stored = AssignValue(object, property, found.object);
  // Counts as a stored object reference only when the assignment took and the property is of class
  // kind.
  session_.Settle(found, stored && property.kind == TTypeKind::tkClass);
}

}  // namespace qvlbin
}  // namespace xan
