// Listing of binary object streams.
#include "persistence/qvlbin_dump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/byte_io.h"
#include "core/xanor_property.h"
#include "persistence/class_registry.h"
#include "persistence/qvlbin_format.h"
#include "persistence/qvlbin_helper.h"

namespace xan {

using namespace qvlbin;

namespace {

// Bytes of a packet shown before "...".
constexpr size_t kShownPacketBytes = 32;

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < bytes.size() && i < kShownPacketBytes; ++i) {
    std::snprintf(digits, sizeof digits, "%s%02X", i == 0 ? "" : " ", bytes[i]);
    text += digits;
  }
  if (bytes.size() > kShownPacketBytes) text += " ...";
  return text;
}

std::string Float(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string Singles(ByteReader& in, size_t count, const char* field) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + Float(in.F32(field));
  return text;
}

class TDumper {
 public:
  TDumper(std::span<const uint8_t> bytes, bool network, std::vector<std::string>& lines)
      : bytes_(bytes), layout_{network}, lines_(lines) {}

  void Run() {
    ByteReader whole(bytes_);
    const THeader header = ReadHeader(whole, layout_.network);
    if (layout_.network) {
      Line(0, 0, "header: objects 12.." + std::to_string(header.objects_end) + ", no tables (network)");
    } else {
      Line(0, 0,
           "header: objects 12.." + std::to_string(header.objects_end) + ", classes .." +
               std::to_string(header.native_table) + ", properties .." + std::to_string(header.xanor_table) +
               ", Xanor properties .." + std::to_string(bytes_.size()));
      Tables(header);
    }
    ByteReader objects(bytes_.first(header.objects_end));
    objects.SeekTo(kHeaderSize);
    in_ = &objects;
    while (!in_->AtEnd()) Record(0);
  }

 private:
  // Counts a level and refuses one too many, as the reader does.
  class TDepth {
   public:
    TDepth(int& depth, uint64_t at) : scope_(depth) {
      if (scope_.TooDeep()) ThrowTooDeep(at);
    }

   private:
    TNestingScope scope_;
  };

