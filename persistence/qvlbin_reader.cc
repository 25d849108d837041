// The binary object readers: the loaders, over one read session
// (qvlbin_read_session.h) per stream.
#include "persistence/qvlbin_reader.h"

#include <vector>

#include "core/debug_hook.h"
#include "core/memory_stream.h"
#include "persistence/class_registry.h"
#include "persistence/qvlbin_read_session.h"
#include "platform/errors.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabaseHelperBinaireVersionNonOptim_Load)
XAN_IMPLEMENT_CLASS(TReseauQVLBin_Load)

using namespace qvlbin;

namespace {

// The whole content of a stream, from offset 0.
std::span<const uint8_t> SourceBytes(TStream& source, std::vector<uint8_t>& copy) {
  // A memory stream's own buffer is used in place, from offset 0 whatever its current position, so
  // the span is only valid while that stream's memory is neither freed nor resized.
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&source)) {
    return {memory->Memory(), memory->Size()};
  }
  const int64_t size = source.GetSize();
  // A negative size cannot be turned into a buffer length, so it is reported as a corrupt stream
  // rather than cast to a huge size_t.
  if (size < 0) throw ECorruptData(CorruptMessage("taille de flux n\xE9gative"));
  copy.resize(static_cast<size_t>(size));
  // The position is reset first so the copy holds the whole stream even when the caller has
  // already read part of it; an empty stream skips the read.
  source.SetPosition(0);
  if (!copy.empty()) source.ReadBuffer(copy.data(), copy.size());
  // The span points into the caller's `copy`, which must outlive every use of the returned bytes.
  return copy;
}

}  // namespace

// ---- Non-optimised reader --------------------------------------------------------

TQVLDatabaseHelperBinaireVersionNonOptim_Load::TQVLDatabaseHelperBinaireVersionNonOptim_Load() = default;

const TXanClass* TQVLDatabaseHelperBinaireVersionNonOptim_Load::ClassByIndex(const TQVLLoadInstance& record,
                                                                             int32_t index) const {
  const std::vector<const TXanClass*>& classes = record.classes();
  // Negative or out-of-range indices answer null, e.g. index 3 with 3 slots; slots the class table
  // never filled are null too.
  return index >= 0 && static_cast<size_t>(index) < classes.size() ? classes[static_cast<size_t>(index)]
                                                                   : nullptr;
}

const TQVLBinPropertyInfo* TQVLDatabaseHelperBinaireVersionNonOptim_Load::PropertyByIndex(
    const TQVLLoadInstance& record, int32_t index) const {
  return record.PropertyAt(index);
}

const TPropInfo* TQVLDatabaseHelperBinaireVersionNonOptim_Load::NativePropertyByIndex(
    const TQVLLoadInstance& record, int32_t index) const {
  const TQVLBinPropertyInfo* info = PropertyByIndex(record, index);
  // Null when the index names nothing; otherwise whatever native description the table entry
  // carries.
  return info == nullptr ? nullptr : info->native();
}

const TXanPropInfo* TQVLDatabaseHelperBinaireVersionNonOptim_Load::XanorPropertyByIndex(
    const TQVLLoadInstance& record, int32_t index) const {
  const TQVLBinPropertyInfo* info = PropertyByIndex(record, index);
  return info == nullptr ? nullptr : info->xanor();
}

bool TQVLDatabaseHelperBinaireVersionNonOptim_Load::IsXanorProperty(const TQVLLoadInstance& record,
                                                                    int32_t index) const {
  return XanorPropertyByIndex(record, index) != nullptr;
}

bool TQVLDatabaseHelperBinaireVersionNonOptim_Load::ReadTables(std::span<const uint8_t> bytes,
                                                               const THeader& header,
                                                               TQVLLoadInstance& record,
                                                               bool tolerate_missing) {
  // The header locates the tables; everything read here is indexed by the slot numbers stored in
  // each entry, not by entry order.
  const TTables tables = qvlbin::ReadTables(bytes, header);
  // Strict mode throws at the entry's offset; tolerant mode only logs, and the false it returns is
  // passed straight up, so reading stops at the first unknown name with earlier slots already
  // filled.
  auto missing = [&](const std::string& what, uint64_t at) {
    if (!tolerate_missing) ThrowCorrupt(what, at);
    CoreDebugLine(CorruptMessage(what));
    return false;
  };
  std::vector<const TXanClass*>& classes = record.classes();
  // Every slot starts null, so a class index that no entry fills resolves to nothing rather than
  // to a stale class.
  classes.assign(tables.class_slots, nullptr);
  for (const TTableEntry& entry : tables.classes) {
    const TXanClass* cls = ClassByName(entry.name);
    if (cls == nullptr) return missing("classe inconnue " + entry.name, entry.offset);
    classes[static_cast<size_t>(entry.index)] = cls;
  }
  for (const TTableEntry& entry : tables.properties) {
    // The owning class comes from a slot the class loop has already filled, which is why classes
    // are read before both property tables.
    const TXanClass& cls = *classes[static_cast<size_t>(entry.class_index)];
    const TPropInfo* property = cls.FindPublishedProperty(entry.name);
    if (property == nullptr) {
      return missing("propri\xE9t\xE9 " + entry.name + " inconnue dans la classe " + cls.ClassName(),
                     entry.offset);
    }
    record.SetProperty(static_cast<size_t>(entry.index), new TQVLBinPropertyInfoNative(property));
  }
  for (const TTableEntry& entry : tables.xanor_properties) {
    const TXanClass& cls = *classes[static_cast<size_t>(entry.class_index)];
    // Xanor properties are looked up through the class's descriptor; a class without a descriptor
    // counts as not having the property.
    const TXanTypeInfo* descriptor = DescriptorOf(cls);
    const TXanPropInfo* property = descriptor != nullptr ? descriptor->Find(entry.name) : nullptr;
    if (property == nullptr) {
      return missing("propri\xE9t\xE9 Xanor " + entry.name + " inconnue dans la classe " + cls.ClassName(),
                     entry.offset);
    }
    record.SetProperty(static_cast<size_t>(entry.index), new TQVLBinPropertyInfoXanor(property));
  }
  return true;
}

