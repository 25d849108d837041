// Writing the binary object format (layout in qvlbin_format.h): the binary
// sink that turns the walker's calls into bytes, and the two writers that
// own every width and numbering decision, the non-optimised one with its
// own tables and the network one with one-byte tags, two-byte indices,
// short strings and the registration-time numbering. Read back by
// qvlbin_reader.h.
#pragma once

#include <span>
#include <string_view>

#include "codecs/serialization_codec.h"
#include "core/memory_stream.h"
#include "core/singleton.h"
#include "core/xan_buffer.h"
#include "persistence/qvlbin_helper.h"
#include "persistence/universal_stream.h"

namespace xan {

class TNewList;
class TQVLLoadInstance;

// Value objects that answer this interface are written as object records,
// never as element values.
inline constexpr TGUID kIID_QVLBinValueAsRecord = TGUID::Parse("F1A1EC0E-8180-49D3-84CF-663F1300DF8C");

class TQVLDatabaseHelperBinaireVersionNonOptim_Save : public TSuperXanObjectSingleton, public IIQVLSaver {
  XAN_CLASS(TQVLDatabaseHelperBinaireVersionNonOptim_Save, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabaseHelperBinaireVersionNonOptim_Save)

 public:
  static constexpr size_t kClassTableSize = 300;
  static constexpr size_t kPropertyTableSize = 1000;

  TQVLDatabaseHelperBinaireVersionNonOptim_Save();

  // The serialisation codec's saver: no collector, no notations.
  TXanMemoryStreamPtr Save(std::span<TSuperXanObject* const> objects) override {
    return Save(objects, nullptr, nullptr);
  }
  // The whole stream. `collector` (may be null) receives every object
  // written in full, marked held; `record` (may be null) holds the
  // reference notations; object names that begin with `strip_prefix` are
  // written without it (a file's objects, named in its namespace, are
  // stored relative to it). Promotion runs first when switched on.
  TXanMemoryStreamPtr Save(std::span<TSuperXanObject* const> objects, TNewList* collector,
                           TQVLLoadInstance* record = nullptr, std::string_view strip_prefix = {});
  // The same, left as a chained buffer for callers that frame it.
  TObjectPtr<TXanBuffer> SaveToBuffer(std::span<TSuperXanObject* const> objects, TNewList* collector,
                                      TQVLLoadInstance* record = nullptr, std::string_view strip_prefix = {});

  // Field widths and numbering; the network writer overrides them.
  virtual void WriteTag(TXanBuffer& out, int32_t tag);
  virtual void WriteClassIndex(TXanBuffer& out, const TXanClass& cls);
  virtual void WritePropertyIndex(TXanBuffer& out, const TPropInfo& property, const TXanClass& owner);
  virtual void WriteXanorIndex(TXanBuffer& out, const TXanPropInfo& property, const TXanClass& owner);
  virtual void WriteName(TXanBuffer& out, std::string_view name);
  virtual void WriteString(TXanBuffer& out, std::string_view text);
  virtual bool HasTables() const { return true; }
  // The 32-bit number written after tags 20 and 21.
  virtual int32_t ClassNumber(const TXanClass& cls);
  virtual const TQVLBinDicoForSave_Class& ClassTable() const { return classes_; }
  virtual const TQVLBinDicoForSave_Property& PropertyTable() const { return properties_; }
  virtual const TQVLBinDicoForSave_PropertyXanor& XanorTable() const { return xanor_properties_; }

 protected:
  // Empties the three tables and the counters.
  void ResetNumbering();

 private:
  void WriteTables(TXanBuffer& out);

  TQVLBinDicoForSave_Class classes_{kClassTableSize};
  TQVLBinDicoForSave_Property properties_{kPropertyTableSize};
  TQVLBinDicoForSave_PropertyXanor xanor_properties_{kPropertyTableSize};
  int32_t property_counter_ = 0;
};

class TReseauQVLBin_Save : public TQVLDatabaseHelperBinaireVersionNonOptim_Save {
  XAN_CLASS(TReseauQVLBin_Save, TQVLDatabaseHelperBinaireVersionNonOptim_Save)
  XAN_SINGLETON(TReseauQVLBin_Save)

 public:
  // Numbers from `numbering`, or from the TQVLBinHelper singleton when null.
  explicit TReseauQVLBin_Save(TQVLBinHelper* numbering = nullptr) : numbering_(numbering) {}

