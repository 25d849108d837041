// The binary object format: the layout both variants share, the tag codes,
// and the primitive fields as each variant reads them. The writer
// (qvlbin_writer.h), the reader (qvlbin_reader.h) and the dump
// (qvlbin_dump.h) all decode fields through here.
//
// A stream turns an ordered list of top-level objects into bytes. All
// fields are little-endian, with no alignment gaps.
//
//   offset  size  field
//   0       4     end of the object region = start of the class table
//   4       4     start of the native property table (-1 in the network variant)
//   8       4     start of the Xanor property table (-1 in the network variant)
//   12      ..    object region: the top-level object records, back to back
//   [0]     ..    class table: entries (32-bit class index, string class name)
//   [4]     ..    native property table: entries (32-bit property index,
//                 32-bit class index, string property name)
//   [8]     ..end Xanor property table: entries as the native ones
//
// The tables exist only in the non-optimised variant; entries may come in
// any order and run exactly to the end offset of their table. The network
// variant ends with its object region and takes its class and property
// numbers from the registration order (qvlbin_helper.h).
//
//   item                  non-optimised               network
//   tag code              32-bit                      8-bit
//   class index           32-bit signed               16-bit
//   property index        32-bit signed               16-bit
//   string, name          32-bit length + characters  8-bit length + characters
//                                                     (names upper-cased)
//   counts, packet sizes,
//   class after tag 20    32-bit                      32-bit
//
// An object record: tag 15 (class index, name) or tag 16 (class index),
// then the property entries (tag, property index, payload), then tag 18.
// Elements of lists and dictionaries are a tag and its payload without a
// property index; an object written in full is a record starting with 16.
// A record of a fixed-layout class has no entries and no tag 18: every
// published property but methods follows in order as a tag announcing it
// (25 and a name for a reference), then for ordinals a width tag (0, 32,
// 33, 35) and the value, for strings and characters a string, for floats
// 4, 8 or 10 bytes by the property's float type, for 64-bit integers 8
// bytes, for object properties nothing (an owner reference) or a list tag
// 5, 6 or 10 and the list (34: none), for any other kind 16 bytes.
//
// Forms both directions agree on: an empty list, string list, dictionary
// or formation list inside a container is written with count 0 (as a
// property it is left out); a character property is a string of one
// character; a formation list is tag 21, its 32-bit class index, the count
// and the elements; the elements TXANBTripleInteger, TXANBRGB and TXANBRGBA
// are tags 23, 27 and 28 with 12, 16 and 16 bytes; a value object with no
// element form is written as its object record; a class reference holding
// no class is the class index -1.
//
// What makes a stream valid: the header offsets are ordered and inside the
// stream (12 <= [0] <= [4] <= [8] <= size; network: [0] = size, [4] = [8]
// = -1); every table entry names a registered class and a property that
// class has; every length, count and index fits what remains; records and
// lists nest at most kMaxNestingDepth deep; every record starts with 15 or
// 16; every property entry names a property of its record's class, of a
// kind that takes the tag's value. Anything else raises ECorruptData with
// the offset, and a load that fails leaves nothing behind. One exception
// kept from the format's first readers: an unknown tag inside a record is
// reported and skipped with its property index, and reading goes on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_io.h"
#include "core/published_property.h"
#include "core/xanor_property.h"

