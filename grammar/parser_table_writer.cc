// The parse table layout of parser_table_writer.h.
#include "grammar/parser_table_writer.h"

#include "grammar/definition_text.h"
#include "grammar/table_bytes.h"

namespace grammar {
namespace {

constexpr uint32_t kMagic = 0x53535943;  // "CYSS" read as a little-endian u32
constexpr uint32_t kShift = 0x40000000;
constexpr uint32_t kReduce = 0x20000000;
constexpr uint32_t kAccept = 0x10000000;
constexpr uint32_t kSync = 0x80000000;
// Only the size check uses this mask; it keeps every state or production index below bit 27, so an
// argument never reaches the kind bits or bit 31.
constexpr uint32_t kArgumentMask = 0x7FFFFFF;
constexpr uint32_t kRowSomeSync = 1, kRowHasError = 2, kRowAllSync = 4;

// The argument is ORed with the bit for its kind, and bit 31 is added for a synchronisation token.
// For example, a shift to state 5 on a sync token gives 0xC0000005.
uint32_t ActionWord(const TTerminalEntry& entry) {
  uint32_t word = static_cast<uint32_t>(entry.argument);
  switch (entry.kind) {
    case TParserActionKind::kShift: word |= kShift; break;
    case TParserActionKind::kReduce: word |= kReduce; break;
    case TParserActionKind::kAccept: word |= kAccept; break;
  }
  return entry.sync ? word | kSync : word;
}

}  // namespace

std::vector<uint8_t> WriteParserTable(const TParserTables& tables) {
  // The production count must fit the u16 header field. Keeping both counts within the mask keeps
  // every shift or reduce argument inside bits 0..26.
  if (tables.productions.size() > 0xFFFF || tables.states.size() > 0xFFFF ||
      tables.states.size() > kArgumentMask || tables.productions.size() > kArgumentMask) {
    throw EGrammarError("too many productions or states for the parse table format");
  }
  TTableBytes out;
  const uint32_t state_count = static_cast<uint32_t>(tables.states.size());
  // The header takes 20 bytes and each state adds a 4-byte row offset. Each production then takes
  // 8 bytes. For example, 3 states and 2 productions put the production table at 32 and the first
  // row at 48.
  const uint32_t productions_at = 20 + 4 * state_count;
  const uint32_t rows_at = productions_at + 8 * static_cast<uint32_t>(tables.productions.size());
  out.U32(kMagic);
  out.U16(static_cast<uint16_t>(tables.productions.size()));
  // The conflict-list count is written as zero.
  out.U16(0);
  out.U32(state_count);
  out.U32(rows_at);
  out.U32(productions_at);
  // Row offsets are computed before any row is written: a 12-byte row header plus 8 bytes per
  // entry, with one extra entry when there is an error state. The row loop below must write
  // exactly these entries, or every later offset points to the wrong place.
  uint32_t row_at = rows_at;
  for (const TParserTableState& state : tables.states) {
    out.U32(row_at);
    const uint32_t entries =
        static_cast<uint32_t>(state.terminals.size() + state.gotos.size()) + (state.error_state >= 0 ? 1 : 0);
    row_at += 12 + 8 * entries;
  }
  for (const TParserTables::TProductionShape& production : tables.productions) {
    out.U32(production.length);
    out.I32(production.lhs_code);
  }
  for (const TParserTableState& state : tables.states) {
    size_t sync_count = 0;
    for (const TTerminalEntry& entry : state.terminals) sync_count += entry.sync ? 1 : 0;
    uint32_t flags = 0;
    if (sync_count > 0) flags |= kRowSomeSync;
    // A row with no terminal entries gets neither sync flag, even though no terminal in it is
    // non-sync.
    if (sync_count > 0 && sync_count == state.terminals.size()) flags |= kRowAllSync;
    if (state.error_state >= 0) flags |= kRowHasError;
    out.U32(flags);
    out.U32(static_cast<uint32_t>(state.gotos.size()));
    out.U32(static_cast<uint32_t>(state.terminals.size()));
    for (const TTerminalEntry& entry : state.terminals) {
      out.U32(ActionWord(entry));
      out.I32(entry.code);
    }
    for (const TGotoEntry& entry : state.gotos) {
      out.U32(static_cast<uint32_t>(entry.state));
      out.I32(entry.code);
    }
    // The error entry comes last, after the gotos, as a shift on code -2, and only in rows that
    // carry flag 2.
    if (state.error_state >= 0) {
      out.U32(kShift | static_cast<uint32_t>(state.error_state));
      out.I32(kErrorTokenCode);
    }
  }
  return std::move(out.Bytes());
}

}  // namespace grammar
