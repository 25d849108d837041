// The state one read of a binary object stream shares between its readers.
#include "persistence/qvlbin_read_session.h"

#include "core/xan_object.h"
#include "platform/errors.h"

namespace xan::qvlbin {

// Holds what one read of a binary object stream shares: the loader, layout, stream, load record
// and database, plus three readers built over the session itself. ReadObjects reads top-level
// records until the stream ends. The readers call back into the session to resolve classes and
// properties, to create objects and to settle values found by name. Checks that a class has a
// property are cached by class and property index, and created objects are handed to the load
// record. Small helpers turn scalar payloads into Xanor values.
TFixUpTarget TListSite::Target(int position) const {
  TFixUpTarget target;
  target.position = position;
  // A Xanor list is reached through its owner and Xanor property, so the target's list and
  // property stay null.
  if (xanor != nullptr) {
    target.object = owner;
    target.xanor = xanor;
  } else {
    target.list = list;
    target.object = owner;
    target.property = property;
  }
  return target;
}

TXanorVector VectorOf(const TScalar& value) { return {value.singles[0], value.singles[1], value.singles[2]}; }

TXanorMatrix MatrixOf(const TScalar& value) {
  TXanorMatrix matrix;
  matrix.cells = value.singles;
  return matrix;
}

TXanorTripleInteger TripleOf(const TScalar& value) {
  return {value.triple[0], value.triple[1], value.triple[2]};
}

// Only a count of exactly 4 reads the fourth single as alpha. With 3 singles of 0.2, 0.4 and 0.6,
// the colour is 0.2, 0.4, 0.6 with alpha 0.
TXanorColor ColourOf(const TScalar& value, uint8_t singles) {
  return {value.singles[0], value.singles[1], value.singles[2], singles == 4 ? value.singles[3] : 0};
}

TXanorBytePacket PacketOf(const TScalar& value) {
  TXanorBytePacket packet;
  packet.tag = value.packet_tag;
  packet.bytes.assign(value.bytes.begin(), value.bytes.end());
  return packet;
}

// Copies the session's layout and binds its stream, record and database. This works during
// TReadSession's construction because those members are declared, and so initialized, before
// records_, containers_ and xanor_.
TSessionPart::TSessionPart(TReadSession& session)
    : session_(session),
      layout_(session.layout()),
      in_(session.in()),
      record_(session.record()),
      database_(session.database()) {}

TReadSession::TReadSession(const TQVLDatabaseHelperBinaireVersionNonOptim_Load& loader, ByteReader& in,
                           TQVLLoadInstance& record)
    : loader_(loader),
      layout_(loader.Layout()),
      in_(in),
      record_(record),
      database_(*EnsureSingleton<TQVLDatabase>()),
      records_(*this),
      containers_(*this),
      xanor_(*this) {}

void TReadSession::ReadObjects() {
  while (!in_.AtEnd()) record_.top_level().Add(records_.ReadRecord(nullptr));
}

// The scope counts this level as it is built; when it reports too deep, the error carries the
// current stream offset.
TReadSession::TLevel::TLevel(TReadSession& session) : scope_(session.depth_) {
  if (scope_.TooDeep()) ThrowTooDeep(session.in_.Offset());
}

const TXanClass& TReadSession::ClassAt(int32_t index, uint64_t at) const {
  const TXanClass* cls = loader_.ClassByIndex(record_, index);
  if (cls == nullptr) ThrowCorrupt("indice de classe " + std::to_string(index) + " inconnu", at);
  return *cls;
}

// Whether the class has that property record (published or Xanor).
bool TReadSession::HasProperty(const TXanClass& cls, const void* property) {
  // A class's member set is built once, on its first question, and reused for the rest of the
  // session.
  auto [members, added] = members_.try_emplace(&cls);
  if (added) {
    for (const TPropInfo* native : cls.PublishedProperties()) members->second.insert(native);
    if (const TXanTypeInfo* descriptor = DescriptorOf(cls)) {
      for (int i = 0; i < descriptor->Count(); ++i) {
        const TXanPropInfo* xanor = descriptor->Property(i);
        // A descriptor's Xanor property counts only when this class inherits from that property's
        // owner class.
        if (cls.InheritsFrom(xanor->OwnerClass())) members->second.insert(xanor);
      }
    }
  }
  return members->second.contains(property);
}

const TQVLBinPropertyInfo& TReadSession::PropertyOf(const TSuperXanObject& object, int32_t index,
                                                    uint64_t at) {
  const TQVLBinPropertyInfo* info = loader_.PropertyByIndex(record_, index);
  if (info == nullptr) ThrowCorrupt("indice de propri\xE9t\xE9 " + std::to_string(index) + " inconnu", at);
  // Records of one class follow each other: the answers of the last class
  // are at hand, by property index.
  const TXanClass& cls = object.ClassType();
  // Consecutive records of one class skip the map lookup. The pointer into fits_ stays valid
  // because inserting into an unordered_map does not move existing elements.
  if (&cls != last_class_) {
    last_class_ = &cls;
    last_fits_ = &fits_[&cls];
  }
  const auto slot = static_cast<size_t>(index);
  // The per-class vector grows on demand. Index 7 on a vector of size 3 resizes it to 8, with
  // slots 3 to 7 unknown.
  if (slot >= last_fits_->size()) last_fits_->resize(slot + 1, kFitUnknown);
  int8_t& fits = (*last_fits_)[slot];
  if (fits == kFitUnknown) {
    // The identity must match what HasProperty stored: the Xanor pointer for Xanor slots,
    // otherwise the published property pointer.
    const void* identity = info->IsXanor() ? static_cast<const void*>(info->xanor()) : info->native();
    fits = HasProperty(cls, identity) ? kFitYes : kFitNo;
  }
  if (fits == kFitNo) {
    ThrowCorrupt(
        std::string("la classe ") + object.ClassName() + " n'a pas la propri\xE9t\xE9 " + info->Name(), at);
  }
  return *info;
}

TSuperXanObject* TReadSession::Create(const TXanClass& cls, uint64_t at) {
  if (cls.IsAbstract()) ThrowCorrupt(std::string("classe abstraite ") + cls.ClassName(), at);
  TSuperXanObject* object;
  {
    // The load flag is set only around the constructor call inside this block.
    TFlagScope loading(ObjectSwitches().constructing_for_load, true);
    object = cls.Create();
  }
  record_.AddCreated(object);
  return object;
}

void TReadSession::Settle(const TQVLDatabase::TFound& found, bool kept) {
  // Objects that already live in the database are left alone; only temporary ones are kept or
  // freed.
  if (!found.is_temporary) return;
  if (kept) {
    record_.AddCreated(found.object);
  } else {
    ::xan::FreeObject(found.object);
  }
}

}  // namespace xan::qvlbin