  void Line(uint64_t at, int indent, const std::string& text) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "@%-8" PRIu64, at);
    lines_.push_back(std::string(offset) + std::string(2 * static_cast<size_t>(indent), ' ') + text);
  }

  void Tables(const THeader& header) {
    const TTables tables = ReadTables(bytes_, header);
    for (const TTableEntry& entry : tables.classes) {
      classes_[entry.index] = entry.name;
      Line(entry.offset, 0, "class " + std::to_string(entry.index) + ": " + entry.name);
    }
    for (const bool xanor : {false, true}) {
      for (const TTableEntry& entry : xanor ? tables.xanor_properties : tables.properties) {
        properties_[entry.index] = entry.name;
        Line(entry.offset, 0,
             std::string(xanor ? "Xanor property " : "property ") + std::to_string(entry.index) + ": " +
                 entry.name + " of class " + std::to_string(entry.class_index) + " (" +
                 classes_[entry.class_index] + ")");
      }
    }
  }

  // The class of a record when this process knows it: by name from the
  // class table, or by the process's own numbering for the network variant.
  const TXanClass* KnownClass(int32_t index) const {
    if (layout_.network) {
      const TQVLBinHelper* numbering = TQVLBinHelper::Instance();
      return numbering != nullptr ? numbering->ClassAt(index) : nullptr;
    }
    const auto found = classes_.find(index);
    return found != classes_.end() ? ClassByName(found->second) : nullptr;
  }

  std::string ClassText(int32_t index) const {
    const auto found = classes_.find(index);
    if (found != classes_.end()) return "class " + std::to_string(index) + " (" + found->second + ")";
    const TXanClass* known = layout_.network ? KnownClass(index) : nullptr;
    return "class " + std::to_string(index) +
           (known != nullptr ? " (" + std::string(known->ClassName()) + ")" : "");
  }

  std::string PropertyText(int32_t index) const {
    const auto found = properties_.find(index);
    if (found != properties_.end()) return "property " + std::to_string(index) + " (" + found->second + ")";
    const TQVLBinHelper* numbering = layout_.network ? TQVLBinHelper::Instance() : nullptr;
    const TQVLBinPropertyInfo* known = numbering != nullptr ? numbering->PropertyAt(index) : nullptr;
    return "property " + std::to_string(index) +
           (known != nullptr ? " (" + std::string(known->Name()) + ")" : "");
  }

  void Record(int indent) {
    const uint64_t at = in_->Offset();
    TDepth depth(depth_, at);
    const int32_t tag = layout_.ReadTag(*in_);
    if (tag != kTagNamedRecord && tag != kTagRecord) {
      ThrowCorrupt("en-t\xEAte d'objet attendu (tag 15 ou 16), tag " + std::to_string(tag) + " trouv\xE9",
                   at);
    }
    const int32_t class_index = layout_.ReadClassIndex(*in_);
    std::string text = std::string(TagName(tag)) + " " + ClassText(class_index);
    if (tag == kTagNamedRecord) text += " name " + Quoted(layout_.ReadString(*in_, "nom"));
    const TXanClass* known = KnownClass(class_index);
    if (known != nullptr && IsFixedLayout(DescriptorOf(*known))) {
      Line(at, indent, text + ", by position");
      Positional(*known, indent + 1);
      return;
    }
    Line(at, indent, text);
    Body(indent + 1);
  }

  // Every published property but methods, in order, as the reader takes them.
  void Positional(const TXanClass& cls, int indent) {
    const TXanTypeInfo* descriptor = DescriptorOf(cls);
    for (const TPropInfo* property : cls.PublishedProperties()) {
      if (property->kind == TTypeKind::tkMethod) continue;
      const uint64_t at = in_->Offset();
      const int32_t tag = layout_.ReadTag(*in_);
      const std::string head = std::string(TagName(tag)) + " " + property->name;
      if (tag == kTagReference) {
        Line(at, indent, head + " = name " + Quoted(layout_.ReadString(*in_, "nom")));
        continue;
      }
      switch (property->kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkEnumeration:
        case TTypeKind::tkSet:
        case TTypeKind::tkWChar: {
          const int32_t width = layout_.ReadTag(*in_);
          if (!Scalar(width == kTagInteger || width == kTagByte || width == kTagWord || width == kTagBoolean
                          ? width
                          : -1,
                      at, indent, head)) {
            Line(at, indent, head + " (no value)");
          }
          break;
        }
        case TTypeKind::tkChar:
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString: Scalar(kTagString, at, indent, head); break;
        case TTypeKind::tkFloat:
          Scalar(property->float_type == TFloatType::ftSingle     ? kTagSingle
                 : property->float_type == TFloatType::ftExtended ? kTagExtended
                                                                  : kTagDouble,
                 at, indent, head);
          break;
        case TTypeKind::tkClass: {
          if (IsOwnerReference(descriptor, property)) {
            Line(at, indent, head + " (owner)");
            break;
          }
          const int32_t list_tag = layout_.ReadTag(*in_);
          if (list_tag == kTagIntegerList || list_tag == kTagStringList || list_tag == kTagSingleList) {
            Container(list_tag, at, indent, head + " " + TagName(list_tag));
          } else {
            Line(at, indent, head + " (no value)");
          }
          break;
        }
        case TTypeKind::tkInt64: Scalar(kTagInt64, at, indent, head); break;
        default: Line(at, indent, head + " = " + Hex(in_->Bytes(16, "variant"))); break;
      }
    }
  }

  void Body(int indent) {
    while (!in_->AtEnd()) {
      const uint64_t at = in_->Offset();
      const int32_t tag = layout_.ReadTag(*in_);
      if (tag == kTagEndRecord) {
        Line(at, indent - 1, TagName(tag));
        return;
      }
      const std::string head =
          std::string(TagName(tag)) + " " + PropertyText(layout_.ReadPropertyIndex(*in_));
      switch (tag) {
        case kTagOwner: Line(at, indent, head); break;
        case kTagObject:
          Line(at, indent, head);
          Record(indent + 1);
          break;
        case kTagIntegerList:
        case kTagSingleList:
        case kTagStringList:
        case kTagObjectList:
        case kTagDictionary:
        case kTagFormationList: Container(tag, at, indent, head); break;
        case kTagClassRef: {
          const int32_t index = in_->I32("indice de classe");
          Line(at, indent, head + " = " + (index == kNoClassIndex ? std::string("nil") : ClassText(index)));
          break;
        }
        case kTagRGB: Line(at, indent, head + " = " + Singles(*in_, 3, "couleur")); break;
        case kTagVertex:
        case kTagNamedRecord:
        case kTagRecord:
        case kTagNil: Line(at, indent, head + " (unknown tag, skipped as the reader does)"); break;
        default:
          if (!Scalar(tag, at, indent, head))
            Line(at, indent, head + " (unknown tag, skipped as the reader does)");
          break;
      }
    }
  }

  // The payload of a value tag shared by both contexts; false for others.
  bool Scalar(int32_t tag, uint64_t at, int indent, const std::string& head) {
    std::string value;
    switch (tag) {
      case kTagInteger: value = std::to_string(in_->I32("entier")); break;
      case kTagByte: value = std::to_string(in_->U8("octet")); break;
      case kTagWord: value = std::to_string(in_->U16("entier 16 bits")); break;
      case kTagBoolean:
        value = in_->U8("bool\xE9"
                        "en") != 0
                    ? "true"
                    : "false";
        break;
      case kTagSingle: value = Float(in_->F32()); break;
      case kTagDouble: value = Float(in_->F64()); break;
      case kTagExtended: {
        const std::span<const uint8_t> raw = in_->Bytes(10, "r\xE9"
                                                            "el \xE9tendu");
        value = Float(static_cast<double>(DecodeExtended(std::span<const uint8_t, 10>(raw.data(), 10))));
        break;
      }
      case kTagInt64: value = std::to_string(in_->I64("entier 64 bits")); break;
      case kTagString: value = Quoted(layout_.ReadString(*in_)); break;
      case kTagNamedObject:
      case kTagReference:
      case kTagXanorReference: value = "name " + Quoted(layout_.ReadString(*in_, "nom")); break;
      case kTagVariant: value = Hex(in_->Bytes(16, "variant")); break;
      case kTagVertex: value = Singles(*in_, 8, "sommet"); break;
      case kTagVector: value = Singles(*in_, 3, "vecteur"); break;
      case kTagMatrix: value = Singles(*in_, 16, "matrice"); break;
      case kTagRGB:
      case kTagRGBA: value = Singles(*in_, 4, "couleur"); break;
      case kTagTripleInteger: {
        const int32_t a = in_->I32("entier");
        const int32_t b = in_->I32("entier");
        value = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(in_->I32("entier"));
        break;
      }
      case kTagColor24: value = std::to_string(in_->U24("couleur 24 bits")); break;
      case kTagColor32: value = std::to_string(in_->U32("couleur 32 bits")); break;
      case kTagTaggedPacket:
      case kTagBytePacket: {
        if (tag == kTagTaggedPacket) value = "tag " + std::to_string(in_->U32("tag de paquet")) + ", ";
        const size_t size = ReadSize(*in_, "taille de paquet");
        value += std::to_string(size) + " bytes " + Hex(in_->Bytes(size, "paquet d'octets"));
        break;
      }
      default: return false;
    }
    Line(at, indent, head + " = " + value);
    return true;
  }

  void Container(int32_t tag, uint64_t at, int indent, const std::string& head) {
    switch (tag) {
      case kTagIntegerList: {
        const int32_t count = ReadCount(*in_, 4, "nombre d'entiers");
        std::string values;
        for (int32_t i = 0; i < count; ++i) values += " " + std::to_string(in_->I32("entier"));
        Line(at, indent, head + " [" + std::to_string(count) + "]" + values);
        return;
      }
      case kTagSingleList: {
        const int32_t count = ReadCount(*in_, 4,
                                        "nombre de r\xE9"
                                        "els");
        Line(at, indent,
             head + " [" + std::to_string(count) + "] " +
                 Singles(*in_, static_cast<size_t>(count),
                         "r\xE9"
                         "el"));
        return;
      }
      case kTagStringList: {
        const int32_t count = ReadCount(*in_, layout_.MinStringSize(), "nombre de cha\xEEnes");
        Line(at, indent, head + " [" + std::to_string(count) + "]");
        for (int32_t i = 0; i < count; ++i) {
          const uint64_t item = in_->Offset();
          Line(item, indent + 1, Quoted(layout_.ReadString(*in_)));
        }
        return;
      }
      case kTagFormationList:
      case kTagObjectList: {
        std::string text = head;
        if (tag == kTagFormationList) text += " " + ClassText(in_->I32("indice de classe"));
        TDepth depth(depth_, at);
        const int32_t count = ReadCount(*in_, layout_.TagSize(), "nombre d'\xE9l\xE9ments");
        Line(at, indent, text + " [" + std::to_string(count) + "]");
        for (int32_t i = 0; i < count; ++i) Element(indent + 1, "");
        return;
      }
      case kTagDictionary: {
        TDepth depth(depth_, at);
        const int32_t count = ReadCount(*in_, layout_.MinStringSize() + layout_.TagSize(),
                                        "nombre d'entr\xE9"
                                        "es");
        Line(at, indent, head + " [" + std::to_string(count) + "]");
        for (int32_t i = 0; i < count; ++i) {
          const std::string key = layout_.ReadString(*in_, "cl\xE9");
          Element(indent + 1, Quoted(key) + ": ");
        }
        return;
      }
      default: return;
    }
  }

  void Element(int indent, const std::string& prefix) {
    const uint64_t at = in_->Offset();
    const int32_t tag = layout_.ReadTag(*in_);
    const std::string head = prefix + TagName(tag);
    switch (tag) {
      case kTagNil: Line(at, indent, head); return;
      case kTagRecord:
        in_->SeekTo(in_->Position() - layout_.TagSize());
        if (!prefix.empty()) Line(at, indent, prefix);
        Record(prefix.empty() ? indent : indent + 1);
        return;
      case kTagIntegerList:
      case kTagSingleList:
      case kTagStringList:
      case kTagObjectList:
      case kTagDictionary:
      case kTagFormationList: Container(tag, at, indent, head); return;
      case kTagRGB: Line(at, indent, head + " = " + Singles(*in_, 4, "couleur")); return;
      case kTagNamedObject:
      case kTagReference:
      case kTagInteger:
      case kTagByte:
      case kTagWord:
      case kTagBoolean:
      case kTagSingle:
      case kTagExtended:
      case kTagDouble:
      case kTagString:
      case kTagVertex:
      case kTagVector:
      case kTagMatrix:
      case kTagBytePacket:
      case kTagTaggedPacket:
      case kTagTripleInteger:
      case kTagRGBA:
      case kTagInt64: Scalar(tag, at, indent, head); return;
      default: ThrowCorrupt("tag d'\xE9l\xE9ment " + std::to_string(tag) + " inconnu", at);
    }
  }

  std::span<const uint8_t> bytes_;
  TLayout layout_;
  std::vector<std::string>& lines_;
  ByteReader* in_ = nullptr;
  int depth_ = 0;
  std::map<int32_t, std::string> classes_;
  std::map<int32_t, std::string> properties_;
};

}  // namespace

std::vector<std::string> DumpQVLBin(std::span<const uint8_t> bytes, bool network) {
  std::vector<std::string> lines;
  TDumper(bytes, network, lines).Run();
  return lines;
}

}  // namespace xan