  void WriteTag(TXanBuffer& out, int32_t tag) override;
  void WriteClassIndex(TXanBuffer& out, const TXanClass& cls) override;
  void WritePropertyIndex(TXanBuffer& out, const TPropInfo& property, const TXanClass& owner) override;
  void WriteXanorIndex(TXanBuffer& out, const TXanPropInfo& property, const TXanClass& owner) override;
  // Upper-cased; ECallerError beyond 255 characters.
  void WriteName(TXanBuffer& out, std::string_view name) override;
  // ECallerError beyond 255 characters.
  void WriteString(TXanBuffer& out, std::string_view text) override;
  bool HasTables() const override { return false; }
  int32_t ClassNumber(const TXanClass& cls) override;
  const TQVLBinDicoForSave_Class& ClassTable() const override { return Numbering().ClassTable(); }
  const TQVLBinDicoForSave_Property& PropertyTable() const override { return Numbering().PropertyTable(); }
  const TQVLBinDicoForSave_PropertyXanor& XanorTable() const override { return Numbering().XanorTable(); }

  TQVLBinHelper& Numbering() const;

 private:
  TQVLBinHelper* numbering_;
};

// The binary sink: each walker call as bytes, through its writer.
class TQVLUniversalStream_QVLBin : public TQVLUniversalStream {
  XAN_CLASS(TQVLUniversalStream_QVLBin, TQVLUniversalStream)

 public:
  TQVLUniversalStream_QVLBin(TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer, TXanBuffer& out,
                             TQVLLoadInstance* record = nullptr,
                             TSavedObjectListManager* collector = nullptr);

  void WriteValueObject(const TSuperXanObject& value) override;
  void BeginObjectRecord(const TSuperXanObject& object, std::string_view name) override;
  void EndObjectRecord() override;
  void WriteNativeTag(int32_t tag, const TSuperXanObject& object, const TPropInfo& property) override;
  void WriteTag(int32_t tag, const TSuperXanObject* object, const TPropInfo* property) override;
  void WriteNativeReference(const TSuperXanObject& object, const TPropInfo& property,
                            std::string_view name) override;
  void WriteString(std::string_view text) override;
  void WriteNativeRaw(int32_t tag, const TSuperXanObject& object, std::span<const uint8_t> bytes,
                      const TPropInfo& property) override;
  void WriteName(std::string_view name) override;
  void WriteObjectListCount(int32_t count) override;
  void WriteStringList(const TNewStringList& list) override;
  void WriteDictionaryCount(int32_t count) override;
  void WriteIntegerList(const TIntegerList& list) override;
  void WriteSingleList(const TSingleList& list) override;
  void WriteXanorReference(const TSuperXanObject& object, const TXanTypeInfo& descriptor,
                           const TXanPropInfo& property, std::string_view name) override;
  void WriteXanorRaw(int32_t tag, const TSuperXanObject& object, std::span<const uint8_t> bytes,
                     const TXanTypeInfo& descriptor, const TXanPropInfo& property) override;
  void WriteXanorTag(int32_t tag, const TSuperXanObject& object, const TXanTypeInfo& descriptor,
                     const TXanPropInfo& property) override;
  void WriteXanorBytePacket(const TSuperXanObject& object, const TXanTypeInfo& descriptor,
                            const TXanPropInfo& property, const TXanorBytePacket& packet) override;
  void WriteXanorTaggedPacket(const TSuperXanObject& object, const TXanTypeInfo& descriptor,
                              const TXanPropInfo& property, const TXanorBytePacket& packet) override;
  void WriteXanorClassRef(const TSuperXanObject& object, const TXanTypeInfo& descriptor,
                          const TXanPropInfo& property, const TXanClass* cls) override;
  void WriteNilElement() override;
  void WriteRawByte(uint8_t byte) override;
  void WriteRawBytes(std::span<const uint8_t> bytes) override;
  void WriteFormationClass(const TXanClass& cls) override;
  bool WritesValueObject(const TSuperXanObject& value) const override;

 private:
  void WriteSize(size_t size);
  void WritePacketBytes(std::span<const uint8_t> bytes);

  TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer_;
  TXanBuffer& out_;
};

}  // namespace xan
