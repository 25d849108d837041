// The lexer table layout of lexer_table_writer.h.
#include "grammar/lexer_table_writer.h"

#include "grammar/table_bytes.h"

namespace grammar {
namespace {

constexpr uint32_t kMagic = 0x53534C58;  // "XLSS" read as a little-endian u32
constexpr size_t kFileHeaderSize = 36;
constexpr size_t kListHeaderWords = 22;
constexpr size_t kRecordSize = 28;

// Offsets are relative to the block start. For example, with two states and one transition in the
// first, offsets_at = 88, records_at = 96, and rows start at 152 and 168.
void WriteList(const TLexerAutomaton& automaton, TTableBytes& out) {
  const uint32_t state_count = static_cast<uint32_t>(automaton.states.size());
  const uint32_t offsets_at = kListHeaderWords * 4;
  const uint32_t records_at = offsets_at + 4 * state_count;
  uint32_t row_at = records_at + static_cast<uint32_t>(kRecordSize) * state_count;
  std::vector<uint32_t> row_offsets;
  for (const TLexerState& state : automaton.states) {
    row_offsets.push_back(row_at);
    // Each row is a u32 count plus one 12-byte triple per transition.
    row_at += 4 + 12 * static_cast<uint32_t>(state.transitions.size());
  }
  const uint32_t block_size = row_at;
  // Header words are written by index; every word not listed is zero.
  for (size_t word = 0; word < kListHeaderWords; ++word) {
    switch (word) {
      case 0: out.U32(kMagic); break;
      case 1:
      case 11: out.U32(block_size); break;
      case 10: out.U32(state_count); break;
      case 12: out.U32(offsets_at); break;
      case 13: out.U32(records_at); break;
      default: out.U32(0);
    }
  }
  for (uint32_t offset : row_offsets) out.U32(offset);
  for (const TLexerState& state : automaton.states) {
    out.I32(state.token);
    out.I32(state.argument);
    out.U32(state.flags);
    // Pads the 12 bytes written to the 28-byte record size.
    out.Zeros(16);
  }
  for (const TLexerState& state : automaton.states) {
    out.U32(static_cast<uint32_t>(state.transitions.size()));
    for (const TLexerTransition& t : state.transitions) {
      out.I32(t.low);
      out.I32(t.high);
      out.I32(t.next);
    }
  }
}

}  // namespace

// Blocks follow the 36-byte file header in automaton order, with no index between them.
std::vector<uint8_t> WriteLexerTable(const std::vector<TLexerAutomaton>& automata) {
  TTableBytes out;
  out.U32(static_cast<uint32_t>(automata.size()));
  out.U32(kMagic);
  out.Zeros(kFileHeaderSize - 8);
  for (const TLexerAutomaton& automaton : automata) WriteList(automaton, out);
  return std::move(out.Bytes());
}

}  // namespace grammar
