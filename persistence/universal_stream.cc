// The object walker of saves and the sink's shared parts.
#include "persistence/universal_stream.h"

#include <cstring>

#include "core/byte_io.h"
#include "core/dictionary.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/load_instance.h"
#include "persistence/qvlbin_format.h"
#include "persistence/shared_objects.h"
#include "persistence/value_lists.h"
#include "platform/errors.h"

namespace xan {

// Registers the three classes whose members this unit defines.
XAN_IMPLEMENT_CLASS(TModeExpandedManager)
XAN_IMPLEMENT_CLASS(TQVLUniversalStream)
XAN_IMPLEMENT_CLASS(TQVLUniversal_Save)

using namespace qvlbin;

namespace {

// Compares raw bytes, not values: the float -0.0 has its sign bit set, so a vector holding it is
// not all zero, and any padding bytes inside `T` count too. `size` lets a caller test only a
// leading part of the object.
template <class T>
bool AllZero(const T& value, size_t size = sizeof(T)) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Each value goes out as a four-byte single, in array order; the caller passes the first member's
// address and a count.
void WriteSingles(ByteWriter& out, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) out.F32(values[i]);
}

// An ordinal in the narrowest tag: 32 for 0..255, 33 up to 65535, else 0.
// Answers the tag.
int32_t WriteOrdinal(ByteWriter& out, uint32_t value) {
  // Example: 200 takes one byte under kTagByte, 300 two bytes under kTagWord, 70000 four bytes
  // under kTagInteger.
  if (value <= 0xFF) {
    out.U8(static_cast<uint8_t>(value));
    return kTagByte;
  }
  if (value <= 0xFFFF) {
    out.U16(static_cast<uint16_t>(value));
    return kTagWord;
  }
  out.U32(value);
  return kTagInteger;
}

}  // namespace

// ---- Expanded mode ---------------------------------------------------------------

void TModeExpandedManager::Pop() {
  // An unbalanced Pop is reported instead of being ignored, so a mismatched push and pop shows up
  // at once.
  if (switches_.empty()) throw ECallerError("TModeExpandedManager : pile des modes vide.");
  switches_.pop_back();
}

// ---- Sink ------------------------------------------------------------------------

TQVLUniversalStream::TQVLUniversalStream(TQVLLoadInstance* record, TSavedObjectListManager* collector)
    : record_(record), collector_(collector != nullptr ? collector : new TSavedObjectListManager) {}

std::string TQVLUniversalStream::NameOf(const TSuperXanObject* object) const {
  // Objects without kFlagNamed have no name here, even if the database knows one.
  if (object == nullptr || !object->HasFlag(kFlagNamed)) return {};
  std::string name = ::xan::NameOf(object);
  // Stripping needs the switch on, a non-empty prefix and a name that begins with it. Example:
  // with prefix "SharedObjects/", "SharedObjects/abc" becomes "abc". A name equal to the prefix
  // becomes empty.
  if (strip_prefix_ && !prefix_.empty() && name.size() >= prefix_.size() &&
      name.compare(0, prefix_.size(), prefix_) == 0) {
    name.erase(0, prefix_.size());
  }
  return name;
}

// The sink owns its collector, whether it was passed in or made by the constructor. It is freed
// and nulled before the base class tears down the rest.
void TQVLUniversalStream::DestroyContent() {
  ::xan::FreeObject(collector_);
  collector_ = nullptr;
  inherited::DestroyContent();
}

// ---- Walker ----------------------------------------------------------------------

// Counts a level and refuses a graph that no reader would take.
class TQVLUniversal_Save::TDepth {
 public:
  // Every record, object list body, dictionary body and formation list opens one of these, so each
  // nesting adds a level to the walker's depth_. The check runs on entry, before anything of that
  // level is written.
  explicit TDepth(TQVLUniversal_Save& walker) : scope_(walker.depth_) {
    if (scope_.TooDeep()) {
      throw ECallerError("Graphe d'objets trop profond ou cyclique pour le format binaire (plus de " +
                         std::to_string(kMaxNestingDepth) + " niveaux).");
    }
  }

 private:
  TNestingScope scope_;
};

// Both conditions are needed: expanded mode must be on, and the object itself must ask for it.
// With no mode manager, a named object is always written by name.
bool TQVLUniversal_Save::WritesInFull(const TSuperXanObject& object) {
  return TModeExpandedManager::IsExpanded() && object.StreamAsExpanded_IFN();
}

