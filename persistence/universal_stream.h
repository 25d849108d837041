// Saving an object graph is split in two: the walker TQVLUniversal_Save
// knows the object model (which properties, in which order, what is left
// out, what is a reference and what is written in full), and a sink
// TQVLUniversalStream turns each of its calls into an output format. The
// binary sink is TQVLUniversalStream_QVLBin (qvlbin_writer.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_io.h"
#include "core/singleton.h"
#include "core/xanor_property.h"

namespace xan {

class TIntegerList;
class TNewList;
class TNewStringList;
class TQVLLoadInstance;
class TSavedObjectListManager;
class TSingleList;
class TSuperNewList;
class TXanDico;

// The expanded-mode switch: a stack of switches whose top is the current
// mode; off while the stack is empty. In expanded mode, named objects that
// ask for it (flag 0x200) are written in full instead of by name.
class TModeExpandedManager : public TSuperXanObjectSingleton {
  XAN_CLASS(TModeExpandedManager, TSuperXanObjectSingleton)
  XAN_SINGLETON(TModeExpandedManager)

 public:
  void Push(bool expanded) { switches_.push_back(expanded ? 1 : 0); }
  // ECallerError on an empty stack.
  void Pop();
  bool Expanded() const { return !switches_.empty() && switches_.back() != 0; }
  int top() const { return static_cast<int>(switches_.size()) - 1; }
  // The current mode, off when the manager does not exist.
  static bool IsExpanded() { return Instance() != nullptr && Instance()->Expanded(); }

 private:
  std::vector<uint8_t> switches_;
};

// Pushes a mode for its lifetime.
class TExpandedModeScope {
 public:
  explicit TExpandedModeScope(bool expanded) { EnsureSingleton<TModeExpandedManager>()->Push(expanded); }
  ~TExpandedModeScope() { TModeExpandedManager::Instance()->Pop(); }
  TExpandedModeScope(const TExpandedModeScope&) = delete;
  TExpandedModeScope& operator=(const TExpandedModeScope&) = delete;
};

// The output side of a save. Every operation does nothing here.
class TQVLUniversalStream : public TSuperXanObject {
  XAN_CLASS(TQVLUniversalStream, TSuperXanObject)

 public:
  // `record` (may be null) holds the reference notations; the sink takes
  // `collector` (made empty when null).
  explicit TQVLUniversalStream(TQVLLoadInstance* record = nullptr,
                               TSavedObjectListManager* collector = nullptr);

  // 1. An element that is a value object (TXANBBase): it writes itself.
  virtual void WriteValueObject(const TSuperXanObject& /*value*/) {}
  // 2, 3. An object record; an empty name for an anonymous one.
  virtual void BeginObjectRecord(const TSuperXanObject& /*object*/, std::string_view /*name*/) {}
  virtual void EndObjectRecord() {}
  // 4. A tag and a published property's index.
  virtual void WriteNativeTag(int32_t /*tag*/, const TSuperXanObject& /*object*/,
                              const TPropInfo& /*property*/) {}
  // 5. With a property as 4; without, the tag alone.
  virtual void WriteTag(int32_t /*tag*/, const TSuperXanObject* /*object*/, const TPropInfo* /*property*/) {}
  // 6. A published property written as a reference.
  virtual void WriteNativeReference(const TSuperXanObject& /*object*/, const TPropInfo& /*property*/,
                                    std::string_view /*name*/) {}
  // 7.
  virtual void WriteString(std::string_view /*text*/) {}
  // 8. A tag, a published property's index and its bytes.
  virtual void WriteNativeRaw(int32_t /*tag*/, const TSuperXanObject& /*object*/,
                              std::span<const uint8_t> /*bytes*/, const TPropInfo& /*property*/) {}
  // 9.
  virtual void WriteName(std::string_view /*name*/) {}
  // 10. The count of an object list; the walker writes the elements.
  virtual void WriteObjectListCount(int32_t /*count*/) {}
  // 11.
  virtual void WriteStringList(const TNewStringList& /*list*/) {}
  // 12. The count of a dictionary; the walker writes the entries.
  virtual void WriteDictionaryCount(int32_t /*count*/) {}
  // 13, 14.
  virtual void WriteIntegerList(const TIntegerList& /*list*/) {}
  virtual void WriteSingleList(const TSingleList& /*list*/) {}
  // 15. A Xanor property written as a reference.
  virtual void WriteXanorReference(const TSuperXanObject& /*object*/, const TXanTypeInfo& /*descriptor*/,
                                   const TXanPropInfo& /*property*/, std::string_view /*name*/) {}
  // 16. A tag, a Xanor property's index and its bytes.
  virtual void WriteXanorRaw(int32_t /*tag*/, const TSuperXanObject& /*object*/,
                             std::span<const uint8_t> /*bytes*/, const TXanTypeInfo& /*descriptor*/,
                             const TXanPropInfo& /*property*/) {}
  // 17. A tag and a Xanor property's index.
  virtual void WriteXanorTag(int32_t /*tag*/, const TSuperXanObject& /*object*/,
                             const TXanTypeInfo& /*descriptor*/, const TXanPropInfo& /*property*/) {}
  // 18, 19.
  virtual void WriteXanorBytePacket(const TSuperXanObject& /*object*/, const TXanTypeInfo& /*descriptor*/,
                                    const TXanPropInfo& /*property*/, const TXanorBytePacket& /*packet*/) {}
  virtual void WriteXanorTaggedPacket(const TSuperXanObject& /*object*/, const TXanTypeInfo& /*descriptor*/,
                                      const TXanPropInfo& /*property*/, const TXanorBytePacket& /*packet*/) {}
  // 20. Null for a property holding no class.
  virtual void WriteXanorClassRef(const TSuperXanObject& /*object*/, const TXanTypeInfo& /*descriptor*/,
                                  const TXanPropInfo& /*property*/, const TXanClass* /*cls*/) {}
  // 21.
  virtual void WriteNilElement() {}
  // 22.
  virtual void WriteRawByte(uint8_t /*byte*/) {}
  // 23, 24. Around each published property.
  virtual void BeforeNativeProperty(const TSuperXanObject& /*object*/, const TPropInfo& /*property*/) {}
  virtual void AfterNativeProperty(const TSuperXanObject& /*object*/, const TPropInfo& /*property*/) {}
  // Bytes with no tag (payloads of the positional form and of list values).
  virtual void WriteRawBytes(std::span<const uint8_t> /*bytes*/) {}
  // A formation list's class, before its elements.
  virtual void WriteFormationClass(const TXanClass& /*cls*/) {}

