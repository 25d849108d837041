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

// Control bytes below 0x20, the quote and the backslash are written as \xNN, so a tab shows as
// \x09. Bytes of 0x80 and above pass through unchanged.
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

// A 40-byte packet shows its first 32 bytes and then " ...". Four chars hold a space, two hex
// digits and the terminating NUL.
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

// Nine significant digits are enough for a 32-bit float to read back exactly.
std::string Float(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// `count` comes from the form's number of singles; the values are separated by single spaces.
std::string Singles(const TScalar& value, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + Float(value.singles[i]);
  return text;
}

// Walks a byte stream and turns every tag and payload into indented text lines, with the stream
// offset at the start of each line. It reads with the same layout, payload forms and nesting limit
// as the loader.
class TDumper {
 public:
  TDumper(std::span<const uint8_t> bytes, bool network, std::vector<std::string>& lines)
      : bytes_(bytes), layout_{network}, lines_(lines) {}

  // The network variant has no class or property tables, so names come only from the process's own
  // numbering.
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
    // The reader is limited to the object area, so the tables after it are never taken for
    // records.
    ByteReader objects(bytes_.first(header.objects_end));
    objects.SeekTo(kHeaderSize);
    // `in_` points at a reader local to Run and is valid only while Run is on the stack.
    in_ = &objects;
    while (!in_->AtEnd()) Record(0);
  }

 private:
  // Counts a level and refuses one too many, as the reader does.
  class TDepth {
   public:
    // One counter is shared by records, object lists and dictionaries, so nesting of any mix is
    // refused at the same depth.
    TDepth(int& depth, uint64_t at) : scope_(depth) {
      if (scope_.TooDeep()) ThrowTooDeep(at);
    }

   private:
    TNestingScope scope_;
  };

  // The offset is padded to eight characters after "@", then two spaces per indent. An offset of
  // 120 at indent 2 gives "@120" and four padding spaces, then four indent spaces before the text.
  void Line(uint64_t at, int indent, const std::string& text) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "@%-8" PRIu64, at);
    lines_.push_back(std::string(offset) + std::string(2 * static_cast<size_t>(indent), ' ') + text);
  }

  // Fills classes_ and properties_ from the tables, so later lines can name indices. Published and
  // Xanor properties share one map, keyed by index.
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
    // In network mode the class numbering of this process stands in for the missing class table.
    if (layout_.network) {
      const TQVLBinHelper* numbering = TQVLBinHelper::Instance();
      return numbering != nullptr ? numbering->ClassAt(index) : nullptr;
    }
    const auto found = classes_.find(index);
    return found != classes_.end() ? ClassByName(found->second) : nullptr;
  }

  // The table's name is preferred. Otherwise, in network mode, the name this process knows for
  // that number is used; failing both, only the index is shown.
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

  // Each record must start with a record tag. A named record has its name after the class index.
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
    // A fixed-layout record carries no property indices, so it can be listed only when this
    // process knows the class and its property order. Every other record is listed as indexed
    // properties.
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
      // Method properties have no payload in a positional record.
      if (property->kind == TTypeKind::tkMethod) continue;
      const uint64_t at = in_->Offset();
      const int32_t tag = layout_.ReadTag(*in_);
      const std::string head = std::string(TagName(tag)) + " " + property->name;
      // A reference tag replaces the property's value with a name string.
      if (tag == kTagReference) {
        Line(at, indent, head + " = name " + Quoted(layout_.ReadString(*in_, "nom")));
        continue;
      }
      switch (property->kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkEnumeration:
        case TTypeKind::tkSet:
        case TTypeKind::tkWChar: {
          // An ordinal property carries a second tag giving its width. A tag that is not a width
          // means no value follows.
          const int32_t width = layout_.ReadTag(*in_);
          if (IsOrdinalWidth(width)) {
            Scalar(FormsOf(width).property, at, indent, head);
          } else {
            Line(at, indent, head + " (no value)");
          }
          break;
        }
        case TTypeKind::tkChar:
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString: Scalar(FormsOf(kTagString).property, at, indent, head); break;
        case TTypeKind::tkFloat: {
          // The stream holds no width for a float, so the tag comes from the property's own float
          // type.
          Scalar(FormsOf(FloatTagOf(property->float_type)).property, at, indent, head);
          break;
        }
        case TTypeKind::tkClass: {
          // An owner reference has nothing after its tag.
          if (IsOwnerReference(descriptor, property)) {
            Line(at, indent, head + " (owner)");
            break;
          }
          const int32_t list_tag = layout_.ReadTag(*in_);
          // By position, only integer, string and single lists can follow a class property; any
          // other tag means no value.
          if (list_tag == kTagIntegerList || list_tag == kTagStringList || list_tag == kTagSingleList) {
            Container(FormsOf(list_tag).property.shape, at, indent, head + " " + TagName(list_tag));
          } else {
            Line(at, indent, head + " (no value)");
          }
          break;
        }
        case TTypeKind::tkInt64: Scalar(FormsOf(kTagInt64).property, at, indent, head); break;
        // Every remaining kind is read in the variant form.
        default: Scalar(FormsOf(kTagVariant).property, at, indent, head); break;
      }
    }
  }

  void Body(int indent) {
    while (!in_->AtEnd()) {
      const uint64_t at = in_->Offset();
      const int32_t tag = layout_.ReadTag(*in_);
      // The end line is indented one level out, level with the record's header. A stream that ends
      // first just stops the loop.
      if (tag == kTagEndRecord) {
        Line(at, indent - 1, TagName(tag));
        return;
      }
      const std::string head =
          std::string(TagName(tag)) + " " + PropertyText(layout_.ReadPropertyIndex(*in_));
      const TPayloadForm& form = FormsOf(tag).property;
      switch (form.shape) {
        case TShape::kNone: Line(at, indent, head + " (unknown tag, skipped as the reader does)"); break;
        case TShape::kNothing: Line(at, indent, head); break;
        case TShape::kRecord:
          Line(at, indent, head);
          Record(indent + 1);
          break;
        case TShape::kClassIndex: {
          // The special index kNoClassIndex prints as "nil" instead of a class.
          const int32_t index = static_cast<int32_t>(ReadScalar(*in_, layout_, form).integer);
          Line(at, indent, head + " = " + (index == kNoClassIndex ? std::string("nil") : ClassText(index)));
          break;
        }
        default:
          if (IsScalar(form.shape)) {
            Scalar(form, at, indent, head);
          } else {
            Container(form.shape, at, indent, head);
          }
          break;
      }
    }
  }

  // A scalar payload, on one line.
  void Scalar(const TPayloadForm& form, uint64_t at, int indent, const std::string& head) {
    const TScalar value = ReadScalar(*in_, layout_, form);
    std::string text;
    switch (form.shape) {
      case TShape::kInt32:
      case TShape::kUInt8:
      case TShape::kUInt16:
      case TShape::kInt64:
      case TShape::kColor24:
      case TShape::kColor32:
      case TShape::kClassIndex: text = std::to_string(value.integer); break;
      case TShape::kBoolean: text = value.integer != 0 ? "true" : "false"; break;
      case TShape::kSingle:
      case TShape::kDouble:
      case TShape::kExtended: text = Float(static_cast<double>(value.real)); break;
      case TShape::kString: text = Quoted(value.text); break;
      case TShape::kName: text = "name " + Quoted(value.text); break;
      case TShape::kVariant: text = Hex(value.bytes); break;
      case TShape::kSingles: text = Singles(value, form.singles); break;
      case TShape::kTripleInteger:
        text = std::to_string(value.triple[0]) + " " + std::to_string(value.triple[1]) + " " +
               std::to_string(value.triple[2]);
        break;
      case TShape::kTaggedPacket:
      case TShape::kBytePacket:
        // Only a tagged packet has its tag printed; both packet forms then show their size and
        // leading bytes.
        if (form.shape == TShape::kTaggedPacket) text = "tag " + std::to_string(value.packet_tag) + ", ";
        text += std::to_string(value.bytes.size()) + " bytes " + Hex(value.bytes);
        break;
      // Shapes with no text here print an empty value after " = ".
      default: break;
    }
    Line(at, indent, head + " = " + text);
  }

  void Container(TShape shape, uint64_t at, int indent, const std::string& head) {
    switch (shape) {
      case TShape::kIntegerList: {
        const int32_t count = ReadCount(*in_, 4, "nombre d'entiers");
        std::string values;
        // Integers are read one at a time through I32, not as a single span as the loader does.
        for (int32_t i = 0; i < count; ++i) values += " " + std::to_string(in_->I32("entier"));
        Line(at, indent, head + " [" + std::to_string(count) + "]" + values);
        return;
      }
      case TShape::kSingleList: {
        const int32_t count = ReadCount(*in_, 4,
                                        "nombre de r\xE9"
                                        "els");
        std::string values;
        for (int32_t i = 0; i < count; ++i) {
          values += (i == 0 ? "" : " ") + Float(in_->F32("r\xE9"
                                                         "el"));
        }
        Line(at, indent, head + " [" + std::to_string(count) + "] " + values);
        return;
      }
      case TShape::kStringList: {
        const int32_t count = ReadCount(*in_, layout_.MinStringSize(), "nombre de cha\xEEnes");
        Line(at, indent, head + " [" + std::to_string(count) + "]");
        for (int32_t i = 0; i < count; ++i) {
          const uint64_t item = in_->Offset();
          Line(item, indent + 1, Quoted(layout_.ReadString(*in_)));
        }
        return;
      }
      case TShape::kFormationList:
      case TShape::kObjectList: {
        std::string text = head;
        // In a formation list the class index comes before the count, as the loader reads it.
        if (shape == TShape::kFormationList) text += " " + ClassText(in_->I32("indice de classe"));
        TDepth depth(depth_, at);
        const int32_t count = ReadCount(*in_, layout_.TagSize(), "nombre d'\xE9l\xE9ments");
        Line(at, indent, text + " [" + std::to_string(count) + "]");
        // Elements of an object list have no prefix, so their records keep the element's indent.
        for (int32_t i = 0; i < count; ++i) Element(indent + 1, "");
        return;
      }
      case TShape::kDictionary: {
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

  // A record element is rewound over its tag, as the loader does. With a dictionary key prefix,
  // the key takes its own line and the record goes one level deeper.
  void Element(int indent, const std::string& prefix) {
    const uint64_t at = in_->Offset();
    const int32_t tag = layout_.ReadTag(*in_);
    const std::string head = prefix + TagName(tag);
    const TPayloadForm& form = FormsOf(tag).element;
    switch (form.shape) {
      // An unknown element tag is fatal, whereas Body only notes an unknown property tag.
      case TShape::kNone: ThrowCorrupt("tag d'\xE9l\xE9ment " + std::to_string(tag) + " inconnu", at);
      case TShape::kNothing: Line(at, indent, head); return;
      case TShape::kRecord:
        in_->SeekTo(in_->Position() - layout_.TagSize());
        if (!prefix.empty()) Line(at, indent, prefix);
        Record(prefix.empty() ? indent : indent + 1);
        return;
      default:
        if (IsScalar(form.shape)) {
          Scalar(form, at, indent, head);
        } else {
          Container(form.shape, at, indent, head);
        }
        return;
    }
  }

  std::span<const uint8_t> bytes_;
  TLayout layout_;
  std::vector<std::string>& lines_;
  // Set only while Run is active; the dump helpers read through it.
  ByteReader* in_ = nullptr;
  int depth_ = 0;
  // Empty in network mode, where no tables are read.
  std::map<int32_t, std::string> classes_;
  std::map<int32_t, std::string> properties_;
};

}  // namespace

// Collects one line per tag or value in stream order and returns them once the whole object area
// has been walked.
std::vector<std::string> DumpQVLBin(std::span<const uint8_t> bytes, bool network) {
  std::vector<std::string> lines;
  TDumper(bytes, network, lines).Run();
  return lines;
}

}  // namespace xan
