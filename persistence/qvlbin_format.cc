// Primitive fields, header and table entries of the binary object format.
#include "persistence/qvlbin_format.h"

#include <cmath>
#include <cstring>

#include "platform/errors.h"

namespace xan::qvlbin {

namespace {

// Exponents are stored biased by this value, so a stored exponent of 16383 stands for 2^0.
constexpr int kExtendedBias = 16383;
// The all-ones exponent field, used only for infinities and NaNs.
constexpr int kExtendedMaxExponent = 0x7FFF;

// Fields a truncated payload names.
constexpr const char* kInteger = "entier";
constexpr const char* kByte = "octet";
constexpr const char* kWord = "entier 16 bits";
constexpr const char* kSingleField = "r\xE9"
                                     "el simple";  // réel simple
constexpr const char* kDoubleField = "r\xE9"
                                     "el double";  // réel double
constexpr const char* kExtendedField = "r\xE9"
                                       "el \xE9tendu";  // réel étendu
constexpr const char* kStringField = "cha\xEEne";       // chaîne
constexpr const char* kNameField = "nom";
constexpr const char* kColourField = "couleur";

// Builds a payload form with no count of singles unless one is given. The field name is set only
// for scalars that read a single field.
constexpr TPayloadForm Form(TShape shape, const char* field = nullptr, uint8_t singles = 0) {
  return {shape, singles, field};
}
// A run of `count` 4-byte singles, which ReadScalar reads in one bounds check.
constexpr TPayloadForm Singles(uint8_t count, const char* field) { return {TShape::kSingles, count, field}; }
// The form of a tag that does not stand in that context; its shape is TShape::kNone.
constexpr TPayloadForm kNowhere{};

// A tag that sets a published property in a record, with neither Xanor flag set.
constexpr TTagForms Native(const char* name, TPayloadForm property, TPayloadForm element) {
  return {name, property, element, TEntryKind::kNative, TXanorKind::kVector, false};
}
// A tag that sets a Xanor property of exactly `kind`.
constexpr TTagForms Xanor(const char* name, TXanorKind kind, TPayloadForm property, TPayloadForm element) {
  return {name, property, element, TEntryKind::kXanor, kind, false};
}
// A tag that sets no property inside a record: it is skipped there, or ends the record for 18, and
// may still have an element form.
constexpr TTagForms Elsewhere(const char* name, TPayloadForm element) {
  return {name, kNowhere, element, TEntryKind::kNone, TXanorKind::kVector, false};
}

}  // namespace

// The table of qvlbin_format.h, by tag code.
const TTagForms kTagForms[kTagCount] = {
    Native("Integer", Form(TShape::kInt32, kInteger), Form(TShape::kInt32, kInteger)),
    Native("Single", Form(TShape::kSingle, kSingleField), Form(TShape::kSingle, kSingleField)),
    Native("String", Form(TShape::kString, kStringField), Form(TShape::kString, kStringField)),
    Native("Variant", Form(TShape::kVariant, "variant"), kNowhere),
    Native("Extended", Form(TShape::kExtended, kExtendedField), Form(TShape::kExtended, kExtendedField)),
    Native("IntegerList", Form(TShape::kIntegerList), Form(TShape::kIntegerList)),
    {"StringList", Form(TShape::kStringList), Form(TShape::kStringList), TEntryKind::kEitherOne,
     TXanorKind::kStringList, false},
    {"ObjectList", Form(TShape::kObjectList), Form(TShape::kObjectList), TEntryKind::kEitherOne,
     TXanorKind::kObjectList, false},
    Native("Double", Form(TShape::kDouble, kDoubleField), Form(TShape::kDouble, "date")),
    Elsewhere("Vertex", Singles(8, "sommet")),
    Native("SingleList", Form(TShape::kSingleList), Form(TShape::kSingleList)),
    Native("NamedObject", Form(TShape::kName, kNameField), Form(TShape::kName, kNameField)),
    Xanor("Vector", TXanorKind::kVector, Singles(3, "vecteur"), Singles(3, "vecteur")),
    Xanor("Matrix", TXanorKind::kMatrix, Singles(16, "matrice"), Singles(16, "matrice")),
    Xanor("BytePacket", TXanorKind::kBytePacket, Form(TShape::kBytePacket), Form(TShape::kBytePacket)),
    Elsewhere("NamedRecord", kNowhere),
    Elsewhere("Record", Form(TShape::kRecord)),
    Native("Object", Form(TShape::kRecord), kNowhere),
    Elsewhere("EndRecord", kNowhere),
    Native("Owner", Form(TShape::kNothing), kNowhere),
    Xanor("ClassRef", TXanorKind::kClassRef, Form(TShape::kClassIndex, "indice de classe"), kNowhere),
    Native("FormationList", Form(TShape::kFormationList), Form(TShape::kFormationList)),
    Xanor("TaggedPacket", TXanorKind::kTaggedPacket, Form(TShape::kTaggedPacket),
          Form(TShape::kTaggedPacket)),
    Xanor("TripleInteger", TXanorKind::kTripleInteger, Form(TShape::kTripleInteger, kInteger),
          Form(TShape::kTripleInteger, kInteger)),
    Native("Dictionary", Form(TShape::kDictionary), Form(TShape::kDictionary)),
    Native("Reference", Form(TShape::kName, kNameField), Form(TShape::kName, kNameField)),
    {"XanorReference", Form(TShape::kName, kNameField), kNowhere, TEntryKind::kXanor, TXanorKind::kVector,
     true},
    Xanor("RGB", TXanorKind::kRGB, Singles(3, kColourField), Singles(4, kColourField)),
    Xanor("RGBA", TXanorKind::kRGBA, Singles(4, kColourField), Singles(4, kColourField)),
    Xanor("Color24", TXanorKind::kColor24, Form(TShape::kColor24, "couleur 24 bits"), kNowhere),
    Xanor("Color32", TXanorKind::kColor32, Form(TShape::kColor32, "couleur 32 bits"), kNowhere),
    Native("Int64", Form(TShape::kInt64, "entier 64 bits"), Form(TShape::kInt64, "entier 64 bits")),
    Native("Byte", Form(TShape::kUInt8, kByte), Form(TShape::kUInt8, kByte)),
    Native("Word", Form(TShape::kUInt16, kWord), Form(TShape::kUInt16, kWord)),
    Elsewhere("Nil", Form(TShape::kNothing)),
    Native("Boolean", Form(TShape::kBoolean, kByte),
           Form(TShape::kBoolean,
                "bool\xE9"
                "en")),  // booléen
};

// Returned by FormsOf for any tag below 0 or at or past kTagCount, so lookups never index outside
// kTagForms.
const TTagForms kUnknownTagForms = Elsewhere("?", kNowhere);

// Goes through FormsOf, so an out-of-range tag yields "?" rather than reading past the table.
const char* TagName(int32_t tag) { return FormsOf(tag).name; }

// Any shape other than kSingle or kDouble is decoded as the 10-byte extended form. Callers must
// pass only the three real shapes.
long double ReadReal(ByteReader& in, const TPayloadForm& form) {
  if (form.shape == TShape::kSingle) return in.F32(form.field);
  if (form.shape == TShape::kDouble) return in.F64(form.field);
  const std::span<const uint8_t> raw = in.Bytes(10, form.field);
  return DecodeExtended(std::span<const uint8_t, 10>(raw.data(), 10));
}

// Fills only the TScalar fields that the shape uses; the rest keep their zero or empty defaults.
TScalar ReadScalar(ByteReader& in, const TLayout& layout, const TPayloadForm& form) {
  TScalar value;
  // The size is checked against the remaining bytes before any bytes are taken. The resulting span
  // points into the stream and is not a copy.
  auto packet = [&] {
    const size_t size = ReadSize(in, "taille de paquet");
    value.bytes = in.Bytes(size, "paquet d'octets");
  };
  switch (form.shape) {
    case TShape::kInt32:
    case TShape::kClassIndex:
    case TShape::kUInt8:
    case TShape::kBoolean:
    case TShape::kUInt16:
    case TShape::kInt64:
    case TShape::kColor24:
    // All integer-like shapes share ReadInteger, which picks the width: 1 byte for kUInt8 and
    // kBoolean, 2, 3, 4 or 8 bytes for the others.
    case TShape::kColor32: value.integer = ReadInteger(in, form); break;
    case TShape::kSingle:
    case TShape::kDouble:
    case TShape::kExtended: value.real = ReadReal(in, form); break;
    // The 16 variant bytes are kept raw, as a span into the stream.
    case TShape::kVariant: value.bytes = in.Bytes(16, form.field); break;
    case TShape::kSingles: {
      // All of them checked at once.
      const std::span<const uint8_t> raw = in.Bytes(4 * size_t{form.singles}, form.field);
      // `raw` already holds all 4*singles bytes, so the unchecked decode below cannot run past it.
      for (size_t i = 0; i < form.singles; ++i) {
        // Reads the little-endian bits, and memcpy reinterprets them as a float without aliasing
        // issues.
        const uint32_t bits = ByteReader::DecodeU32Unchecked(raw.data() + 4 * i);
        std::memcpy(&value.singles[i], &bits, 4);
      }
      break;
    }
    case TShape::kTripleInteger:
      // Three 32-bit reads in order; each one is bounds-checked by the reader.
      for (int32_t& integer : value.triple) integer = in.I32(form.field);
      break;
    case TShape::kString: value.text = layout.ReadString(in, form.field); break;
    case TShape::kName: value.text = layout.ReadString(in, form.field); break;
    case TShape::kBytePacket: packet(); break;
    case TShape::kTaggedPacket:
      // The packet's own 32-bit tag value comes before its size.
      value.packet_tag = in.U32("tag de paquet");
      packet();
      break;
    // List, dictionary, record and nothing shapes are not scalars; they return an all-default
    // TScalar.
    default: break;
  }
  return value;
}

// True for the four width tags that may announce an ordinal in a fixed-layout record: 0, 32, 33
// and 35.
bool IsOrdinalWidth(int32_t tag) {
  return tag == kTagInteger || tag == kTagByte || tag == kTagWord || tag == kTagBoolean;
}

// ftSingle maps to tag 1 and ftExtended to tag 4; every other float type maps to tag 8 (Double).
int32_t FloatTagOf(TFloatType type) {
  return type == TFloatType::ftSingle     ? kTagSingle
         : type == TFloatType::ftExtended ? kTagExtended
                                          : kTagDouble;
}

std::string CorruptMessage(std::string_view what) {
  return "Flux d'objets binaire corrompu : " + std::string(what) + ".";
}

// The offset travels with the exception so that messages can point into the stream.
void ThrowCorrupt(std::string_view what, uint64_t offset) {
  throw ECorruptData(CorruptMessage(what), offset);
}

void ThrowTooDeep(uint64_t offset) {
  ThrowCorrupt("imbrication de plus de " + std::to_string(kMaxNestingDepth) + " niveaux", offset);
}

std::string TLayout::ReadString(ByteReader& in, const char* field) const {
  return std::string(ReadStringView(in, field));
}

// `at` is the offset of the length prefix, which both error messages report.
std::string_view TLayout::ReadStringView(ByteReader& in, const char* field) const {
  const uint64_t at = in.Offset();
  size_t length;
  // The network variant has a one-byte length, so its strings are at most 255 bytes.
  if (network) {
    length = in.U8(field);
  } else {
    const int32_t declared = in.I32(field);
    if (declared < 0) ThrowCorrupt("longueur de cha\xEEne n\xE9gative", at);
    length = static_cast<size_t>(declared);
  }
  // Checked here so that an oversized length is reported as longer than the stream, before Bytes
  // would fail as a truncated field.
  if (length > in.Remaining()) ThrowCorrupt("cha\xEEne plus longue que le flux", at);
  const std::span<const uint8_t> bytes = in.Bytes(length, field);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Compares by dividing the remaining bytes rather than multiplying the count. For example, count
// 10 with min_item_size 4 and 30 bytes left gives 30/4 = 7 < 10, which is refused, and the product
// can never overflow. A min_item_size of 0 skips the fit check.
int32_t ReadCount(ByteReader& in, size_t min_item_size, const char* field) {
  const uint64_t at = in.Offset();
  const int32_t count = in.I32(field);
  if (count < 0) ThrowCorrupt(std::string(field) + " n\xE9gatif", at);
  if (min_item_size != 0 && static_cast<size_t>(count) > in.Remaining() / min_item_size) {
    ThrowCorrupt(std::string(field) + " plus grand que le flux", at);
  }
  return count;
}

size_t ReadSize(ByteReader& in, const char* field) {
  const uint64_t at = in.Offset();
  const int32_t size = in.I32(field);
  if (size < 0) ThrowCorrupt(std::string(field) + " n\xE9gative", at);
  // The size may equal the remaining byte count exactly, leaving the reader at the end.
  if (static_cast<size_t>(size) > in.Remaining())
    ThrowCorrupt(std::string(field) + " plus grande que le flux", at);
  return static_cast<size_t>(size);
}

THeader ReadHeader(ByteReader& in, bool network) {
  THeader header;
  // Header words are unsigned, so the network variant's -1 reads as 0xFFFFFFFF.
  header.objects_end = in.U32("fin des objets");
  header.native_table = in.U32("table des propri\xE9t\xE9s");
  header.xanor_table = in.U32("table des propri\xE9t\xE9s Xanor");
  const uint64_t size = in.Size();
  // The object region must start after the 12-byte header and end inside the stream. The error
  // offsets 0, 4 and 8 name the header word that is wrong.
  if (header.objects_end < kHeaderSize || header.objects_end > size) {
    ThrowCorrupt("fin des objets hors du flux", 0);
  }
  if (network) {
    if (header.native_table != 0xFFFFFFFFu || header.xanor_table != 0xFFFFFFFFu) {
      ThrowCorrupt("en-t\xEAte r\xE9seau avec des tables", 4);
    }
    // Nothing follows the objects in this variant.
    if (header.objects_end != size) ThrowCorrupt("octets apr\xE8s la fin des objets", header.objects_end);
  } else {
    // This check and the next enforce objects_end <= native_table <= xanor_table <= size, so every
    // table slice in ReadTables is well formed.
    if (header.native_table < header.objects_end || header.native_table > size) {
      ThrowCorrupt("table des propri\xE9t\xE9s hors du flux", 4);
    }
    if (header.xanor_table < header.native_table || header.xanor_table > size) {
      ThrowCorrupt("table des propri\xE9t\xE9s Xanor hors du flux", 8);
    }
  }
  return header;
}

// Precondition: `header` comes from ReadHeader on the same bytes in the non-network variant,
// because the table offsets are used unchecked as slice bounds.
TTables ReadTables(std::span<const uint8_t> bytes, const THeader& header) {
  // Smallest entries: class (index, string length); property (index, class
  // index, string length).
  constexpr size_t kMinClassEntry = 8;
  constexpr size_t kMinPropertyEntry = 12;
  // Tables exist only in the non-optimised variant, so strings here always have 32-bit lengths.
  const TLayout layout{false};
  // Each reader's offsets are shifted by `start`, so positions in errors are relative to the whole
  // stream.
  auto table = [&bytes](uint32_t start, size_t end) {
    return ByteReader(bytes.subspan(start, end - start), start);
  };
  auto check_index = [](int32_t index, size_t limit, uint64_t offset, const char* what) {
    if (index < 0 || static_cast<size_t>(index) >= limit) {
      ThrowCorrupt(std::string(what) + " " + std::to_string(index) + " hors limites", offset);
    }
  };

  TTables tables;
  std::vector<bool> class_seen;
  // A table of N bytes holds at most N/8 entries. For example, 40 bytes gives at most 5 entries,
  // so any valid index is below 5.
  const size_t class_limit = (header.native_table - header.objects_end) / kMinClassEntry;
  for (ByteReader in = table(header.objects_end, header.native_table); !in.AtEnd();) {
    // Class entries have no class index, so -1 is used. The offset is taken before any field is
    // read, so errors point at the entry's start.
    TTableEntry entry{0, -1, {}, in.Offset()};
    entry.index = in.I32("indice de classe");
    entry.name = layout.ReadString(in, "nom de classe");
    check_index(entry.index, class_limit, entry.offset, "indice de classe");
    const auto slot = static_cast<size_t>(entry.index);
    // Grows on demand, so the highest class index seen sets the size. That size becomes
    // class_slots, one more than the highest index.
    if (slot >= class_seen.size()) class_seen.resize(slot + 1, false);
    if (class_seen[slot])
      ThrowCorrupt("indice de classe " + std::to_string(entry.index) + " en double", entry.offset);
    class_seen[slot] = true;
    tables.classes.push_back(std::move(entry));
  }
  tables.class_slots = class_seen.size();

  // Native and Xanor properties share one index space.
  const size_t property_limit = (header.xanor_table - header.native_table) / kMinPropertyEntry +
                                (bytes.size() - header.xanor_table) / kMinPropertyEntry;
  // The limit is the sum of the two tables' maximum entry counts, because both tables draw from
  // one index space.
  std::vector<bool> property_seen(property_limit, false);
  // Native entries are read first, then Xanor entries, against one shared seen-set, so an index
  // repeated across the two tables is refused as a duplicate.
  for (const bool xanor : {false, true}) {
    ByteReader in =
        xanor ? table(header.xanor_table, bytes.size()) : table(header.native_table, header.xanor_table);
    while (!in.AtEnd()) {
      TTableEntry entry{0, 0, {}, in.Offset()};
      entry.index = in.I32("indice de propri\xE9t\xE9");
      entry.class_index = in.I32("indice de classe");
      entry.name = layout.ReadString(in, "nom de propri\xE9t\xE9");
      check_index(entry.index, property_limit, entry.offset, "indice de propri\xE9t\xE9");
      check_index(entry.class_index, class_seen.size(), entry.offset, "indice de classe");
      // The class table has already been read in full, so a property whose class index lies in
      // range but was never declared is refused here.
      if (!class_seen[static_cast<size_t>(entry.class_index)]) {
        ThrowCorrupt("indice de classe " + std::to_string(entry.class_index) + " sans classe", entry.offset);
      }
      if (property_seen[static_cast<size_t>(entry.index)]) {
        ThrowCorrupt("indice de propri\xE9t\xE9 " + std::to_string(entry.index) + " en double", entry.offset);
      }
      property_seen[static_cast<size_t>(entry.index)] = true;
      (xanor ? tables.xanor_properties : tables.properties).push_back(std::move(entry));
    }
  }
  return tables;
}

void EncodeExtended(long double value, uint8_t out[10]) {
  uint64_t mantissa = 0;
  int exponent = 0;
  const bool negative = std::signbit(value);
  // NaN and infinity both take the all-ones exponent and differ only in the mantissa pattern.
  if (std::isnan(value)) {
    exponent = kExtendedMaxExponent;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    exponent = kExtendedMaxExponent;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0) {
    int binary_exponent = 0;
    // |value| = fraction * 2^binary_exponent with fraction in [0.5, 1): the
    // integer bit of the 64-bit mantissa is the fraction's first bit.
    const long double fraction = std::frexp(std::fabs(value), &binary_exponent);
    // The fraction is scaled by 2^64 so its leading bit lands in bit 63. For example, 1.0 has
    // fraction 0.5, giving mantissa 0x8000000000000000.
    mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    // The frexp exponent is one above the true binary exponent. For 1.0 it is 1, so the stored
    // exponent is 1 - 1 + 16383 = 16383.
    exponent = binary_exponent - 1 + kExtendedBias;
    // Values too large for the exponent field are written as infinity, keeping their sign.
    if (exponent >= kExtendedMaxExponent) {
      exponent = kExtendedMaxExponent;
      mantissa = 0x8000000000000000ull;
    } else if (exponent <= 0) {
      // Denormal: exponent field 0 stands for 1 - bias, the mantissa shifts.
      const int shift = 1 - exponent;
      mantissa = shift >= 64 ? 0 : mantissa >> shift;
      exponent = 0;
    }
  }
  // The mantissa is written in bytes 0 to 7, then the sign and exponent word in bytes 8 and 9, all
  // little-endian.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  const uint16_t top = static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent);
  out[8] = static_cast<uint8_t>(top);
  out[9] = static_cast<uint8_t>(top >> 8);
}

long double DecodeExtended(std::span<const uint8_t, 10> bytes) {
  uint64_t mantissa = 0;
  // Rebuilds the mantissa from bytes 7 down to 0, so byte 0 ends up least significant.
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[static_cast<size_t>(i)];
  const uint16_t top = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
  const bool negative = (top & 0x8000) != 0;
  const int exponent = top & 0x7FFF;
  long double value;
  if (exponent == kExtendedMaxExponent) {
    // Shifting out the integer bit leaves only the fraction: zero means infinity, anything else
    // means NaN.
    value = (mantissa << 1) == 0 ? HUGE_VALL : NAN;
  } else {
    // An exponent field of 0 is treated as 1 for denormals. Worked example: mantissa 2^63 with
    // exponent 16383 gives scale 16383 - 16383 - 63 = -63, and ldexp yields 1.0.
    const int scale = (exponent == 0 ? 1 : exponent) - kExtendedBias - 63;
    value = std::ldexp(static_cast<long double>(mantissa), scale);
  }
  // The sign is applied last, so a negative zero or negative infinity decodes with its sign kept.
  return negative ? -value : value;
}

}  // namespace xan::qvlbin
