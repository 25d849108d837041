// The binary object writers and sink.
#include "persistence/qvlbin_writer.h"

#include <cstring>
#include <limits>
#include <string>

#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/load_instance.h"
#include "persistence/property_values.h"
#include "persistence/qvl_dynamic.h"
#include "persistence/qvlbin_format.h"
#include "persistence/shared_objects.h"
#include "persistence/value_lists.h"
#include "platform/errors.h"

namespace xan {

// Writes the binary object format for the two binary codecs. SaveToBuffer empties the numbering
// and promotes shared objects when that is switched on. It then reserves a zeroed header and lets
// the TQVLUniversal_Save singleton walk the top-level list into a TQVLUniversalStream_QVLBin sink.
// Finally it patches the header and either appends the class and property tables or marks them
// absent. The sink fixes the order of fields but leaves every width and index to its writer
// through virtual calls: 32-bit tags, indices and strings with per-stream tables in the
// non-optimised writer, and one-byte tags, 16-bit indices, WriteString8 strings and numbers from a
// TQVLBinHelper in the network writer. The tables live in the writer singleton, so a save must
// finish before another starts on the same writer.
XAN_IMPLEMENT_CLASS(TQVLDatabaseHelperBinaireVersionNonOptim_Save)
XAN_IMPLEMENT_CLASS(TReseauQVLBin_Save)
XAN_IMPLEMENT_CLASS(TQVLUniversalStream_QVLBin)

using namespace qvlbin;

namespace {

// Only ASCII a to z are changed, byte by byte; every other byte, including those above 0x7F,
// passes through, so "Abc_9" becomes "ABC_9" and the length stays the same.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The check runs before any byte is written, so a rejected string leaves nothing partial in the
// buffer; the ECallerError quotes only its first 32 characters.
void CheckNetworkString(std::string_view text) {
  if (text.size() > kMaxNetworkString) {
    throw ECallerError("Cha\xEEne de " + std::to_string(text.size()) +
                       " caract\xE8res trop longue pour le format r\xE9seau (255 au plus) : \"" +
                       std::string(text.substr(0, 32)) + "...\".");
  }
}

// Network indices go out through WriteU16, so a number must lie in 0..kMaxNetworkIndex; a negative
// number or one above the limit throws instead of being cut down, where a bare cast would turn
// 70000 into 4464.
uint16_t NetworkIndex(int32_t number, const char* what) {
  if (number < 0 || number > kMaxNetworkIndex) {
    throw ECallerError(std::string("Num\xE9ro de ") + what + " " + std::to_string(number) +
                       " hors du format r\xE9seau (65535 au plus).");
  }
  return static_cast<uint16_t>(number);
}

}  // namespace

// ---- Non-optimised writer --------------------------------------------------------

TQVLDatabaseHelperBinaireVersionNonOptim_Save::TQVLDatabaseHelperBinaireVersionNonOptim_Save() = default;

// Called at the start and end of every save, so indices in one stream never continue from the
// previous one, the property counter included.
void TQVLDatabaseHelperBinaireVersionNonOptim_Save::ResetNumbering() {
  classes_.Clear();
  properties_.Clear();
  xanor_properties_.Clear();
  property_counter_ = 0;
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WriteTag(TXanBuffer& out, int32_t tag) {
  out.WriteI32(tag);
}

// Classes are numbered densely in the order first met, with the count before Add as the new index:
// the first class gets 0, the second 1, and a class met again returns its stored index.
int32_t TQVLDatabaseHelperBinaireVersionNonOptim_Save::ClassNumber(const TXanClass& cls) {
  if (const TQVLBinDicoElt_Class* known = classes_.Find(&cls)) return known->index;
  return classes_.Add(&cls, {&cls, static_cast<int32_t>(classes_.Count())}).index;
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WriteClassIndex(TXanBuffer& out, const TXanClass& cls) {
  out.WriteI32(ClassNumber(cls));
}

// Native and Xanor properties draw from the one property_counter_, so if a native property takes
// 0, the next new Xanor property takes 1. The owner is numbered first so that WriteTables can
// always find the owner's class index.
void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WritePropertyIndex(TXanBuffer& out,
                                                                       const TPropInfo& property,
                                                                       const TXanClass& owner) {
  const TQVLBinDicoElt_Property* known = properties_.Find(&property);
  if (known == nullptr) {
    ClassNumber(owner);
    known = &properties_.Add(&property, {&owner, &property, property_counter_++});
  }
  out.WriteI32(known->index);
}

// Same scheme as WritePropertyIndex, kept in the Xanor table but on the shared counter.
void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WriteXanorIndex(TXanBuffer& out,
                                                                    const TXanPropInfo& property,
                                                                    const TXanClass& owner) {
  const TQVLBinDicoElt_PropertyXanor* known = xanor_properties_.Find(&property);
  if (known == nullptr) {
    ClassNumber(owner);
    known = &xanor_properties_.Add(&property, {&owner, &property, property_counter_++});
  }
  out.WriteI32(known->index);
}

// In this writer names and strings share WriteString32; only the network writer treats them
// differently.
void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WriteName(TXanBuffer& out, std::string_view name) {
  out.WriteString32(name);
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WriteString(TXanBuffer& out, std::string_view text) {
  out.WriteString32(text);
}

// Appends the three tables after the objects, each entry as its index followed by its data, and
// patches header offsets 4 and 8 with the size reached where the property table and the Xanor
// table begin, so a reader can seek straight to each.
void TQVLDatabaseHelperBinaireVersionNonOptim_Save::WriteTables(TXanBuffer& out) {
  // This Find cannot miss for an owner: each property entry's owner was passed through ClassNumber
  // before the property was added.
  auto class_index = [this](const TXanClass* cls) { return classes_.Find(cls)->index; };
  for (const TQVLBinDicoElt_Class& entry : classes_.Entries()) {
    out.WriteI32(entry.index);
    out.WriteString32(entry.cls->ClassName());
  }
  out.PatchU32(4, static_cast<uint32_t>(out.TotalSize()));
  for (const TQVLBinDicoElt_Property& entry : properties_.Entries()) {
    out.WriteI32(entry.index);
    out.WriteI32(class_index(entry.owner));
    out.WriteString32(entry.property->name);
  }
  out.PatchU32(8, static_cast<uint32_t>(out.TotalSize()));
  for (const TQVLBinDicoElt_PropertyXanor& entry : xanor_properties_.Entries()) {
    out.WriteI32(entry.index);
    out.WriteI32(class_index(entry.owner));
    out.WriteString32(entry.property->name());
  }
}

// Promotion may append objects to top_level, which is why the walk saves top_level and not
// `objects` directly.
TObjectPtr<TXanBuffer> TQVLDatabaseHelperBinaireVersionNonOptim_Save::SaveToBuffer(
    std::span<TSuperXanObject* const> objects, TNewList* collector, TQVLLoadInstance* record,
    std::string_view strip_prefix) {
  // The numbering is the stream's own: empty before, emptied after, also
  // when a save fails half way.
  struct TResetAfter {
    TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer;
    ~TResetAfter() { writer.ResetNumbering(); }
  } reset_after{*this};
  ResetNumbering();

  TObjectPtr<TNewList> top_level(new TNewList);
  for (TSuperXanObject* object : objects) top_level->Add(object);
  // Allocated raw: it is freed here only when promotion throws; otherwise it goes to the sink's
  // constructor.
  auto* manager = new TSavedObjectListManager(collector);
  TObjectPtr<TXanBuffer> out(new TXanBuffer(nullptr, kFirstChunkSize));
  TObjectPtr<TQVLUniversalStream_QVLBin> sink;
  try {
    // Promotion runs before any byte is written, so the objects it names and appends are saved
    // with the rest of the top-level list.
    if (SharedObjectSettings().promote) PromoteSharedObjects(*top_level, manager);
  } catch (...) {
    ::xan::FreeObject(manager);
    throw;
  }
  sink.reset(new TQVLUniversalStream_QVLBin(*this, *out, record, manager));
  if (!strip_prefix.empty()) sink->SetStripPrefix(true, std::string(strip_prefix));
  // The zeroed kHeaderSize bytes hold the place of the fields patched at offsets 0, 4 and 8 once
  // the objects are written.
  const uint8_t header[kHeaderSize] = {};
  out->WriteBytes(header, kHeaderSize);

  // Items() holds untyped pointers; viewing them as object pointers hands SaveList the whole
  // top-level list, in order, without a copy.
  const auto* first = reinterpret_cast<TSuperXanObject* const*>(top_level->Items().data());
  EnsureSingleton<TQVLUniversal_Save>()->SaveList({first, static_cast<size_t>(top_level->Count())}, *sink);

  // The header fields are 32-bit, so an object part beyond the uint32_t range is refused rather
  // than truncated.
  if (out->TotalSize() > std::numeric_limits<uint32_t>::max()) {
    throw ECallerError("Flux d'objets binaire de plus de 4 Go : impossible \xE0 \xE9"
                       "crire.");
  }
  // Offset 0 receives the size of the header plus the objects, which is also where the class table
  // starts.
  out->PatchU32(0, static_cast<uint32_t>(out->TotalSize()));
  if (HasTables()) {
    WriteTables(*out);
  } else {
    // All-ones at offsets 4 and 8 tells the reader there are no tables, since the network writer's
    // numbering lives outside the stream.
    out->PatchU32(4, 0xFFFFFFFFu);
    out->PatchU32(8, 0xFFFFFFFFu);
  }
  return out;
}

TXanMemoryStreamPtr TQVLDatabaseHelperBinaireVersionNonOptim_Save::Save(
    std::span<TSuperXanObject* const> objects, TNewList* collector, TQVLLoadInstance* record,
    std::string_view strip_prefix) {
  return SaveToBuffer(objects, collector, record, strip_prefix)->ToMemoryStream();
}

// ---- Network writer --------------------------------------------------------------

TQVLBinHelper& TReseauQVLBin_Save::Numbering() const {
  // Looked up on every call, so a writer built with null always follows the current TQVLBinHelper
  // singleton.
  return numbering_ != nullptr ? *numbering_ : *EnsureSingleton<TQVLBinHelper>();
}

// A tag must fit one byte: the cast keeps only the low eight bits.
void TReseauQVLBin_Save::WriteTag(TXanBuffer& out, int32_t tag) { out.WriteU8(static_cast<uint8_t>(tag)); }

// A negative result means the class is unknown to the numbering. The class is numbered then and
// looked up again, so later streams using the same numbering see the same index.
int32_t TReseauQVLBin_Save::ClassNumber(const TXanClass& cls) {
  TQVLBinHelper& numbering = Numbering();
  int32_t number = numbering.ClassNumber(cls);
  if (number < 0) {
    // Never registered: numbered now, as the registration would have done.
    numbering.NumberClass(cls);
    number = numbering.ClassNumber(cls);
  }
  return number;
}

void TReseauQVLBin_Save::WriteClassIndex(TXanBuffer& out, const TXanClass& cls) {
  out.WriteU16(NetworkIndex(ClassNumber(cls), "classe"));
}

void TReseauQVLBin_Save::WritePropertyIndex(TXanBuffer& out, const TPropInfo& property,
                                            const TXanClass& owner) {
  TQVLBinHelper& numbering = Numbering();
  int32_t number = numbering.PropertyNumber(property);
  // A property not yet numbered is numbered here with its owner class, in the shared numbering
  // rather than in the stream.
  if (number < 0) number = numbering.NumberProperty(property, owner);
  out.WriteU16(NetworkIndex(number, "propri\xE9t\xE9"));
}

void TReseauQVLBin_Save::WriteXanorIndex(TXanBuffer& out, const TXanPropInfo& property,
                                         const TXanClass& owner) {
  TQVLBinHelper& numbering = Numbering();
  int32_t number = numbering.XanorNumber(property);
  if (number < 0) number = numbering.NumberXanorProperty(property, owner);
  out.WriteU16(NetworkIndex(number, "propri\xE9t\xE9"));
}

// The length is checked on the original text; UpperAscii keeps the length unchanged, so the check
// also holds for what is written.
void TReseauQVLBin_Save::WriteName(TXanBuffer& out, std::string_view name) {
  CheckNetworkString(name);
  out.WriteString8(UpperAscii(name));
}

// Strings keep their case; only the length limit applies.
void TReseauQVLBin_Save::WriteString(TXanBuffer& out, std::string_view text) {
  CheckNetworkString(text);
  out.WriteString8(text);
}

// ---- Sink ------------------------------------------------------------------------

TQVLUniversalStream_QVLBin::TQVLUniversalStream_QVLBin(TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer,
                                                       TXanBuffer& out, TQVLLoadInstance* record,
                                                       TSavedObjectListManager* collector)
    : TQVLUniversalStream(record, collector), writer_(writer), out_(out) {}

// Decides whether the walker may pass a value to WriteValueObject: only TXANBBase values qualify,
// those answering kIID_QVLBinValueAsRecord never do, and the rest only when they have a symbolic
// source or a binary form.
bool TQVLUniversalStream_QVLBin::WritesValueObject(const TSuperXanObject& value) const {
  if (!value.Is<TXANBBase>()) return false;
  void* as_record = nullptr;
  if (const_cast<TSuperXanObject&>(value).QueryInterface(kIID_QVLBinValueAsRecord, &as_record) == S_OK)
    return false;
  const auto& typed = static_cast<const TXANBBase&>(value);
  return typed.symbolic_source() != nullptr || typed.HasBinaryForm();
}

// Relies on WritesValueObject having returned true, since the static_cast checks nothing.
void TQVLUniversalStream_QVLBin::WriteValueObject(const TSuperXanObject& value) {
  const auto& typed = static_cast<const TXANBBase&>(value);
  if (const TXanQVLDynamic* source = typed.symbolic_source()) {
    // The value stands for a path in the object database: a reference to it.
    writer_.WriteTag(out_, kTagReference);
    writer_.WriteName(out_, source->Value());
    return;
  }
  // Passing writer_ lets the value's binary form use the active writer's tag, index and string
  // widths.
  typed.WriteBinary(out_, writer_);
}

// The tag tells the reader whether a name follows the class index.
void TQVLUniversalStream_QVLBin::BeginObjectRecord(const TSuperXanObject& object, std::string_view name) {
  writer_.WriteTag(out_, name.empty() ? kTagRecord : kTagNamedRecord);
  writer_.WriteClassIndex(out_, object.ClassType());
  if (!name.empty()) writer_.WriteName(out_, name);
}

void TQVLUniversalStream_QVLBin::EndObjectRecord() { writer_.WriteTag(out_, kTagEndRecord); }

// Every native entry is its tag followed by the property index, with the property numbered under
// the object's own class.
void TQVLUniversalStream_QVLBin::WriteNativeTag(int32_t tag, const TSuperXanObject& object,
                                                const TPropInfo& property) {
  writer_.WriteTag(out_, tag);
  writer_.WritePropertyIndex(out_, property, object.ClassType());
}

void TQVLUniversalStream_QVLBin::WriteTag(int32_t tag, const TSuperXanObject* object,
                                          const TPropInfo* property) {
  // Without both an object and a property there is no index to write, so only the tag goes out.
  if (object != nullptr && property != nullptr) {
    WriteNativeTag(tag, *object, *property);
  } else {
    writer_.WriteTag(out_, tag);
  }
}

void TQVLUniversalStream_QVLBin::WriteNativeReference(const TSuperXanObject& object,
                                                      const TPropInfo& property, std::string_view name) {
  WriteNativeTag(kTagReference, object, property);
  writer_.WriteName(out_, name);
}

void TQVLUniversalStream_QVLBin::WriteString(std::string_view text) { writer_.WriteString(out_, text); }

void TQVLUniversalStream_QVLBin::WriteNativeRaw(int32_t tag, const TSuperXanObject& object,
                                                std::span<const uint8_t> bytes, const TPropInfo& property) {
  WriteNativeTag(tag, object, property);
  out_.WriteBytes(bytes);
}

void TQVLUniversalStream_QVLBin::WriteName(std::string_view name) { writer_.WriteName(out_, name); }

// Counts bypass the writer, so they take four bytes in the network format too.
void TQVLUniversalStream_QVLBin::WriteObjectListCount(int32_t count) { out_.WriteI32(count); }

// The count comes first; each string then goes through the writer, so network strings get the
// length check and WriteString8.
void TQVLUniversalStream_QVLBin::WriteStringList(const TNewStringList& list) {
  out_.WriteI32(list.Count());
  for (const TStringListEntry& entry : list) writer_.WriteString(out_, entry.string);
}

void TQVLUniversalStream_QVLBin::WriteDictionaryCount(int32_t count) { out_.WriteI32(count); }

// A single Reserve covers all the values, which are then encoded in place: a list of 3 takes the
// 4-byte count plus one 12-byte piece.
void TQVLUniversalStream_QVLBin::WriteIntegerList(const TIntegerList& list) {
  out_.WriteI32(list.Count());
  uint8_t* piece;
  out_.Reserve(4 * static_cast<size_t>(list.Count()), piece);
  for (const int32_t value : list.Values()) {
    ByteWriter::EncodeU32(piece, static_cast<uint32_t>(value));
    piece += 4;
  }
}

void TQVLUniversalStream_QVLBin::WriteSingleList(const TSingleList& list) {
  out_.WriteI32(list.Count());
  uint8_t* piece;
  out_.Reserve(4 * static_cast<size_t>(list.Count()), piece);
  for (const float value : list.Values()) {
    uint32_t bits;
    // memcpy copies the float's exact bits, NaN and signed zero included, into the integer that
    // EncodeU32 writes.
    std::memcpy(&bits, &value, 4);
    ByteWriter::EncodeU32(piece, bits);
    piece += 4;
  }
}

void TQVLUniversalStream_QVLBin::WriteXanorReference(const TSuperXanObject& object,
                                                     const TXanTypeInfo& descriptor,
                                                     const TXanPropInfo& property, std::string_view name) {
  WriteXanorTag(kTagXanorReference, object, descriptor, property);
  writer_.WriteName(out_, name);
}

void TQVLUniversalStream_QVLBin::WriteXanorRaw(int32_t tag, const TSuperXanObject& object,
                                               std::span<const uint8_t> bytes, const TXanTypeInfo& descriptor,
                                               const TXanPropInfo& property) {
  WriteXanorTag(tag, object, descriptor, property);
  out_.WriteBytes(bytes);
}

// The descriptor is not used; an entry is only its tag and the Xanor property index.
void TQVLUniversalStream_QVLBin::WriteXanorTag(int32_t tag, const TSuperXanObject& object,
                                               const TXanTypeInfo&, const TXanPropInfo& property) {
  writer_.WriteTag(out_, tag);
  writer_.WriteXanorIndex(out_, property, object.ClassType());
}

// Sizes are written as signed 32-bit values, so anything above the int32_t maximum throws before
// the size field is written.
void TQVLUniversalStream_QVLBin::WriteSize(size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw ECallerError("Paquet d'octets de " + std::to_string(size) +
                       " octets trop grand pour le format binaire.");
  }
  out_.WriteI32(static_cast<int32_t>(size));
}

void TQVLUniversalStream_QVLBin::WritePacketBytes(std::span<const uint8_t> bytes) {
  WriteSize(bytes.size());
  out_.WriteBytes(bytes);
}

void TQVLUniversalStream_QVLBin::WriteXanorBytePacket(const TSuperXanObject& object,
                                                      const TXanTypeInfo& descriptor,
                                                      const TXanPropInfo& property,
                                                      const TXanorBytePacket& packet) {
  WriteXanorTag(kTagBytePacket, object, descriptor, property);
  WritePacketBytes(packet.bytes);
}

void TQVLUniversalStream_QVLBin::WriteXanorTaggedPacket(const TSuperXanObject& object,
                                                        const TXanTypeInfo& descriptor,
                                                        const TXanPropInfo& property,
                                                        const TXanorBytePacket& packet) {
  WriteXanorTag(kTagTaggedPacket, object, descriptor, property);
  // The packet's own tag goes out as four bytes between the property index and the size.
  out_.WriteU32(packet.tag);
  WritePacketBytes(packet.bytes);
}

void TQVLUniversalStream_QVLBin::WriteXanorClassRef(const TSuperXanObject& object,
                                                    const TXanTypeInfo& descriptor,
                                                    const TXanPropInfo& property, const TXanClass* cls) {
  WriteXanorTag(kTagClassRef, object, descriptor, property);
  // This number bypasses the writer's index width and is always 32-bit. A null class is written as
  // kNoClassIndex, which the Xanor reader maps back to null.
  out_.WriteI32(cls != nullptr ? writer_.ClassNumber(*cls) : kNoClassIndex);
}

void TQVLUniversalStream_QVLBin::WriteNilElement() { writer_.WriteTag(out_, kTagNil); }

// Raw bytes bypass the writer and take the same form in both formats.
void TQVLUniversalStream_QVLBin::WriteRawByte(uint8_t byte) { out_.WriteU8(byte); }

void TQVLUniversalStream_QVLBin::WriteRawBytes(std::span<const uint8_t> bytes) { out_.WriteBytes(bytes); }

void TQVLUniversalStream_QVLBin::WriteFormationClass(const TXanClass& cls) {
  out_.WriteI32(writer_.ClassNumber(cls));
}

}  // namespace xan