namespace xan::qvlbin {

enum TTag : int32_t {
  kTagInteger = 0,       // 32-bit signed
  kTagSingle = 1,        // 4-byte single
  kTagString = 2,        // string
  kTagVariant = 3,       // 16-byte variant record
  kTagExtended = 4,      // 10-byte x87 extended
  kTagIntegerList = 5,   // count, 32-bit values
  kTagStringList = 6,    // count, strings
  kTagObjectList = 7,    // count, elements
  kTagDouble = 8,        // 8-byte double
  kTagVertex = 9,        // 32 bytes
  kTagSingleList = 10,   // count, singles
  kTagNamedObject = 11,  // name
  kTagVector = 12,       // 12 bytes
  kTagMatrix = 13,       // 64 bytes
  kTagBytePacket = 14,   // 32-bit size, bytes
  kTagNamedRecord = 15,  // class index, name
  kTagRecord = 16,       // class index
  kTagObject = 17,       // a whole record
  kTagEndRecord = 18,
  kTagOwner = 19,           // the enclosing object
  kTagClassRef = 20,        // 32-bit class index
  kTagFormationList = 21,   // 32-bit class index, count, elements
  kTagTaggedPacket = 22,    // 32-bit tag value, 32-bit size, bytes
  kTagTripleInteger = 23,   // 12 bytes
  kTagDictionary = 24,      // count, (name key, element) pairs
  kTagReference = 25,       // name
  kTagXanorReference = 26,  // name
  kTagRGB = 27,             // 12 bytes as a property, 16 as an element
  kTagRGBA = 28,            // 16 bytes
  kTagColor24 = 29,         // 3 bytes
  kTagColor32 = 30,         // 4 bytes
  kTagInt64 = 31,           // 8 bytes
  kTagByte = 32,            // 1 byte, unsigned
  kTagWord = 33,            // 2 bytes, unsigned
  kTagNil = 34,
  kTagBoolean = 35,  // 1 byte, 0 or 1
};
constexpr int32_t kTagCount = 36;

constexpr size_t kHeaderSize = 12;
constexpr size_t kFirstChunkSize = 10000;
// Records inside records and lists inside lists: deeper streams are refused
// before the reader's own stack could suffer.
constexpr int kMaxNestingDepth = 200;
// The widest index the network variant can carry.
constexpr int32_t kMaxNetworkIndex = 0xFFFF;
constexpr size_t kMaxNetworkString = 255;
// A class-reference property holding no class.
constexpr int32_t kNoClassIndex = -1;

// One more level of records or lists for its lifetime, in a counter that
// the reader, the dump and the walker each keep.
class TNestingScope {
 public:
  explicit TNestingScope(int& depth) : depth_(depth) { ++depth_; }
  ~TNestingScope() { --depth_; }
  TNestingScope(const TNestingScope&) = delete;
  TNestingScope& operator=(const TNestingScope&) = delete;
  bool TooDeep() const { return depth_ > kMaxNestingDepth; }

 private:
  int& depth_;
};
// A reader's refusal of a stream nested deeper than kMaxNestingDepth.
[[noreturn]] void ThrowTooDeep(uint64_t offset);

// The name of a tag for messages and the dump ("Integer" ...), or "?".
const char* TagName(int32_t tag);

// One variant's field widths over a ByteReader.
struct TLayout {
  bool network = false;