void TQVLUniversal_Save::SaveList(std::span<TSuperXanObject* const> objects, TQVLUniversalStream& sink) {
  for (TSuperXanObject* object : objects) {
    if (object == nullptr) continue;
    // An unnamed object, or a named one not written in full, goes out as a record under its own
    // name. The name is empty for an unnamed object.
    const std::string name = sink.NameOf(object);
    if (name.empty() || !WritesInFull(*object)) {
      WriteObject(*object, name, sink);
      continue;
    }
    // A named object in expanded mode is written as an anonymous record of a clone, so the stream
    // holds a copy and not the original under its name. The clone is freed on both the normal and
    // the exception path unless the collector now holds it.
    TSuperXanObject* copy = object->Clone();
    try {
      WriteObject(*copy, {}, sink);
    } catch (...) {
      if (!sink.collector().Holds(copy)) ::xan::FreeObject(copy);
      throw;
    }
    // A collected copy is the caller's now.
    if (!sink.collector().Holds(copy)) ::xan::FreeObject(copy);
  }
}

void TQVLUniversal_Save::WriteObject(TSuperXanObject& object, std::string_view name,
                                     TQVLUniversalStream& sink) {
  // The depth guard spans the whole record, so properties that hold records nest one level deeper.
  TDepth depth(*this);
  // Collection comes before the header, so a collected object appears in the caller's list before
  // any object it contains.
  sink.collector().Collect(&object);
  sink.BeginObjectRecord(object, name);
  const TXanTypeInfo* descriptor = DescriptorOf(object.ClassType());
  // In the fixed-layout form every property takes its position in published order, defaults
  // included, so the reader can match values by position.
  if (IsFixedLayout(descriptor)) {
    // Every published property but methods, whatever its stored condition:
    // the reader cannot evaluate that condition on the object it builds.
    for (const TPropInfo* property : object.ClassType().PublishedProperties()) {
      if (property->kind != TTypeKind::tkMethod) WritePositionalProperty(object, *property, descriptor, sink);
    }
  } else {
    // Xanor properties follow the published ones and exist only when the class has a descriptor.
    WriteNativeProperties(object, descriptor, sink);
    if (descriptor != nullptr) WriteXanorProperties(object, *descriptor, sink);
    sink.EndObjectRecord();
  }
  // This marks the end of a record, which lifts a pause that a TGroupeSemantique object set during
  // collection.
  sink.collector().Resume();
}

void TQVLUniversal_Save::WriteNativeProperties(TSuperXanObject& object, const TXanTypeInfo* descriptor,
                                               TQVLUniversalStream& sink) {
  for (const TPropInfo* property : object.ClassType().PublishedProperties()) {
    // Before and After bracket each stored property even when WriteNativeProperty then writes
    // nothing because the value is a default.
    if (property->kind == TTypeKind::tkMethod || !property->IsStored(object)) continue;
    sink.BeforeNativeProperty(object, *property);
    WriteNativeProperty(object, *property, descriptor, sink);
    sink.AfterNativeProperty(object, *property);
  }
}

