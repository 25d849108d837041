// Lexer tables: the expression lists (one deterministic automaton per
// lexical context) read from a lexer table file, written by the grammar
// compiler (grammar/lexer_table_writer.h gives the layout byte by byte).
//
// A table file is untrusted: every count, offset and state number is
// checked against the block that holds it before use, and a file that
// breaks the layout raises ECorruptData. The four trailing words of a
// state record and the header words not listed carry nothing and are not
// read. On load each list also builds, from its transition rows, a scan
// table over classes of bytes (ScanTable) with the same answers as the row
// scan of NextState, small enough to stay in the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/xan_object.h"

namespace xan {

class TStream;

// State-record flags.
enum : uint32_t {
  kSSLexContextMark = 0x01,
  kSSLexStartOfLine = 0x02,
  kSSLexPop = 0x08,
  kSSLexFinal = 0x10,
  kSSLexPush = 0x20,
  kSSLexIgnore = 0x40,
  kSSLexTrailing = 0x80,
  // In a conflict list's final record: reduce (argument = production), else shift.
  kSSLexConflictReduce = 0x100,
};

struct SSLexStateRecord {
  int32_t token = 0;
  int32_t argument = 0;
  uint32_t flags = 0;
};

class SSLexExpressionList : public TSuperXanObject {
  XAN_CLASS(SSLexExpressionList, TSuperXanObject)

 public:
  static constexpr size_t kHeaderSize = 88;
  static constexpr int32_t kNoState = -1;

  // Reads one list block from the start of `bytes` (its size is in its
  // header); `base_offset` places it in the file for messages.
  SSLexExpressionList(std::span<const uint8_t> bytes, uint64_t base_offset);

  size_t BlockSize() const { return block_.size(); }
  int32_t StateCount() const { return static_cast<int32_t>(records_.size()); }
  const SSLexStateRecord& Record(int32_t state) const { return records_[static_cast<size_t>(state)]; }
  // The row scan: for a character >= 0 the first triple whose low exceeds
  // it ends the scan, the first whose high reaches it answers; for -1 only
  // a triple whose low is -1. kNoState when there is no transition.
  int32_t NextState(int32_t state, int32_t character) const;
  // The same for a byte, from the scan table built at load.
  int32_t NextStateForByte(int32_t state, uint8_t byte) const {
    const uint32_t next = scan_table_[(static_cast<size_t>(state) << scan_shift_) + byte_classes_[byte]];
    return next == kNoEntry ? kNoState : static_cast<int32_t>(next >> scan_shift_);
  }
  // The scan table built at load: bytes whose transitions agree in every
  // state share a class (ByteClasses); state s owns the entries from
  // s << ScanShift(), one per class. An entry is kNoEntry (no transition)
  // or the next state's own first entry, so a step costs one add and one
  // load on the scan's critical path; ScanFlags holds, at the same index,
  // the low byte of the next state's record flags.
  const uint32_t* ScanTable() const { return scan_table_.data(); }
  const uint8_t* ScanFlags() const { return scan_flags_.data(); }
  const uint8_t* ByteClasses() const { return byte_classes_; }
  uint32_t ScanShift() const { return scan_shift_; }
  static constexpr uint32_t kNoEntry = 0xFFFFFFFF;
  static constexpr uint16_t kNone = 0xFFFF;

 private:
  std::vector<uint8_t> block_;  // the list's own copy of its block
  std::vector<size_t> row_offsets_;
  std::vector<uint32_t> row_counts_;
  std::vector<SSLexStateRecord> records_;
  uint8_t byte_classes_[256] = {};
  uint32_t scan_shift_ = 0;
  std::vector<uint32_t> scan_table_;
  std::vector<uint8_t> scan_flags_;
};

// The lists of one lexer table file, owned by the table; lexers only refer
// to them, so one table serves many parses.
class SSLexTable : public TSuperXanObject {
  XAN_CLASS(SSLexTable, TSuperXanObject)

 public:
  static constexpr size_t kFileHeaderSize = 36;

  explicit SSLexTable(std::span<const uint8_t> bytes);
  // Reads the whole stream from its current position.
  static SSLexTable* FromStream(TStream& stream);

  size_t ListCount() const { return lists_.size(); }
  SSLexExpressionList& List(size_t index) const { return *lists_[index]; }
  void DestroyContent() override;

 private:
  std::vector<SSLexExpressionList*> lists_;
};

// Reads a whole stream from its current position (the table loaders).
std::vector<uint8_t> ReadRemainingBytes(TStream& stream);

}  // namespace xan