  // The object's name in the object database, less the strip prefix when
  // that is on and the name begins with it; empty for an unnamed object.
  std::string NameOf(const TSuperXanObject* object) const;
  // Values equal to their defaults are left out.
  virtual bool OmitsDefaults() const { return true; }
  // Whether WriteValueObject has a form for this value; other values are
  // written as object records.
  virtual bool WritesValueObject(const TSuperXanObject& /*value*/) const { return false; }

  TQVLLoadInstance* record() const { return record_; }
  TSavedObjectListManager& collector() { return *collector_; }
  void SetStripPrefix(bool on, std::string prefix) {
    strip_prefix_ = on;
    prefix_ = std::move(prefix);
  }

  void DestroyContent() override;

 private:
  TQVLLoadInstance* record_;
  bool strip_prefix_ = false;
  std::string prefix_;
  TSavedObjectListManager* collector_;
};

// The walker. Records and lists nest at most qvlbin::kMaxNestingDepth
// deep: a deeper or cyclic graph of unnamed objects raises ECallerError
// rather than write what no reader would take.
class TQVLUniversal_Save : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLUniversal_Save, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLUniversal_Save)

 public:
  // Each object in order, as a named record (or, named and expanded, as an
  // anonymous record of its copy) or an anonymous one.
  void SaveList(std::span<TSuperXanObject* const> objects, TQVLUniversalStream& sink);
  // One record: collected, header, published properties, Xanor properties, end.
  void WriteObject(TSuperXanObject& object, std::string_view name, TQVLUniversalStream& sink);
  // A list or dictionary element (null included).
  void WriteElement(TSuperXanObject* value, TQVLUniversalStream& sink);

 private:
  class TDepth;
  void WriteNativeProperties(TSuperXanObject& object, const TXanTypeInfo* descriptor,
                             TQVLUniversalStream& sink);
  void WriteNativeProperty(TSuperXanObject& object, const TPropInfo& property, const TXanTypeInfo* descriptor,
                           TQVLUniversalStream& sink);
  void WritePositionalProperty(TSuperXanObject& object, const TPropInfo& property,
                               const TXanTypeInfo* descriptor, TQVLUniversalStream& sink);
  void WriteXanorProperties(TSuperXanObject& object, const TXanTypeInfo& descriptor,
                            TQVLUniversalStream& sink);
  void WriteXanorProperty(TSuperXanObject& object, const TXanTypeInfo& descriptor,
                          const TXanPropInfo& property, TQVLUniversalStream& sink);
  // A non-null object value; `property` null in element context.
  void WriteValue(TSuperXanObject& value, const TSuperXanObject* owner, const TPropInfo* property,
                  TQVLUniversalStream& sink);
  void WriteObjectListBody(const TSuperNewList& list, TQVLUniversalStream& sink);
  void WriteDictionaryBody(const TXanDico& dico, TQVLUniversalStream& sink);
  // Whether a named object is to be written in full.
  static bool WritesInFull(const TSuperXanObject& object);
  // An empty payload_ to write one value's bytes into. Each payload goes to
  // the sink before the next one is made, so one buffer serves the walk.
  ByteWriter NewPayload() {
    payload_.clear();
    return ByteWriter(payload_);
  }

  int depth_ = 0;
  std::vector<uint8_t> payload_;
};

}  // namespace xan
