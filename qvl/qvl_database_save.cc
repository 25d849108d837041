// Live objects as QVL text, and data files saved.
#include "qvl/qvl_database_save.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "archive/data_big_file.h"
#include "core/dictionary.h"
#include "core/file_utils.h"
#include "core/memory_stream.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/qvlbin_format.h"
#include "persistence/qvlbin_writer.h"
#include "persistence/universal_stream.h"
#include "persistence/value_lists.h"
#include "persistence/xanb_values.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "qvl/qvl_text_writer.h"
#include "qvl/twin_header.h"
#include "qvl/xan_file_loader.h"
#include "vfs/data_fat_component_real_disk.h"
#include "vfs/directory_manager.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabase_Save)

namespace {

// The shortest text that reads back as the same value, always a Float
// token; empty for values no token can spell (infinities, NaN).
std::string FloatText(long double value, int digits) {
  // Infinities and NaN give an empty result so that callers leave the member out rather than write
  // a token that cannot be read back.
  if (!std::isfinite(value)) return {};
  char text[64];
  // The precision comes from the caller: 9 significant digits for a single, 17 for a double and 21
  // for an extended value.
  std::snprintf(text, sizeof text, "%.*Lg", digits, value);
  std::string out = text;
  // The "%g" format drops a trailing ".0", so a whole value would read back as an integer; for
  // example 3 prints as "3" and becomes "3.0", while "1e+20" already carries an exponent and stays
  // as it is.
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}
std::string SingleText(float value) { return FloatText(value, 9); }

// A string between single quotes (which may span lines), quotes doubled.
std::string QuotedText(std::string_view text) {
  // Each quote is doubled after it is copied, so "it's" becomes 'it''s'.
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A string-list item: between double quotes, unless it holds a line break.
std::string ListItemText(std::string_view text) {
  // A text with CR or LF falls back to the single-quoted form, the only one that may span lines.
  if (text.find_first_of("\r\n") != std::string_view::npos) return QuotedText(text);
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    // The same doubling as QuotedText, for double quotes: a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// An integer a TRIPLEINT or D3DRGB item can hold: these take unsigned
// literals, so a negative value is written as its 32-bit pattern.
std::string UnsignedItem(int32_t value) {
  // For example, -1 is written as "$FFFFFFFF", the hexadecimal form of its unsigned bit pattern.
  if (value >= 0) return std::to_string(value);
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", static_cast<uint32_t>(value));
  return text;
}

template <class Items>
std::string Joined(const Items& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
  return out;
}

// Writes live objects as QVL records into a text writer and adds every object written as a record
// to an optional collector; while the save helper is active, it also shortens names by the
// helper's namespace and reuses the notations kept in the helper's load record.
class TTextRenderer {
 public:
  TTextRenderer(TQVLTextWriter& writer, TNewList* collector) : writer_(writer), collector_(collector) {
    const TQVLDatabase_SaveQVLBinTxtHelper* helper = TQVLDatabase_SaveQVLBinTxtHelper::Instance();
    // The name prefix and the load record are read once, when the renderer is built, so a change
    // to the helper during a save does not affect it.
    if (helper != nullptr && helper->active()) {
      prefix_ = helper->name();
      if (helper->load_record() != nullptr && helper->load_record()->Is<TQVLLoadInstance>()) {
        record_ = static_cast<const TQVLLoadInstance*>(helper->load_record());
      }
    }
  }

  void TopLevel(TSuperXanObject& object) {
    const std::string name = NameOf(object);
    // In expanded mode, a named object that streams as expanded is written as an anonymous clone,
    // so the text holds its full content instead of a reference to its name.
    if (!name.empty() && TModeExpandedManager::IsExpanded() && object.StreamAsExpanded_IFN()) {
      TObjectPtr<TSuperXanObject> copy(object.Clone());
      Record(*copy, {});
      return;
    }
    Record(object, name);
  }

 private:
  // The database name, less the helper's namespace and the "/" after it.
  std::string NameOf(const TSuperXanObject& object) const {
    if (!object.HasFlag(kFlagNamed)) return {};
    std::string name = ::xan::NameOf(&object);
    // For example, with prefix "lvl" the name "lvl/door" becomes "door"; a name equal to the
    // prefix, or one that does not start with it, is kept whole.
    if (!prefix_.empty() && name.size() > prefix_.size() && name.compare(0, prefix_.size(), prefix_) == 0) {
      name.erase(0, prefix_.size() + 1);
    }
    return name;
  }

  // Counts nesting for records, lists and maps, so that a cyclic or very deep graph throws instead
  // of recursing without limit.
  class TDepth {
   public:
    explicit TDepth(int& depth) : depth_(depth) {
      if (++depth_ > qvlbin::kMaxNestingDepth) {
        // A constructor that throws never reaches its destructor, so the increment is undone here
        // by hand.
        --depth_;
        throw ECallerError("Graphe d'objets trop profond ou cyclique pour le texte (plus de " +
                           std::to_string(qvlbin::kMaxNestingDepth) + " niveaux).");
      }
    }
    ~TDepth() { --depth_; }

   private:
    int& depth_;
  };

  // "object NAME: CLASS", the properties, "end"; the caller has started the line.
  void Record(TSuperXanObject& object, std::string_view name) {
    TDepth depth(depth_);
    // The IndexOf check adds an object to the collector only once, even when several references
    // write it in full; each object added is flagged as held.
    if (collector_ != nullptr && collector_->IndexOf(&object) < 0) {
      object.SetFlag(kFlagHeld, true);
      collector_->Add(&object);
    }
    writer_.Write("object ").Write(name).Write(": ").Write(object.ClassName());
    writer_.EndLine();
    writer_.Indent();
    const TXanTypeInfo* descriptor = DescriptorOf(object.ClassType());
    // Published properties come first and skip methods and unstored values; the descriptor's
    // properties follow and are written only when the object inherits from their owner class.
    for (const TPropInfo* property : object.ClassType().PublishedProperties()) {
      if (property->kind == TTypeKind::tkMethod || !property->IsStored(object)) continue;
      NativeProperty(object, *property, descriptor);
    }
    if (descriptor != nullptr) {
      for (int i = 0; i < descriptor->Count(); ++i) {
        const TXanPropInfo& property = *descriptor->Property(i);
        if (object.InheritsFrom(property.OwnerClass())) XanorProperty(object, property);
      }
    }
    writer_.Outdent();
    writer_.Line("end");
  }

  void Member(std::string_view name, std::string_view value) {
    writer_.Write(name).Write(" = ").Write(value);
    writer_.EndLine();
  }

  void NativeProperty(TSuperXanObject& object, const TPropInfo& property, const TXanTypeInfo* descriptor) {
    // A notation kept by the load record, which is the text first written for this member, takes
    // precedence over the live value.
    if (record_ != nullptr) {
      if (const std::string* name = record_->FindNotation(object, property)) {
        Member(property.name, *name);
        return;
      }
    }
    switch (property.kind) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkWChar:
      case TTypeKind::tkSet: {
        const auto value = static_cast<int32_t>(property.GetOrd(object));
        // Ordinal values equal to the property's effective default are left out, so the reader
        // keeps its default.
        if (value != property.EffectiveDefault()) Member(property.name, std::to_string(value));
        return;
      }
      case TTypeKind::tkInt64: {
        const int64_t value = property.GetOrd(object);
        if (value != property.EffectiveDefault()) Member(property.name, std::to_string(value));
        return;
      }
      case TTypeKind::tkEnumeration: {
        const auto value = static_cast<int32_t>(property.GetOrd(object));
        if (value == property.EffectiveDefault()) return;
        // Booleans are written as TRUE or FALSE; other enumerations use their value name when the
        // ordinal lies inside the name table, and the number otherwise.
        if (property.IsBoolean()) {
          Member(property.name, value != 0 ? "TRUE" : "FALSE");
        } else if (property.ordinal_type != nullptr && value >= 0 &&
                   static_cast<size_t>(value) < property.ordinal_type->value_names.size()) {
          Member(property.name, property.ordinal_type->value_names[static_cast<size_t>(value)]);
        } else {
          Member(property.name, std::to_string(value));
        }
        return;
      }
      case TTypeKind::tkChar: {
        // Only the low byte is kept, and it is written as a one-character quoted string.
        const auto value = static_cast<char>(property.GetOrd(object) & 0xFF);
        if (static_cast<uint8_t>(value) != property.EffectiveDefault())
          Member(property.name, QuotedText({&value, 1}));
        return;
      }
      case TTypeKind::tkFloat: {
        const long double value = property.GetFloat(object);
        // A zero float is always left out, whatever the property's default is.
        if (value == 0) return;
        const int digits = property.float_type == TFloatType::ftSingle   ? 9
                           : property.float_type == TFloatType::ftDouble ? 17
                                                                         : 21;
        const std::string text = FloatText(value, digits);
        if (!text.empty()) Member(property.name, text);
        return;
      }
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
      case TTypeKind::tkWString: {
        const std::string value = property.GetStr(object);
        if (!value.empty()) Member(property.name, QuotedText(value));
        return;
      }
      case TTypeKind::tkClass: {
        // A reference to the owning object is written as the "@fatherLink@" marker rather than as
        // the object, which would lead the output back up the graph.
        if (IsOwnerReference(descriptor, &property)) {
          Member(property.name, "@fatherLink@");
          return;
        }
        if (TSuperXanObject* value = property.GetObj(object)) PropertyValue(property.name, *value);
        return;
      }
      default: return;  // variants and methods have no text form
    }
  }

  // An object-valued property: lists and maps inline (left out when
  // empty), a named object by name, any other object in full.
  void PropertyValue(std::string_view property_name, TSuperXanObject& value) {
    // An empty list, string list or map is left out completely, so no "name =" is written without
    // a value.
    if (IsEmptyContainer(value)) return;
    writer_.Write(property_name).Write(" = ");
    Value(value);
  }

  static bool IsEmptyContainer(const TSuperXanObject& value) {
    if (value.Is<TIntegerList>()) return static_cast<const TIntegerList&>(value).IsEmpty();
    if (value.Is<TSingleList>()) return static_cast<const TSingleList&>(value).IsEmpty();
    if (value.Is<TNewList>()) return static_cast<const TNewList&>(value).IsEmpty();
    if (value.Is<TNewStringList>()) return static_cast<const TNewStringList&>(value).IsEmpty();
    if (value.Is<TXanDico>()) return static_cast<const TXanDico&>(value).Count() == 0;
    return false;
  }

  // Writes a value from the current line position and ends the line.
  void Value(TSuperXanObject& value) {
    if (const std::string inline_text = InlineText(value); !inline_text.empty()) {
      writer_.Write(inline_text);
      writer_.EndLine();
      return;
    }
    // Reached only when InlineText gave nothing: an unnamed object list or map is written over
    // several lines, and any other object is written as a nested anonymous record.
    if (value.Is<TNewList>()) {
      ListBody(static_cast<TNewList&>(value));
      return;
    }
    if (value.Is<TXanDico>()) {
      MapBody(static_cast<TXanDico&>(value));
      return;
    }
    Record(value, {});
  }

  // The one-line text of a value, or empty when it needs lines.
  std::string InlineText(TSuperXanObject& value) const {
    if (value.Is<TIntegerList>()) {
      const auto& list = static_cast<const TIntegerList&>(value);
      std::vector<std::string> items;
      for (int i = 0; i < list.Count(); ++i) items.push_back(std::to_string(list.Get(i)));
      return "INTEGERLIST[" + Joined(items) + "]";
    }
    if (value.Is<TSingleList>()) {
      const auto& list = static_cast<const TSingleList&>(value);
      std::vector<std::string> items;
      for (int i = 0; i < list.Count(); ++i) items.push_back(SingleText(list.Get(i)));
      return "SINGLELIST[" + Joined(items) + "]";
    }
    if (value.Is<TNewStringList>()) {
      std::vector<std::string> items;
      for (const TStringListEntry& entry : static_cast<const TNewStringList&>(value)) {
        items.push_back(ListItemText(entry.string));
      }
      return "STRINGLIST[" + Joined(items) + "]";
    }
    // A named object, including a named list or map, is written by its name, unless expanded mode
    // asks for its content; the typed lists above are always written inline.
    if (value.HasFlag(kFlagNamed) && !(TModeExpandedManager::IsExpanded() && value.StreamAsExpanded_IFN())) {
      if (std::string name = NameOf(value); !name.empty()) return name;
    }
    // An extended number whose FloatText is empty (infinite or NaN) returns an empty text here, so
    // Value writes it as a full record.
    if (value.Is<TXANBExtended>()) return FloatText(static_cast<const TXANBExtended&>(value).Value(), 21);
    if (value.Is<TXANBBase>()) return static_cast<const TXANBBase&>(value).TextForm();
    return {};
  }

  void Element(TSuperXanObject* item) {
    // A null element is written as NIL, which keeps each later item at its position in the list.
    if (item == nullptr) {
      writer_.Line("NIL");
      return;
    }
    Value(*item);
  }

  // "[", one element a line, "]"; the elements separated by ",".
  void ListBody(TNewList& list) {
    TDepth depth(depth_);
    writer_.Write("[");
    writer_.EndLine();
    writer_.Indent();
    for (int i = 0; i < list.Count(); ++i) {
      if (i != 0) writer_.Line(",");
      const std::string* name = record_ != nullptr ? record_->FindListNotation(list, i) : nullptr;
      if (name != nullptr) {
        writer_.Line(*name);
      } else {
        Element(list.Object(i));
      }
    }
    writer_.Outdent();
    writer_.Line("]");
  }

  void MapBody(TXanDico& dico) {
    TDepth depth(depth_);
    writer_.Write("MAP[");
    writer_.EndLine();
    writer_.Indent();
    bool first = true;
    // Each entry is written as "(", the key as a list item and ",", then the value indented, then
    // ")"; entries after the first are preceded by a "," line, and the callback answers true for
    // every node.
    dico.Iterate([&](TStDictNode* node) {
      if (!first) writer_.Line(",");
      first = false;
      writer_.Write("(").Write(ListItemText(node->key())).Write(",");
      writer_.EndLine();
      writer_.Indent();
      const std::string* name = record_ != nullptr ? record_->FindDicoNotation(dico, node->key()) : nullptr;
      if (name != nullptr) {
        writer_.Line(*name);
      } else {
        Element(node->Value<TSuperXanObject>());
      }
      writer_.Outdent();
      writer_.Line(")");
      return true;
    });
    writer_.Outdent();
    writer_.Line("]");
  }

  void XanorProperty(TSuperXanObject& object, const TXanPropInfo& property) {
    const std::string& name = property.name();
    if (record_ != nullptr) {
      if (const std::string* reference = record_->FindXanorNotation(object, property)) {
        Member(name, *reference);
        return;
      }
    }
    // Writes each component with single precision and joins them with ", ".
    auto floats = [](const float* values, size_t count) {
      std::vector<std::string> items;
      for (size_t i = 0; i < count; ++i) items.push_back(SingleText(values[i]));
      return Joined(items);
    };
    switch (property.kind()) {
      case TXanorKind::kVector: {
        const auto value = property.Get<TXanorVector>(object);
        // Each kind is left out when its value equals the kind's default-constructed value or
        // zero.
        if (!(value == TXanorVector{})) Member(name, "VECTOR[" + floats(&value.x, 3) + "]");
        return;
      }
      case TXanorKind::kRGB: {
        const auto value = property.Get<TXanorColor>(object);
        // Only red, green and blue are compared with zero and written; alpha is ignored for RGB.
        if (value.r != 0 || value.g != 0 || value.b != 0) Member(name, "RGB[" + floats(&value.r, 3) + "]");
        return;
      }
      case TXanorKind::kRGBA: {
        const auto value = property.Get<TXanorColor>(object);
        if (!(value == TXanorColor{})) Member(name, "RGBA[" + floats(&value.r, 4) + "]");
        return;
      }
      case TXanorKind::kMatrix: {
        const auto value = property.Get<TXanorMatrix>(object);
        if (value == TXanorMatrix{}) return;
        std::vector<std::string> rows;
        // Cells are taken in groups of four, starting at row * 4, so each group of cells forms one
        // bracketed row.
        for (size_t row = 0; row < 4; ++row) rows.push_back("[" + floats(&value.cells[row * 4], 4) + "]");
        Member(name, "MATRIX_4x4[" + Joined(rows) + "]");
        return;
      }
      case TXanorKind::kTripleInteger: {
        const auto value = property.Get<TXanorTripleInteger>(object);
        if (value == TXanorTripleInteger{}) return;
        Member(name, "TRIPLEINT[" + UnsignedItem(value.a) + ", " + UnsignedItem(value.b) + ", " +
                         UnsignedItem(value.c) + "]");
        return;
      }
      case TXanorKind::kColor24:
      case TXanorKind::kColor32: {
        const uint32_t value = property.Get<uint32_t>(object);
        const bool alpha = property.kind() == TXanorKind::kColor32;
        // For D3DRGB the top byte is masked off before the zero test and is never written; for
        // example, a Color32 value of 0x80FF4020 gives "D3DRGBA[255, 64, 32, 128]", where alpha
        // comes last.
        if ((alpha ? value : value & 0xFFFFFFu) == 0) return;
        std::string text = std::string(alpha ? "D3DRGBA[" : "D3DRGB[") +
                           std::to_string((value >> 16) & 0xFF) + ", " + std::to_string((value >> 8) & 0xFF) +
                           ", " + std::to_string(value & 0xFF);
        if (alpha) text += ", " + std::to_string(value >> 24);
        Member(name, text + "]");
        return;
      }
      case TXanorKind::kBytePacket: {
        const auto packet = property.Get<TXanorBytePacket>(object);
        if (packet.bytes.empty()) return;
        std::vector<std::string> items;
        for (const uint8_t byte : packet.bytes) items.push_back(std::to_string(byte));
        Member(name, "BYTEPACKET[" + Joined(items) + "]");
        return;
      }
      case TXanorKind::kClassRef: {
        if (const TXanClass* cls = property.Get<const TXanClass*>(object)) Member(name, cls->ClassName());
        return;
      }
      case TXanorKind::kStringList: {
        // String lists and object lists go through PropertyValue, so empty lists are left out and
        // named lists are written by name.
        if (TNewStringList* list = property.Get<TNewStringList*>(object)) PropertyValue(name, *list);
        return;
      }
      case TXanorKind::kObjectList: {
        if (TNewList* list = property.Get<TNewList*>(object)) PropertyValue(name, *list);
        return;
      }
      case TXanorKind::kTaggedPacket: return;  // no text form
    }
  }

  TQVLTextWriter& writer_;
  TNewList* collector_;
  // The helper's namespace; empty when the helper is inactive.
  std::string prefix_;
  // Null unless the helper's load record is a TQVLLoadInstance; every notation lookup depends on
  // it.
  const TQVLLoadInstance* record_ = nullptr;
  // The current nesting level of records, lists and maps, kept by TDepth.
  int depth_ = 0;
};

std::string ExceptionClassName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // The demangled buffer is released with free; when demangling fails the raw mangled name is
  // used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  std::string name = status == 0 && demangled != nullptr ? demangled.get() : mangled;
  // Only the part after the last "::" is kept, so "xan::EFoo" gives "EFoo".
  if (const size_t colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

}  // namespace

TDataBigFile* DataPackerArchive() {
  const TQVLDatabase_DataPackerEnabler* packer = TQVLDatabase_DataPackerEnabler::Instance();
  // Answers the packer's archive only when the packer exists, is enabled and holds a TDataBigFile;
  // otherwise it answers null, and saves then go to disk.
  if (packer == nullptr || !packer->enabled() || packer->archive() == nullptr ||
      !packer->archive()->Is<TDataBigFile>()) {
    return nullptr;
  }
  return static_cast<TDataBigFile*>(packer->archive());
}

std::string TQVLDatabase_Save::SaveToText(std::span<TSuperXanObject* const> objects, TNewList* collector) {
  TQVLTextWriter writer;
  // One renderer serves all the objects, so the collector and the depth guard are shared across
  // the whole call; null entries are skipped.
  TTextRenderer renderer(writer, collector);
  for (TSuperXanObject* object : objects) {
    if (object != nullptr) renderer.TopLevel(*object);
  }
  return writer.Take();
}

TXanMemoryStreamPtr TQVLDatabase_Save::Save(std::span<TSuperXanObject* const> objects) {
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes(SaveToText(objects));
  // The stream is rewound so that a reader starts at the first byte of the text.
  stream->SetPosition(0);
  return stream;
}

bool TQVLDatabase_Save::SaveFile(std::string_view file_name, std::span<TSuperXanObject* const> objects,
                                 TNewList* collector) {
  try {
    const TQVLDatabase_FileRequired* required = TQVLDatabase_FileRequired::Instance();
    TDataBigFile* packer = DataPackerArchive();
    // Text is written to disk when no packer is active and the file is required to exist, or when
    // no existence setting is present; every other case saves the binary twin instead.
    if (packer == nullptr && (required == nullptr || required->FQVLFileExistenceRequired)) {
      WriteDataFile(file_name, SaveToText(objects, collector));
      return true;
    }
    TXanFileLoaderQVL& loader = *EnsureSingleton<TXanFileLoaderQVL>();
    const TXanMemoryStreamPtr binary = loader.BinaryWriter().Save(objects, collector);
    // The twin is stamped with the source file's age, or kNoSourceDate when there is no directory
    // manager, and with the loader's signature.
    const TTwinStamp stamp = TTwinStamp::Make(TDirectoryManager::Instance() != nullptr
                                                  ? TDirectoryManager::Instance()->GetFileAge(file_name)
                                                  : kNoSourceDate,
                                              loader.Signature());
    const std::string twin_name = loader.TwinFolderPath(file_name) + ".qvlBin";
    // In the packer, the twin is framed with kPackedSaveValue and stored without encryption under
    // the packer's entry name; on disk it is framed with 0 and written to the twin path.
    if (packer != nullptr) {
      const TXanMemoryStreamPtr framed =
          PackTwin(stamp, kPackedSaveValue, {binary->Memory(), binary->Size()});
      const std::string entry = TQVLDatabase_DataPackerEnabler::Instance()->EntryNameFor(twin_name);
      packer->AddFile(entry, *framed, true, stamp.SourceDate(), framed->Checksum(), etcNoCryptage, false);
      return true;
    }
    const TXanMemoryStreamPtr framed = PackTwin(stamp, 0, {binary->Memory(), binary->Size()});
    WriteDataFile(twin_name,
                  std::string_view(reinterpret_cast<const char*>(framed->Memory()), framed->Size()));
    return true;
  } catch (const EXanError& error) {
    host::ShowMessage(SaveErrorReport(file_name, &error), "Erreur", host::MessageIcon::kError,
                      host::MessageButtons::kOk);
    return false;
  }
}

bool TQVLDatabase_Save::SaveFileWithLoadRecord(std::string_view file_name,
                                               std::span<TSuperXanObject* const> objects,
                                               std::string_view name, TQVLLoadInstance& record) {
  TQVLDatabase_SaveQVLBinTxtHelper& helper = *EnsureSingleton<TQVLDatabase_SaveQVLBinTxtHelper>();
  // While the helper is set, the text renderer shortens names by `name` and reuses the record's
  // notations; TClearAfter clears the helper when the save returns or throws.
  helper.Set(&record, name);
  struct TClearAfter {
    TQVLDatabase_SaveQVLBinTxtHelper& helper;
    ~TClearAfter() { helper.Clear(); }
  } clear_after{helper};
  return SaveFile(file_name, objects);
}

std::string DataFilePath(std::string_view file_name) {
  // A path is rooted when it starts with a separator or carries a drive part; rooted paths, or any
  // path when no disk table exists, are used as given.
  const bool rooted =
      !file_name.empty() && (IsPathSeparator(file_name.front()) || !DrivePart(file_name).empty());
  const TDirectoryManager* manager = TDirectoryManager::Instance();
  if (rooted || manager == nullptr || manager->DiskTable() == nullptr) return std::string(file_name);
  // The root path is joined directly to the name, with no separator added between them.
  return manager->DiskTable()->GetRootPath() + std::string(file_name);
}

std::string SaveErrorReport(std::string_view file_name, const std::exception* error) {
  std::string report = "Impossible de sauvegarder le fichier [" + std::string(file_name) + "].\r\n";
  if (error != nullptr) {
    report += "Une exception de type : [" + ExceptionClassName(*error) + "] avec le message : [" +
              error->what() + "]\r\n";
  }
  // The cause is chosen from the file's state: missing gives an unknown cause, read-only says so,
  // and a writable file points to disk space.
  const std::string path = DataFilePath(file_name);
  if (!host::FileExists(path)) return report + "Cause : Inconnue.";
  if (IsReadOnly(path)) return report + "Cause : Le fichier existe et est en lecture seule.";
  return report + "Cause : Le fichier existe en lecture ecriture. Verifiez si vous avez assez de place.";
}

void WriteDataFile(std::string_view file_name, std::string_view bytes, bool lazy) {
  // Missing folders are created; lazy writes use the host's lazy durability, and all others are
  // durable.
  WriteFileForcingFolders(
      DataFilePath(file_name),
      [bytes](TStream& out) {
        // Empty contents write nothing, which leaves an empty file.
        if (!bytes.empty()) out.WriteBuffer(bytes.data(), bytes.size());
      },
      lazy ? host::Durability::kLazy : host::Durability::kDurable);
}

}  // namespace xan
