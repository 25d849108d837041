// Reading the binary object format (layout in qvlbin_format.h, written by
// qvlbin_writer.h): objects are created by class name through the class
// registry, their properties set through the reflection, named objects
// registered in the object database, and references resolved at the end of
// the load. A stream that breaks the format raises ECorruptData and leaves
// nothing behind: every object it created is given up, the caller's list
// is untouched.
#pragma once

#include <string>
#include <string_view>

#include "codecs/serialization_codec.h"
#include "core/byte_io.h"
#include "core/singleton.h"
#include "persistence/load_instance.h"
#include "persistence/qvlbin_format.h"
#include "persistence/qvlbin_helper.h"

namespace xan {

class TNewList;
class TStream;

class TQVLDatabaseHelperBinaireVersionNonOptim_Load : public TSuperXanObjectSingleton, public IIQVLLoader {
  XAN_CLASS(TQVLDatabaseHelperBinaireVersionNonOptim_Load, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabaseHelperBinaireVersionNonOptim_Load)

 public:
  TQVLDatabaseHelperBinaireVersionNonOptim_Load();

  // Reads the whole stream with a fresh load record described as "A partir
  // d'un memory stream", resolves the references, runs the after-load
  // hooks and appends every created object to `loaded` (when given).
  // Answers the first top-level object (null for a stream without any).
  TSuperXanObject* Load(TStream& source, TNewList* loaded) override;
  // The same without hooks and without a result.
  void LoadAll(TStream& source);
  // Reads into the caller's record (which keeps the created objects and
  // the notations), registering named objects with `file_name`. A class or
  // property of the stream's tables that no longer exists sets `failed`
  // and reads no object; other defects raise ECorruptData.
  void LoadInto(TStream& source, std::string_view file_name, TQVLLoadInstance& record, bool& failed);
  // The same over bytes.
  TSuperXanObject* LoadBytes(std::span<const uint8_t> bytes, TNewList* loaded);

  // Field widths and tables; the network reader overrides them.
  virtual qvlbin::TLayout Layout() const { return {false}; }
  size_t TagSize() const { return Layout().TagSize(); }
  int32_t ReadTag(ByteReader& in) const { return Layout().ReadTag(in); }
  int32_t PeekTag(const ByteReader& in) const { return Layout().PeekTag(in); }
  int32_t ReadClassIndex(ByteReader& in) const { return Layout().ReadClassIndex(in); }
  int32_t ReadPropertyIndex(ByteReader& in) const { return Layout().ReadPropertyIndex(in); }
  std::string ReadString(ByteReader& in) const { return Layout().ReadString(in); }
  std::string ReadName(ByteReader& in) const { return Layout().ReadString(in, "nom"); }
  virtual bool HasTables() const { return true; }
  // Null when the index names nothing.
  virtual const TXanClass* ClassByIndex(const TQVLLoadInstance& record, int32_t index) const;
  virtual const TQVLBinPropertyInfo* PropertyByIndex(const TQVLLoadInstance& record, int32_t index) const;
  const TPropInfo* NativePropertyByIndex(const TQVLLoadInstance& record, int32_t index) const;
  const TXanPropInfo* XanorPropertyByIndex(const TQVLLoadInstance& record, int32_t index) const;
  bool IsXanorProperty(const TQVLLoadInstance& record, int32_t index) const;

 private:
  // Reads tables and objects into `record`; false when a table names a
  // class or property that does not exist (no object is read then).
  bool ReadInto(std::span<const uint8_t> bytes, TQVLLoadInstance& record, bool tolerate_missing);
  bool ReadTables(std::span<const uint8_t> bytes, const qvlbin::THeader& header, TQVLLoadInstance& record,
                  bool tolerate_missing);
};

class TReseauQVLBin_Load : public TQVLDatabaseHelperBinaireVersionNonOptim_Load {
  XAN_CLASS(TReseauQVLBin_Load, TQVLDatabaseHelperBinaireVersionNonOptim_Load)
  XAN_SINGLETON(TReseauQVLBin_Load)

 public:
  // Numbers from `numbering`, or from the TQVLBinHelper singleton when null.
  explicit TReseauQVLBin_Load(TQVLBinHelper* numbering = nullptr) : numbering_(numbering) {}

  qvlbin::TLayout Layout() const override { return {true}; }
  bool HasTables() const override { return false; }
  const TXanClass* ClassByIndex(const TQVLLoadInstance& record, int32_t index) const override;
  const TQVLBinPropertyInfo* PropertyByIndex(const TQVLLoadInstance& record, int32_t index) const override;

  TQVLBinHelper& Numbering() const;

 private:
  TQVLBinHelper* numbering_;
};

// A hook the text-language layer installs: enters a named template
// (an instance of TMemQVLTemplate) read from a stream in its template
// table, once its body is read. Without the hook templates are only
// registered like any named object.
using TQVLBinTemplateHook = void (*)(TSuperXanObject& template_object, const std::string& name);
void SetQVLBinTemplateHook(TQVLBinTemplateHook hook);

}  // namespace xan