void TQVLUniversal_Save::WriteNativeProperty(TSuperXanObject& object, const TPropInfo& property,
                                             const TXanTypeInfo* descriptor, TQVLUniversalStream& sink) {
  // A notation turns the property into a reference. The exception is an object value that is to be
  // written in full, which falls through to the normal form. Non-class properties with a notation
  // are always references.
  if (const TQVLLoadInstance* record = sink.record(); record != nullptr && record->HasNotations()) {
    if (const std::string* name = record->FindNotation(object, property)) {
      const TSuperXanObject* value = property.kind == TTypeKind::tkClass ? property.GetObj(object) : nullptr;
      if (value == nullptr || !WritesInFull(*value)) {
        sink.WriteNativeReference(object, property, *name);
        return;
      }
    }
  }
  switch (property.kind) {
    case TTypeKind::tkInteger: {
      const auto value = static_cast<int32_t>(property.GetOrd(object));
      // Defaults are left out, so a reader must restore them. Example: a default of 0 and a value
      // of 0 write nothing.
      if (value == property.EffectiveDefault()) return;
      ByteWriter payload = NewPayload();
      int32_t tag = kTagInteger;
      // Negatives and values above 65535 take four signed bytes. Example: -1 writes four bytes
      // under kTagInteger, and 40000 writes two bytes under kTagWord.
      if (value < 0 || value > 0xFFFF) {
        payload.I32(value);
      } else {
        tag = WriteOrdinal(payload, static_cast<uint32_t>(value));
      }
      sink.WriteNativeRaw(tag, object, payload_, property);
      return;
    }
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet:
    case TTypeKind::tkWChar: {
      const auto value = static_cast<int32_t>(property.GetOrd(object));
      if (value == property.EffectiveDefault()) return;
      // A boolean is written as a single 0 or 1 byte, whatever its ordinal width.
      if (property.IsBoolean()) {
        const uint8_t byte = value != 0 ? 1 : 0;
        sink.WriteNativeRaw(kTagBoolean, object, {&byte, 1}, property);
        return;
      }
      ByteWriter payload = NewPayload();
      const int32_t tag = WriteOrdinal(payload, static_cast<uint32_t>(value));
      sink.WriteNativeRaw(tag, object, payload_, property);
      return;
    }
    case TTypeKind::tkChar: {
      // One form for both directions: a string of one character.
      const auto value = static_cast<int32_t>(property.GetOrd(object) & 0xFF);
      if (value == property.EffectiveDefault()) return;
      sink.WriteNativeTag(kTagString, object, property);
      sink.WriteString(std::string(1, static_cast<char>(value)));
      return;
    }
    case TTypeKind::tkFloat: {
      const long double value = property.GetFloat(object);
      // Zero is left out for every float type, whatever the property's default. A float type other
      // than single, double or extended writes nothing.
      if (value == 0) return;
      if (property.float_type == TFloatType::ftSingle) {
        NewPayload().F32(static_cast<float>(value));
        sink.WriteNativeRaw(kTagSingle, object, payload_, property);
      } else if (property.float_type == TFloatType::ftDouble) {
        NewPayload().F64(static_cast<double>(value));
        sink.WriteNativeRaw(kTagDouble, object, payload_, property);
      } else if (property.float_type == TFloatType::ftExtended) {
        uint8_t bytes[10];
        // The extended value is encoded into its ten-byte form, which is passed to the sink as is.
        EncodeExtended(value, bytes);
        sink.WriteNativeRaw(kTagExtended, object, bytes, property);
      }
      return;
    }
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString: {
      const std::string value = property.GetStr(object);
      if (value.empty()) return;
      sink.WriteNativeTag(kTagString, object, property);
      sink.WriteString(value);
      return;
    }
    case TTypeKind::tkClass: {
      // An owner back-reference writes only its tag. The owner is not written again.
      if (IsOwnerReference(descriptor, &property)) {
        sink.WriteNativeTag(kTagOwner, object, property);
        return;
      }
      // A null object property writes nothing.
      if (TSuperXanObject* value = property.GetObj(object)) WriteValue(*value, &object, &property, sink);
      return;
    }
    case TTypeKind::tkInt64: {
      const int64_t value = property.GetOrd(object);
      // The default is widened to 64 bits before the comparison.
      if (value == static_cast<int64_t>(property.EffectiveDefault())) return;
      NewPayload().I64(value);
      sink.WriteNativeRaw(kTagInt64, object, payload_, property);
      return;
    }
    case TTypeKind::tkMethod: return;
    default: {
      // Any other kind goes through the variant getter, if there is one. Empty or nil variants are
      // left out.
      if (property.get_variant == nullptr) return;
      const TVariantRecord value = property.get_variant(object);
      if (value.IsEmptyOrNil()) return;
      sink.WriteNativeRaw(kTagVariant, object, value.bytes, property);
      return;
    }
  }
}

