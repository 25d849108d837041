// Loading and checking lexer tables (layout in grammar/lexer_table_writer.h).
#include "qvl/ss_lex_table.h"

#include <cstring>
#include <map>

#include "core/byte_io.h"
#include "core/stream.h"

namespace xan {
namespace {

// Both the file header and every list block open with these four bytes, and both constructors
// compare them before reading any further.
constexpr uint8_t kMagic[4] = {'X', 'L', 'S', 'S'};
// A state record is token, argument and flags followed by 16 bytes that are skipped, so the
// records table needs 28 bytes per state.
constexpr size_t kRecordSize = 28;
// A row triple is three 32-bit words: low, high and next state, so the next state sits 8 bytes
// into each triple.
constexpr size_t kTripleSize = 12;
// Header words read.
constexpr size_t kWordBlockSize = 1, kWordStateCount = 10, kWordBlockSizeAgain = 11, kWordRowOffsets = 12,
                 kWordRecords = 13;

// Every layout check ends here: a failed check leaves by exception with the file offset of the bad
// word, and no partly built list or table is handed back.
[[noreturn]] void Corrupt(const std::string& what, uint64_t offset) {
  throw ECorruptData("Table lexicale invalide : " + what, offset);
}

}  // namespace

XAN_IMPLEMENT_CLASS(SSLexExpressionList)
XAN_IMPLEMENT_CLASS(SSLexTable)

std::vector<uint8_t> ReadRemainingBytes(TStream& stream) {
  // A position past the end gives a negative remainder, which becomes an empty vector so that
  // nothing is read.
  const int64_t left = stream.GetSize() - stream.GetPosition();
  std::vector<uint8_t> bytes(static_cast<size_t>(left > 0 ? left : 0));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// The header is read from the caller's span, which runs to the end of the file. Once the size word
// is checked, only block_size bytes are copied, and every later offset is checked against that
// block.
SSLexExpressionList::SSLexExpressionList(std::span<const uint8_t> bytes, uint64_t base_offset) {
  ByteReader header(bytes, base_offset);
  const std::span<const uint8_t> magic = header.Bytes(4, "signature de liste");
  if (std::memcmp(magic.data(), kMagic, 4) != 0) Corrupt("signature de liste", base_offset);
  // Index w holds the word at byte 4*w, and word 0 is the signature, so the state count (word 10)
  // sits at offset 40, which is the offset its error reports.
  uint32_t words[22] = {};
  for (size_t w = 1; w < 22; ++w) words[w] = header.U32("en-t\xEAte de liste");
  const uint32_t block_size = words[kWordBlockSize];
  // At least kHeaderSize (22 words) makes every header word lie inside the block.
  if (block_size < kHeaderSize || block_size > bytes.size()) Corrupt("taille de liste", base_offset + 4);
  if (words[kWordBlockSizeAgain] != block_size)
    Corrupt("taille de liste r\xE9p\xE9t\xE9"
            "e",
            base_offset + 44);
  block_.assign(bytes.begin(), bytes.begin() + block_size);
  ByteReader block(block_, base_offset);
  const uint32_t state_count = words[kWordStateCount];
  // kNone marks a missing transition in the 16-bit columns below, so a state number must stay
  // under it. Each state needs a 28-byte record, a 4-byte row offset and a 4-byte row count: a
  // 360-byte block allows at most 10 states.
  if (state_count == 0 || state_count >= kNone || state_count > block_size / (kRecordSize + 4 + 4)) {
    Corrupt("nombre d'\xE9tats", base_offset + 40);
  }
  const uint32_t offsets_at = words[kWordRowOffsets];
  const uint32_t records_at = words[kWordRecords];
  // Dividing the room left after the offset, rather than multiplying the count, keeps the test
  // from overflowing; the subtraction is only reached once the offset is within the block.
  if (offsets_at > block_size || state_count > (block_size - offsets_at) / 4) {
    Corrupt("table des lignes", base_offset + 48);
  }
  if (records_at > block_size || state_count > (block_size - records_at) / kRecordSize) {
    Corrupt("table des \xE9tats", base_offset + 52);
  }
  block.SeekTo(records_at);
  records_.resize(state_count);
  for (SSLexStateRecord& record : records_) {
    record.token = block.I32("jeton");
    record.argument = block.I32("argument");
    record.flags = block.U32("drapeaux");
    block.Skip(16, "fin d'\xE9tat");
  }
  // Rows lie side by side in the block, so their sizes add up to less than
  // it; states sharing one long row would otherwise cost a scan of that row
  // per state and per byte value below.
  uint64_t row_bytes = 0;
  block.SeekTo(offsets_at);
  for (uint32_t s = 0; s < state_count; ++s) {
    const uint32_t row_at = block.U32("position de ligne");
    if (row_at > block_size || 4 > block_size - row_at)
      Corrupt("position de ligne", base_offset + block.Offset());
    // Reading without a check is sound because the test above puts the four count bytes inside the
    // block.
    const uint32_t count = ByteReader::DecodeU32Unchecked(block_.data() + row_at);
    // For example, with block 200 and row_at 100, 96 bytes follow the count word, so the row may
    // hold at most 8 triples.
    if (count > (block_size - row_at - 4) / kTripleSize) Corrupt("taille de ligne", base_offset + row_at);
    row_bytes += 4 + uint64_t{count} * kTripleSize;
    if (row_bytes > block_size) Corrupt("lignes qui se chevauchent", base_offset + row_at);
    // The offset kept points past the count word, so NextState starts on the first triple.
    row_offsets_.push_back(row_at + 4);
    row_counts_.push_back(count);
    for (uint32_t t = 0; t < count; ++t) {
      // Each next state is checked here, so NextState only ever answers a valid state number or
      // kNoState.
      const int32_t next = static_cast<int32_t>(
          ByteReader::DecodeU32Unchecked(block_.data() + row_at + 4 + t * kTripleSize + 8));
      if (next < 0 || static_cast<uint32_t>(next) >= state_count) {
        Corrupt("\xE9tat suivant", base_offset + row_at + 4 + t * kTripleSize + 8);
      }
    }
  }
  // Columns of the full byte table; equal columns make one class.
  std::vector<std::vector<uint16_t>> columns(256, std::vector<uint16_t>(state_count));
  for (uint32_t s = 0; s < state_count; ++s) {
    for (int c = 0; c < 256; ++c) {
      // Every byte value from 0 to 255 goes through the row scan; this full table is only built to
      // group bytes into classes.
      const int32_t next = NextState(static_cast<int32_t>(s), c);
      columns[static_cast<size_t>(c)][s] = next == kNoState ? kNone : static_cast<uint16_t>(next);
    }
  }
  // The whole column is the key, so the first byte with a new column gets the next class number;
  // with 256 distinct columns the last class is 255, which still fits a byte.
  std::map<std::vector<uint16_t>, uint8_t> classes;
  std::vector<const std::vector<uint16_t>*> class_columns;
  for (int c = 0; c < 256; ++c) {
    const auto [it, added] =
        classes.emplace(columns[static_cast<size_t>(c)], static_cast<uint8_t>(classes.size()));
    // Map nodes never move, so pointers to their keys stay valid while more keys are added.
    if (added) class_columns.push_back(&it->first);
    byte_classes_[c] = it->second;
  }
  // Rows padded to a power of two, so a state's first entry is a shift away.
  while ((size_t{1} << scan_shift_) < class_columns.size()) ++scan_shift_;
  const size_t width = size_t{1} << scan_shift_;
  // Padding entries beyond the class count stay kNoEntry.
  scan_table_.assign(static_cast<size_t>(state_count) * width, kNoEntry);
  scan_flags_.assign(static_cast<size_t>(state_count) * width, 0);
  for (uint32_t s = 0; s < state_count; ++s) {
    for (size_t k = 0; k < class_columns.size(); ++k) {
      const uint16_t next = (*class_columns[k])[s];
      if (next == kNone) continue;
      scan_table_[s * width + k] = static_cast<uint32_t>(next) << scan_shift_;
      // Indexing records_ by next is sound because every next state was checked against
      // state_count above.
      scan_flags_[s * width + k] = static_cast<uint8_t>(records_[next].flags & 0xFF);
    }
  }
}

int32_t SSLexExpressionList::NextState(int32_t state, int32_t character) const {
  const uint8_t* row = block_.data() + row_offsets_[static_cast<size_t>(state)];
  const uint32_t count = row_counts_[static_cast<size_t>(state)];
  for (uint32_t t = 0; t < count; ++t, row += kTripleSize) {
    const int32_t low = static_cast<int32_t>(ByteReader::DecodeU32Unchecked(row));
    const int32_t high = static_cast<int32_t>(ByteReader::DecodeU32Unchecked(row + 4));
    const int32_t next = static_cast<int32_t>(ByteReader::DecodeU32Unchecked(row + 8));
    // Negative characters match only a triple whose low is exactly that value, without a range
    // test.
    if (character < 0) {
      if (low == character) return next;
      continue;
    }
    // The scan stops at the first low above the character, so the row is read as sorted by low.
    // For example, with triples (48,57,3) and (65,90,4), character 66 answers 4, while character
    // 60 stops on low 65 with kNoState.
    if (low > character) return kNoState;
    if (high >= character) return next;
  }
  return kNoState;
}

// The file header is the list count, then the signature, then header bytes that are skipped. Each
// list needs at least kHeaderSize bytes, which bounds the count.
SSLexTable::SSLexTable(std::span<const uint8_t> bytes) {
  try {
    ByteReader in(bytes);
    const uint32_t list_count = in.U32("nombre de listes");
    const std::span<const uint8_t> magic = in.Bytes(4, "signature");
    if (std::memcmp(magic.data(), kMagic, 4) != 0) Corrupt("signature", 4);
    in.Skip(kFileHeaderSize - 8, "en-t\xEAte");
    if (list_count == 0 || list_count > in.Remaining() / SSLexExpressionList::kHeaderSize) {
      Corrupt("nombre de listes", 0);
    }
    for (uint32_t i = 0; i < list_count; ++i) {
      const size_t at = in.Position();
      // The list is given the rest of the file and takes its own size from its header; the Skip
      // then moves past exactly that size.
      lists_.push_back(new SSLexExpressionList(bytes.subspan(at), at));
      in.Skip(lists_.back()->BlockSize(), "liste");
    }
    if (!in.AtEnd()) Corrupt("octets apr\xE8s la derni\xE8re liste", in.Offset());
    // A push names a list of this table.
    for (size_t i = 0; i < lists_.size(); ++i) {
      for (int32_t s = 0; s < lists_[i]->StateCount(); ++s) {
        const SSLexStateRecord& record = lists_[i]->Record(s);
        // Push targets are checked only once every list is loaded, because a push may name a list
        // that comes later in the file.
        if ((record.flags & kSSLexPush) != 0 &&
            (record.argument < 0 || static_cast<size_t>(record.argument) >= lists_.size())) {
          Corrupt("liste empil\xE9"
                  "e inconnue",
                  0);
        }
      }
    }
  } catch (...) {
    // Lists already built are freed before rethrowing, so a failed load keeps nothing.
    for (SSLexExpressionList* list : lists_) list->Free();
    lists_.clear();
    throw;
  }
}

SSLexTable* SSLexTable::FromStream(TStream& stream) {
  const std::vector<uint8_t> bytes = ReadRemainingBytes(stream);
  // The byte vector lives only during construction; each list copies its own block.
  return new SSLexTable(bytes);
}

void SSLexTable::DestroyContent() {
  for (SSLexExpressionList* list : lists_) list->Free();
  // Clearing after freeing means a second call frees nothing twice.
  lists_.clear();
  inherited::DestroyContent();
}

}  // namespace xan
