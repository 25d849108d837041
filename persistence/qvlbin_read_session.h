// One read of a binary object stream (qvlbin_reader.h), in three readers
// over one shared session: records (objects and their published
// properties), containers (lists, dictionaries and their elements) and
// Xanor properties. They call each other, as records hold containers and
// containers hold records. Payloads are decoded from the tag table of
// qvlbin_format.h; the readers decide what each value sets.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/byte_io.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/qvlbin_format.h"
#include "persistence/qvlbin_reader.h"

namespace xan::qvlbin {

class TReadSession;

// The Xanor values of scalar payloads (ReadScalar), for elements and properties.
TXanorVector VectorOf(const TScalar& value);
TXanorMatrix MatrixOf(const TScalar& value);
TXanorTripleInteger TripleOf(const TScalar& value);
// A colour of 3 or 4 singles; with 3 the alpha is 0.
TXanorColor ColourOf(const TScalar& value, uint8_t singles);
TXanorBytePacket PacketOf(const TScalar& value);

// Where list elements read by name are fixed up: the list itself, or the
// list a published or Xanor property of `owner` holds once its setter has
// run.
struct TListSite {
  TSuperNewList* list = nullptr;
  TSuperXanObject* owner = nullptr;
  const TPropInfo* property = nullptr;
  const TXanPropInfo* xanor = nullptr;
  // A list no one keeps (formation lists): names are resolved at once.
  bool resolve_now = false;
  // Element references of a Xanor list, recorded once the owner holds the list.
  std::vector<std::pair<int, std::string>> notations;

  TFixUpTarget Target(int position) const;
};

// The stream, the load record and the database of a session, at hand for
// each of its readers.
class TSessionPart {
 protected:
  explicit TSessionPart(TReadSession& session);

  TReadSession& session_;
  const TLayout layout_;
  ByteReader& in_;
  TQVLLoadInstance& record_;
  TQVLDatabase& database_;
};

// Object records: the header, then the tagged property entries or, for a
// fixed-layout class, every published property in order.
class TRecordReader : private TSessionPart {
 public:
  explicit TRecordReader(TReadSession& session) : TSessionPart(session) {}

  // One record from its tag 15 or 16; `enclosing` is the object an owner
  // property of it points to.
  TSuperXanObject* ReadRecord(TSuperXanObject* enclosing);

 private:
  void ReadTaggedBody(TSuperXanObject& object, TSuperXanObject* enclosing);
  void ReadPositionalBody(TSuperXanObject& object, TSuperXanObject* enclosing);
  // A scalar payload for a published property: read, then set.
  void ReadScalarInto(TSuperXanObject& object, const TPropInfo& property, const TPayloadForm& form,
                      uint64_t at);

  const TPropInfo& NativeOf(const TSuperXanObject& object, int32_t index, uint64_t at);
  const TPropInfo& ObjectPropertyOf(const TSuperXanObject& object, int32_t index, uint64_t at);

  void SetOrdinal(TSuperXanObject& object, const TPropInfo& property, int64_t value, uint64_t at);
  void SetFloat(TSuperXanObject& object, const TPropInfo& property, long double value, bool single,
                uint64_t at);
  void SetString(TSuperXanObject& object, const TPropInfo& property, const std::string& value, uint64_t at);
  // Refuses a property of no variant kind before its 16 bytes are read.
  void CheckVariant(const TPropInfo& property, uint64_t at);
  void SetVariant(TSuperXanObject& object, const TPropInfo& property, std::span<const uint8_t> bytes);
  void SetHeldObject(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* value, uint64_t at);
  void SetOwner(TSuperXanObject& object, const TPropInfo& property, TSuperXanObject* enclosing);
  void ReadNamedValue(TSuperXanObject& object, const TPropInfo& property, std::string name);
  void ReadReference(TSuperXanObject& object, const TPropInfo& property, std::string name);

  // A named record's full name, made here between its name and its
  // registration (reused: one allocation for the whole load).
  std::string full_name_;
};

// Lists, dictionaries and formation lists, after their tag, and the
// elements they hold.
class TContainerReader : private TSessionPart {
 public:
  explicit TContainerReader(TReadSession& session) : TSessionPart(session) {}

  // A container of that shape, for `property` (its class decides the
  // container's class) or as an element (null property).
  TSuperXanObject* ReadContainer(TShape shape, const TPropInfo* property, TSuperXanObject* enclosing,
                                 uint64_t at);
  void ReadStrings(TNewStringList& list);
  void ReadObjectList(TSuperNewList& list, TSuperXanObject* enclosing, TListSite& site);