  size_t TagSize() const { return network ? 1 : 4; }
  int32_t ReadTag(ByteReader& in) const { return network ? in.U8("tag") : in.I32("tag"); }
  int32_t PeekTag(const ByteReader& in) const {
    ByteReader copy = in;
    return ReadTag(copy);
  }
  int32_t ReadClassIndex(ByteReader& in) const {
    return network ? in.U16("indice de classe") : in.I32("indice de classe");
  }
  int32_t ReadPropertyIndex(ByteReader& in) const {
    return network ? in.U16("indice de propri\xE9t\xE9") : in.I32("indice de propri\xE9t\xE9");
  }
  // A string or a name, its length checked against what remains.
  std::string ReadString(ByteReader& in, const char* field = "cha\xEEne") const;
  // The same string in place, valid while the reader's bytes are.
  std::string_view ReadStringView(ByteReader& in, const char* field = "cha\xEEne") const;
  // Smallest encoded string (its length prefix alone).
  size_t MinStringSize() const { return network ? 1 : 4; }
};

// A 32-bit count (lists, dictionaries): refused when negative or when
// `min_item_size` bytes per item would not fit what remains.
int32_t ReadCount(ByteReader& in, size_t min_item_size, const char* field);
// A 32-bit size of bytes that follow: refused when negative or past the end.
size_t ReadSize(ByteReader& in, const char* field);

// ---- What follows each tag ----------------------------------------------------
//
// A tag stands either in a record, after the index of the property it sets
// (property context), or as an element of a list or dictionary (element
// context); the table below says, for each tag and context, what follows.
// The reader and the listing both decode payloads from it.
//
//   tag                in a record (after the index)     as an element
//   0  Integer         32-bit signed                     32-bit signed
//   1  Single          4-byte single                     4-byte single
//   2  String          string                            string
//   3  Variant         16-byte variant record            -
//   4  Extended        10-byte extended                  10-byte extended
//   5  IntegerList     count, 32-bit values              the same
//   6  StringList      count, strings (native or Xanor)  the same
//   7  ObjectList      count, elements (native or Xanor) the same
//   8  Double          8-byte double                     8-byte double (a date)
//   9  Vertex          -                                 8 singles
//   10 SingleList      count, singles                    the same
//   11 NamedObject     name                              name (read by the list)
//   12 Vector          3 singles (Xanor)                 3 singles
//   13 Matrix          16 singles (Xanor)                16 singles
//   14 BytePacket      size, bytes (Xanor)               size, bytes
//   15 NamedRecord     -                                 -  (record header)
//   16 Record          -                                 a whole record
//   17 Object          a whole record                    -
//   18 EndRecord       -  (ends the record, no index)    -
//   19 Owner           nothing                           -
//   20 ClassRef        32-bit class index (Xanor)        -
//   21 FormationList   class index, count, elements      the same
//   22 TaggedPacket    tag value, size, bytes (Xanor)    the same
//   23 TripleInteger   3 32-bit integers (Xanor)         3 32-bit integers
//   24 Dictionary      count, (name, element) pairs      the same
//   25 Reference       name                              name (read by the list)
//   26 XanorReference  name (Xanor)                      -
//   27 RGB             3 singles (Xanor)                 4 singles
//   28 RGBA            4 singles (Xanor)                 4 singles
//   29 Color24         3 bytes (Xanor)                   -
//   30 Color32         4 bytes (Xanor)                   -
//   31 Int64           8-byte signed                     8-byte signed
//   32 Byte            1 byte                            1 byte
//   33 Word            2 bytes                           2 bytes
//   34 Nil             -                                 nothing
//   35 Boolean         1 byte                            1 byte, 0 or 1
//
// "-": the tag does not stand there. In a record such a tag (or one past
// 35) is reported and skipped with its property index; as an element it is
// corrupt.

// kInt32 to kTaggedPacket are scalars (IsScalar), in one run.
enum class TShape : uint8_t {
  kNone,  // the tag does not stand there
  kNothing,
  kInt32,
  kUInt8,
  kUInt16,
  kBoolean,  // 1 byte
  kInt64,
  kSingle,
  kDouble,
  kExtended,
  kVariant,        // 16 bytes
  kSingles,        // TPayloadForm::singles singles
  kTripleInteger,  // three 32-bit integers
  kColor24,
  kColor32,
  kString,
  kName,
  kClassIndex,  // 32-bit
  kBytePacket,
  kTaggedPacket,
  kIntegerList,
  kSingleList,
  kStringList,
  kObjectList,
  kDictionary,
  kFormationList,
  kRecord,
};

// What follows a tag in one context.
struct TPayloadForm {
  TShape shape = TShape::kNone;
  uint8_t singles = 0;
  // The field a truncated payload names (scalars of one field).
  const char* field = nullptr;
};

// Which property a tag sets in a record.
enum class TEntryKind : uint8_t {
  kNone,       // none: the tag is skipped (or, for 18, ends the record)
  kNative,     // a published property
  kXanor,      // a Xanor property (of the kind below; 26: of any kind)
  kEitherOne,  // 6 and 7: a published or a Xanor property, by the index
};

struct TTagForms {
  const char* name;  // "Integer" ...; "?" past the table
  TPayloadForm property;
  TPayloadForm element;
  TEntryKind entry = TEntryKind::kNone;
  TXanorKind xanor_kind = TXanorKind::kVector;  // kXanor and kEitherOne, but 26
  bool any_xanor_kind = false;                  // 26
};

// The table, by tag code, and the forms of a tag past it.
extern const TTagForms kTagForms[kTagCount];
extern const TTagForms kUnknownTagForms;

// The forms of a tag; a tag past the table stands nowhere.
inline const TTagForms& FormsOf(int32_t tag) {
  return tag >= 0 && tag < kTagCount ? kTagForms[tag] : kUnknownTagForms;
}
inline bool IsScalar(TShape shape) { return shape >= TShape::kInt32 && shape <= TShape::kTaggedPacket; }

// A scalar payload as read: the fields its shape fills.
struct TScalar {
  int64_t integer = 0;  // integers, booleans, colours, class index
  long double real = 0;
  std::string text;  // strings and names
  std::array<float, 16> singles{};
  std::array<int32_t, 3> triple{};
  uint32_t packet_tag = 0;
  std::span<const uint8_t> bytes;  // packets and variants, inside the stream
};
// Reads the payload of a scalar form (IsScalar), every length checked.
TScalar ReadScalar(ByteReader& in, const TLayout& layout, const TPayloadForm& form);
// The same for the integer shapes (kInt32 to kInt64, kColor24, kColor32,
// kClassIndex) and the real ones (kSingle to kExtended) alone, which
// records read most: no TScalar is built.
inline int64_t ReadInteger(ByteReader& in, const TPayloadForm& form) {
  switch (form.shape) {
    case TShape::kUInt8:
    case TShape::kBoolean: return in.U8(form.field);
    case TShape::kUInt16: return in.U16(form.field);
    case TShape::kInt64: return in.I64(form.field);
    case TShape::kColor24: return in.U24(form.field);
    case TShape::kColor32: return in.U32(form.field);
    default: return in.I32(form.field);
  }
}

long double ReadReal(ByteReader& in, const TPayloadForm& form);

// Records of fixed-layout classes: whether a width tag announces an ordinal
// (0, 32, 33, 35), and the tag whose payload a float property of that type
// takes.
bool IsOrdinalWidth(int32_t tag);
int32_t FloatTagOf(TFloatType type);

// The three header words.
struct THeader {
  uint32_t objects_end = 0;
  uint32_t native_table = 0;
  uint32_t xanor_table = 0;
};
// Reads and validates the header of a whole stream (rules above).
THeader ReadHeader(ByteReader& in, bool network);

// The tables of the non-optimised variant, checked: indices within what
// the table sizes allow and given once, every property entry naming a class
// entry. Entries keep their offsets for messages.
struct TTableEntry {
  int32_t index;
  int32_t class_index;  // property entries only
  std::string name;
  uint64_t offset;
};
struct TTables {
  std::vector<TTableEntry> classes;
  std::vector<TTableEntry> properties;
  std::vector<TTableEntry> xanor_properties;
  // One more than the highest class index.
  size_t class_slots = 0;
};
TTables ReadTables(std::span<const uint8_t> bytes, const THeader& header);

// The 10-byte x87 extended-precision form (64-bit mantissa with its
// explicit integer bit, 15-bit exponent biased by 16383, sign).
void EncodeExtended(long double value, uint8_t out[10]);
long double DecodeExtended(std::span<const uint8_t, 10> bytes);

// Message of a stream that breaks the format, "Flux d'objets binaire
// corrompu : <what>".
std::string CorruptMessage(std::string_view what);
[[noreturn]] void ThrowCorrupt(std::string_view what, uint64_t offset);

}  // namespace xan::qvlbin