bool TQVLDatabaseHelperBinaireVersionNonOptim_Load::ReadInto(std::span<const uint8_t> bytes,
                                                             TQVLLoadInstance& record,
                                                             bool tolerate_missing) {
  ByteReader whole(bytes);
  // The layout's network flag decides the field widths used for the header.
  const THeader header = ReadHeader(whole, Layout().network);
  // Readers without tables, such as the network reader, resolve indices elsewhere; a missing name
  // stops here before any object is created.
  if (HasTables() && !ReadTables(bytes, header, record, tolerate_missing)) return false;
  // The object region alone: a record can never run into the tables.
  ByteReader objects(bytes.first(header.objects_end));
  // Records start right after the fixed-size header.
  objects.SeekTo(kHeaderSize);
  TReadSession(*this, objects, record).ReadObjects();
  return true;
}

TSuperXanObject* TQVLDatabaseHelperBinaireVersionNonOptim_Load::LoadBytes(std::span<const uint8_t> bytes,
                                                                          TNewList* loaded) {
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance(TQVLLoadInstance::kFromMemoryStream));
  try {
    // Strict mode, so a missing class or property throws instead of returning false.
    ReadInto(bytes, *record, false);
    // References are resolved before the hooks run, so hooks see linked objects.
    record->RunFixUps();
    record->RunAfterLoadHooks();
  } catch (...) {
    // Any failure frees what the record created and rethrows; `loaded` is untouched because
    // hand-over only happens below, after success.
    record->FreeCreated();
    throw;
  }
  // Taken before the hand-over, which could otherwise change what the record still holds.
  TSuperXanObject* first = record->top_level().Count() != 0 ? record->top_level().Object(0) : nullptr;
  if (loaded != nullptr) record->HandOverCreated(*loaded);
  return first;
}

TSuperXanObject* TQVLDatabaseHelperBinaireVersionNonOptim_Load::Load(TStream& source, TNewList* loaded) {
  std::vector<uint8_t> copy;
  // `copy` lives for the whole call, keeping the span valid during the load.
  return LoadBytes(SourceBytes(source, copy), loaded);
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Load::LoadAll(TStream& source) {
  std::vector<uint8_t> copy;
  const std::span<const uint8_t> bytes = SourceBytes(source, copy);
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance(TQVLLoadInstance::kFromMemoryStream));
  try {
    ReadInto(bytes, *record, false);
    record->RunFixUps();
  } catch (...) {
    record->FreeCreated();
    throw;
  }
}

void TQVLDatabaseHelperBinaireVersionNonOptim_Load::LoadInto(TStream& source, std::string_view file_name,
                                                             TQVLLoadInstance& record, bool& failed) {
  std::vector<uint8_t> copy;
  const std::span<const uint8_t> bytes = SourceBytes(source, copy);
  // Set before reading because each named object is registered with the record's file name.
  record.set_file_name(std::string(file_name));
  failed = false;
  try {
    // Tolerant mode, so unknown table names report through `failed`; other errors still free the
    // created objects in the caller's record and rethrow.
    failed = !ReadInto(bytes, record, true);
  } catch (...) {
    record.FreeCreated();
    throw;
  }
}

// ---- Network reader --------------------------------------------------------------

TQVLBinHelper& TReseauQVLBin_Load::Numbering() const {
  // Looked up on every call, so a reader built without a numbering follows the singleton's current
  // numbering.
  return numbering_ != nullptr ? *numbering_ : *EnsureSingleton<TQVLBinHelper>();
}

const TXanClass* TReseauQVLBin_Load::ClassByIndex(const TQVLLoadInstance&, int32_t index) const {
  // The record is ignored: network streams carry no tables, so indices refer to the shared class
  // numbering.
  return Numbering().ClassAt(index);
}

const TQVLBinPropertyInfo* TReseauQVLBin_Load::PropertyByIndex(const TQVLLoadInstance&, int32_t index) const {
  return Numbering().PropertyAt(index);
}

}  // namespace xan