void TQVLUniversal_Save::WritePositionalProperty(TSuperXanObject& object, const TPropInfo& property,
                                                 const TXanTypeInfo* descriptor, TQVLUniversalStream& sink) {
  if (const TQVLLoadInstance* record = sink.record(); record != nullptr && record->HasNotations()) {
    if (const std::string* name = record->FindNotation(object, property)) {
      // The positional reference is a tag and a name, with no property index.
      sink.WriteTag(kTagReference, nullptr, nullptr);
      sink.WriteName(*name);
      return;
    }
  }
  // The first tag announces the value; ordinals repeat their width tag.
  auto tagged = [&sink](int32_t tag, std::span<const uint8_t> bytes) {
    sink.WriteTag(tag, nullptr, nullptr);
    sink.WriteRawBytes(bytes);
  };
  switch (property.kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet:
    case TTypeKind::tkWChar: {
      const auto value = static_cast<uint32_t>(property.GetOrd(object));
      ByteWriter payload = NewPayload();
      // The tag starts as kTagBoolean and is replaced by the ordinal's width tag for non-booleans.
      int32_t tag = kTagBoolean;
      if (property.IsBoolean()) {
        payload.U8(value != 0 ? 1 : 0);
      } else {
        tag = WriteOrdinal(payload, value);
      }
      sink.WriteTag(tag, nullptr, nullptr);
      tagged(tag, payload_);
      return;
    }
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
      sink.WriteTag(kTagString, nullptr, nullptr);
      // A character is written as a one-character string of its low byte, like in the native form.
      sink.WriteString(property.kind == TTypeKind::tkChar
                           ? std::string(1, static_cast<char>(property.GetOrd(object) & 0xFF))
                           : property.GetStr(object));
      return;
    case TTypeKind::tkFloat: {
      const long double value = property.GetFloat(object);
      // Unlike the native form, zero is written, and any float type other than single or extended
      // is written as a double.
      if (property.float_type == TFloatType::ftSingle) {
        NewPayload().F32(static_cast<float>(value));
        tagged(kTagSingle, payload_);
      } else if (property.float_type == TFloatType::ftExtended) {
        uint8_t bytes[10];
        EncodeExtended(value, bytes);
        tagged(kTagExtended, bytes);
      } else {
        NewPayload().F64(static_cast<double>(value));
        tagged(kTagDouble, payload_);
      }
      return;
    }
    case TTypeKind::tkClass: {
      if (IsOwnerReference(descriptor, &property)) {
        sink.WriteTag(kTagOwner, nullptr, nullptr);
        return;
      }
      sink.WriteTag(kTagObject, nullptr, nullptr);
      TSuperXanObject* value = property.GetObj(object);
      // After kTagObject comes a list tag and its contents. Any other value, null included, is
      // written as nil to keep the position filled.
      if (value != nullptr && value->Is<TIntegerList>()) {
        sink.WriteTag(kTagIntegerList, nullptr, nullptr);
        sink.WriteIntegerList(static_cast<const TIntegerList&>(*value));
      } else if (value != nullptr && value->Is<TNewStringList>()) {
        sink.WriteTag(kTagStringList, nullptr, nullptr);
        sink.WriteStringList(static_cast<const TNewStringList&>(*value));
      } else if (value != nullptr && value->Is<TSingleList>()) {
        sink.WriteTag(kTagSingleList, nullptr, nullptr);
        sink.WriteSingleList(static_cast<const TSingleList&>(*value));
      } else {
        // Only those three lists have a positional form.
        sink.WriteTag(kTagNil, nullptr, nullptr);
      }
      return;
    }
    case TTypeKind::tkInt64: {
      NewPayload().I64(property.GetOrd(object));
      tagged(kTagInt64, payload_);
      return;
    }
    default: {
      const TVariantRecord value =
          property.get_variant != nullptr ? property.get_variant(object) : TVariantRecord{};
      tagged(kTagVariant, value.bytes);
      return;
    }
  }
}

void TQVLUniversal_Save::WriteXanorProperties(TSuperXanObject& object, const TXanTypeInfo& descriptor,
                                              TQVLUniversalStream& sink) {
  for (int i = 0; i < descriptor.Count(); ++i) {
    const TXanPropInfo& property = *descriptor.Property(i);
    // The descriptor may list properties of classes the object does not inherit from, and those
    // are skipped.
    if (object.InheritsFrom(property.OwnerClass())) WriteXanorProperty(object, descriptor, property, sink);
  }
}