 private:
  // One element: its tag (answered in `tag`) and payload. A name (tags 11
  // and 25) is left for the caller; nil and names give null.
  TSuperXanObject* ReadElement(TSuperXanObject* enclosing, int32_t& tag);
  // The value object of a scalar element.
  TSuperXanObject* ScalarValue(int32_t tag, const TScalar& value);
  const TXanClass& ContainerClass(const TPropInfo* property, const TXanClass& preferred,
                                  const TXanClass& base, uint64_t at) const;
  void ReadListName(TSuperNewList& list, int position, std::string name, const TListSite& site);
  void ReadListReference(TSuperNewList& list, int position, std::string name, TListSite& site);
  // `property`, when given, is the property of `enclosing` that will hold the dictionary.
  void ReadDictionary(TStDictionary& dico, TSuperXanObject* enclosing, const TPropInfo* property);
  TSuperXanObject* ReadFormation(const TPropInfo* property, TSuperXanObject* enclosing, uint64_t at);
};

// Xanor property entries of tagged records.
class TXanorReader : private TSessionPart {
 public:
  explicit TXanorReader(TReadSession& session) : TSessionPart(session) {}

  // The entry of a tag that sets a Xanor property, from its property index.
  void ReadEntry(TSuperXanObject& object, int32_t tag, uint64_t at);
  // A list held by a Xanor property (tags 6 and 7), after its index.
  void ReadList(TSuperXanObject& object, int32_t tag, const TXanPropInfo& property, uint64_t at);

 private:
  const TXanPropInfo& XanorOf(const TSuperXanObject& object, int32_t index, int32_t tag, uint64_t at);
  void CheckKind(const TXanPropInfo& property, int32_t tag, uint64_t at);
  void ReadReference(TSuperXanObject& object, const TXanPropInfo& property, std::string name);
};

// What the readers share for one read: the stream, the load record, the
// nesting depth and the answers about which class has which property.
class TReadSession {
 public:
  TReadSession(const TQVLDatabaseHelperBinaireVersionNonOptim_Load& loader, ByteReader& in,
               TQVLLoadInstance& record);

  // Every top-level record, to the end of the object region.
  void ReadObjects();

  // Counts a level of records or lists and refuses one too many.
  class TLevel {
   public:
    explicit TLevel(TReadSession& session);

   private:
    TNestingScope scope_;
  };

  const TLayout& layout() const { return layout_; }
  ByteReader& in() { return in_; }
  TQVLLoadInstance& record() { return record_; }
  TQVLDatabase& database() { return database_; }
  TRecordReader& records() { return records_; }
  TContainerReader& containers() { return containers_; }
  TXanorReader& xanor() { return xanor_; }

  // The class of a stream's class index; corrupt when it names none.
  const TXanClass& ClassAt(int32_t index, uint64_t at) const;
  // The property of an index, which the object's class must have.
  const TQVLBinPropertyInfo& PropertyOf(const TSuperXanObject& object, int32_t index, uint64_t at);
  // A new object of a concrete class, kept by the load record.
  TSuperXanObject* Create(const TXanClass& cls, uint64_t at);
  // A value found by name: kept by the load when it is a value made for the
  // lookup and the property now holds it, else given up when temporary.
  void Settle(const TQVLDatabase::TFound& found, bool kept);

 private:
  bool HasProperty(const TXanClass& cls, const void* property);

  const TQVLDatabaseHelperBinaireVersionNonOptim_Load& loader_;
  const TLayout layout_;
  ByteReader& in_;
  TQVLLoadInstance& record_;
  TQVLDatabase& database_;
  int depth_ = 0;
  std::unordered_map<const TXanClass*, std::unordered_set<const void*>> members_;
  // Whether a class has the property of an index, by class then index.
  static constexpr int8_t kFitUnknown = -1;
  static constexpr int8_t kFitNo = 0;
  static constexpr int8_t kFitYes = 1;
  std::unordered_map<const TXanClass*, std::vector<int8_t>> fits_;
  const TXanClass* last_class_ = nullptr;
  std::vector<int8_t>* last_fits_ = nullptr;
  TRecordReader records_;
  TContainerReader containers_;
  TXanorReader xanor_;
};

}  // namespace xan::qvlbin