void TQVLUniversal_Save::WriteXanorProperty(TSuperXanObject& object, const TXanTypeInfo& descriptor,
                                            const TXanPropInfo& property, TQVLUniversalStream& sink) {
  if (const TQVLLoadInstance* record = sink.record(); record != nullptr && record->HasNotations()) {
    if (const std::string* name = record->FindXanorNotation(object, property)) {
      sink.WriteXanorReference(object, descriptor, property, *name);
      return;
    }
  }
  auto raw = [&](int32_t tag, std::span<const uint8_t> bytes) {
    sink.WriteXanorRaw(tag, object, bytes, descriptor, property);
  };
  switch (property.kind()) {
    case TXanorKind::kVector: {
      const auto value = property.Get<TXanorVector>(object);
      // An all-zero vector is left out. Otherwise its three singles are written starting at `x`.
      if (AllZero(value)) return;
      ByteWriter payload = NewPayload();
      WriteSingles(payload, &value.x, 3);
      raw(kTagVector, payload_);
      return;
    }
    case TXanorKind::kObjectList: {
      // An object list always writes its tag, and a null list writes a count of 0, so the property
      // never disappears from the stream.
      sink.WriteXanorTag(kTagObjectList, object, descriptor, property);
      if (const TNewList* list = property.Get<TNewList*>(object)) {
        WriteObjectListBody(*list, sink);
      } else {
        sink.WriteObjectListCount(0);
      }
      return;
    }
    case TXanorKind::kMatrix: {
      const auto value = property.Get<TXanorMatrix>(object);
      if (AllZero(value)) return;
      ByteWriter payload = NewPayload();
      // Every cell of the matrix is written as a single, in storage order.
      WriteSingles(payload, value.cells.data(), value.cells.size());
      raw(kTagMatrix, payload_);
      return;
    }
    case TXanorKind::kBytePacket: {
      const auto packet = property.Get<TXanorBytePacket>(object);
      if (!packet.bytes.empty()) sink.WriteXanorBytePacket(object, descriptor, property, packet);
      return;
    }
    case TXanorKind::kClassRef:
      // A class reference is always written, even when it is null.
      sink.WriteXanorClassRef(object, descriptor, property, property.Get<const TXanClass*>(object));
      return;
    case TXanorKind::kTaggedPacket: {
      const auto packet = property.Get<TXanorBytePacket>(object);
      // A tagged packet counts as empty only when it has no bytes and a zero tag.
      if (!packet.bytes.empty() || packet.tag != 0)
        sink.WriteXanorTaggedPacket(object, descriptor, property, packet);
      return;
    }
    case TXanorKind::kTripleInteger: {
      const auto value = property.Get<TXanorTripleInteger>(object);
      if (AllZero(value)) return;
      ByteWriter payload = NewPayload();
      payload.I32(value.a);
      payload.I32(value.b);
      payload.I32(value.c);
      raw(kTagTripleInteger, payload_);
      return;
    }
    case TXanorKind::kStringList: {
      sink.WriteXanorTag(kTagStringList, object, descriptor, property);
      if (const TNewStringList* list = property.Get<TNewStringList*>(object)) {
        sink.WriteStringList(*list);
      } else {
        // A null string list is written as an empty one, so the tag is always followed by a list.
        const TObjectPtr<TNewStringList> empty(new TNewStringList);
        sink.WriteStringList(*empty);
      }
      return;
    }
    case TXanorKind::kRGB: {
      const auto value = property.Get<TXanorColor>(object);
      // Only the first twelve bytes decide whether an RGB value is empty, and three singles are
      // written.
      if (AllZero(value, 12)) return;
      ByteWriter payload = NewPayload();
      WriteSingles(payload, &value.r, 3);
      raw(kTagRGB, payload_);
      return;
    }
    case TXanorKind::kRGBA: {
      // All sixteen bytes decide: a colour whose red alone is 0 is not empty.
      const auto value = property.Get<TXanorColor>(object);
      if (AllZero(value)) return;
      ByteWriter payload = NewPayload();
      WriteSingles(payload, &value.r, 4);
      raw(kTagRGBA, payload_);
      return;
    }
    case TXanorKind::kColor24: {
      // The top byte is dropped before the test. Example: 0xFF000000 masks to 0 and is left out.
      const uint32_t value = property.Get<uint32_t>(object) & 0xFFFFFFu;
      if (value == 0) return;
      NewPayload().U24(value);
      raw(kTagColor24, payload_);
      return;
    }
    case TXanorKind::kColor32: {
      const uint32_t value = property.Get<uint32_t>(object);
      if (value == 0) return;
      NewPayload().U32(value);
      raw(kTagColor32, payload_);
      return;
    }
  }
}

void TQVLUniversal_Save::WriteValue(TSuperXanObject& value, const TSuperXanObject* owner,
                                    const TPropInfo* property, TQVLUniversalStream& sink) {
  // Property context writes the property's index after the tag; an empty
  // list there writes nothing, while an element is always written so that
  // the count of its container holds.
  const bool in_property = property != nullptr;
  auto tag = [&](int32_t code) {
    if (in_property) {
      sink.WriteNativeTag(code, *owner, *property);
    } else {
      sink.WriteTag(code, nullptr, nullptr);
    }
  };
  if (value.Is<TIntegerList>()) {
    const auto& list = static_cast<const TIntegerList&>(value);
    sink.collector().Collect(&value);
    if (in_property && list.IsEmpty()) return;
    tag(kTagIntegerList);
    sink.WriteIntegerList(list);
    return;
  }
  if (value.Is<TSingleList>()) {
    const auto& list = static_cast<const TSingleList&>(value);
    sink.collector().Collect(&value);
    if (in_property && list.IsEmpty()) return;
    tag(kTagSingleList);
    sink.WriteSingleList(list);
    return;
  }
  if (value.Is<TNewList>()) {
    const auto& list = static_cast<const TNewList&>(value);
    sink.collector().Collect(&value);
    if (in_property && list.IsEmpty()) return;
    tag(kTagObjectList);
    WriteObjectListBody(list, sink);
    return;
  }
  if (value.Is<TFormationListBase>()) {
    const auto& formation = static_cast<const TFormationListBase&>(value);
    // Formation lists are not collected. Their class is written before the depth guard, and each
    // element goes through WriteElement, so a null element becomes a nil entry.
    const int count = formation.FormationCount();
    if (in_property && count == 0) return;
    tag(kTagFormationList);
    sink.WriteFormationClass(value.ClassType());
    TDepth depth(*this);
    sink.WriteObjectListCount(count);
    for (int i = 0; i < count; ++i) WriteElement(formation.FormationElement(i), sink);
    return;
  }
  if (value.Is<TNewStringList>()) {
    const auto& list = static_cast<const TNewStringList&>(value);
    sink.collector().Collect(&value);
    if (in_property && list.IsEmpty()) return;
    tag(kTagStringList);
    sink.WriteStringList(list);
    return;
  }
  if (value.Is<TXanDico>()) {
    const auto& dico = static_cast<const TXanDico&>(value);
    sink.collector().Collect(&value);
    if (in_property && dico.Count() == 0) return;
    tag(kTagDictionary);
    WriteDictionaryBody(dico, sink);
    return;
  }
  // A named object that is not to be written in full becomes a reference. If the stripped name
  // comes out empty, the object falls through and is written as a record instead.
  if (value.HasFlag(kFlagNamed) && !WritesInFull(value)) {
    const std::string name = sink.NameOf(&value);
    if (!name.empty()) {
      tag(kTagNamedObject);
      sink.WriteName(name);
      return;
    }
  }
  // Value objects get their own form only as elements. As a property value they are written as
  // object records.
  if (!in_property && sink.WritesValueObject(value)) {
    sink.WriteValueObject(value);
    return;
  }
  // In property context, kTagObject and the property index come before the nested record. An
  // element record carries no tag of its own here.
  if (in_property) tag(kTagObject);
  WriteObject(value, {}, sink);
}

void TQVLUniversal_Save::WriteElement(TSuperXanObject* value, TQVLUniversalStream& sink) {
  // Null elements still take a slot, so the count written before them stays true.
  if (value == nullptr) {
    sink.WriteNilElement();
    return;
  }
  WriteValue(*value, nullptr, nullptr, sink);
}

void TQVLUniversal_Save::WriteObjectListBody(const TSuperNewList& list, TQVLUniversalStream& sink) {
  TDepth depth(*this);
  const TQVLLoadInstance* record = sink.record();
  const bool notations = record != nullptr && record->HasNotations();
  // Each index writes exactly one entry, either a reference or an element, matching the count
  // written first.
  sink.WriteObjectListCount(list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    auto* item = static_cast<TSuperXanObject*>(list.Get(i));
    if (notations) {
      const std::string* name = record->FindListNotation(list, i);
      // A notation becomes a reference for a null item and for any item not written in full. Items
      // written in full ignore the notation.
      if (name != nullptr && (item == nullptr || !WritesInFull(*item))) {
        sink.WriteTag(kTagReference, nullptr, nullptr);
        sink.WriteName(*name);
        continue;
      }
    }
    WriteElement(item, sink);
  }
}

void TQVLUniversal_Save::WriteDictionaryBody(const TXanDico& dico, TQVLUniversalStream& sink) {
  TDepth depth(*this);
  const TQVLLoadInstance* record = sink.record();
  const bool notations = record != nullptr && record->HasNotations();
  sink.WriteDictionaryCount(dico.Count());
  dico.Iterate([&](TStDictNode* node) {
    // Each entry is its key followed by one value, which is a reference when a notation names it,
    // else the element form.
    sink.WriteName(node->key());
    auto* value = node->Value<TSuperXanObject>();
    const std::string* name = notations ? record->FindDicoNotation(dico, node->key()) : nullptr;
    if (name != nullptr && (value == nullptr || !WritesInFull(*value))) {
      sink.WriteTag(kTagReference, nullptr, nullptr);
      sink.WriteName(*name);
    } else {
      WriteElement(value, sink);
    }
    return true;
  });
}

}  // namespace xan
