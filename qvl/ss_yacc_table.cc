// Loading and checking parse tables (layout in grammar/parser_table_writer.h).
#include "qvl/ss_yacc_table.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/byte_io.h"
#include "core/stream.h"

namespace xan {
namespace {

constexpr uint8_t kMagic[4] = {'C', 'Y', 'S', 'S'};
constexpr size_t kHeaderSize = 20;
constexpr size_t kEntrySize = 8;
constexpr size_t kRowHeaderSize = 12;

[[noreturn]] void Corrupt(const std::string& what, uint64_t offset) {
  throw ECorruptData("Table syntaxique invalide : " + what, offset);
}

}  // namespace

XAN_IMPLEMENT_CLASS(SSYaccTable)

SSYaccTable::SSYaccTable(std::span<const uint8_t> bytes) : file_size_(bytes.size()) {
  try {
    ByteReader in(bytes);
    const std::span<const uint8_t> magic = in.Bytes(4, "signature");
    if (std::memcmp(magic.data(), kMagic, 4) != 0) Corrupt("signature", 0);
    const uint16_t production_count = in.U16("nombre de productions");
    const uint16_t conflict_count = in.U16("nombre de listes de conflits");
    const uint32_t state_count = in.U32("nombre d'\xE9tats") & 0xFFFF;
    in.U32("premi\xE8re ligne");  // informative
    const uint32_t productions_at = in.U32("position des productions");
    if (state_count == 0 || state_count > in.Remaining() / 4) Corrupt("nombre d'\xE9tats", 8);
    if (production_count == 0) Corrupt("nombre de productions", 4);
    if (productions_at > bytes.size() || production_count > (bytes.size() - productions_at) / 8) {
      Corrupt("table des productions", 16);
    }
    std::vector<uint32_t> row_offsets(state_count);
    for (uint32_t& offset : row_offsets) offset = in.U32("position de ligne");
    ByteReader productions(bytes.subspan(productions_at), productions_at);
    productions_.resize(production_count);
    for (Production& production : productions_) {
      production.length = productions.U32("longueur de production");
      production.lhs = productions.I32("partie gauche");
    }
    // Rows are read through their offsets; the end of the last state's row
    // is where conflict lists start.
    // Rows lie side by side in the file, so all their entries together fit
    // in it; a table whose states share or overlap rows would otherwise make
    // a small file expand to a copy of one long row per state.
    size_t last_row_end = kHeaderSize;
    uint64_t entries_read = 0;
    rows_.resize(state_count);
    for (uint32_t s = 0; s < state_count; ++s) {
      const uint32_t at = row_offsets[s];
      if (at > bytes.size() || kRowHeaderSize > bytes.size() - at)
        Corrupt("position de ligne", kHeaderSize + 4 * s);
      ByteReader row_in(bytes.subspan(at), at);
      Row& row = rows_[s];
      row.flags = row_in.U32("drapeaux de ligne");
      const uint32_t goto_count = row_in.U32("nombre de transitions");
      const uint32_t terminal_count = row_in.U32("nombre de terminaux");
      row.has_error = (row.flags & kRowHasError) != 0;
      const uint64_t entries = uint64_t{goto_count} + terminal_count + (row.has_error ? 1 : 0);
      if (entries > row_in.Remaining() / kEntrySize) Corrupt("taille de ligne", at);
      entries_read += entries;
      if (entries_read > bytes.size() / kEntrySize) Corrupt("lignes qui se chevauchent", at);
      auto read_entry = [&](const char* field) {
        Entry entry;
        entry.action = row_in.U32(field);
        entry.symbol = row_in.I32(field);
        return entry;
      };
      for (uint32_t t = 0; t < terminal_count; ++t) {
        const Entry entry = read_entry("action");
        const uint32_t argument = entry.action & kArgumentMask;
        if (((entry.action & kShift) != 0 && argument >= state_count) ||
            ((entry.action & kShift) == 0 && (entry.action & kReduce) != 0 && argument >= production_count) ||
            ((entry.action & (kShift | kReduce | kAccept)) == 0 && (entry.action & kConflict) != 0 &&
             argument >= conflict_count)) {
          Corrupt("argument d'action", row_in.Offset() - kEntrySize);
        }
        row.terminals.push_back(entry);
      }
      for (uint32_t g = 0; g < goto_count; ++g) {
        const Entry entry = read_entry("transition");
        if (entry.action >= state_count) Corrupt("transition", row_in.Offset() - kEntrySize);
        row.gotos.push_back(entry);
      }
      if (row.has_error) {
        row.error = read_entry("entr\xE9"
                               "e d'erreur");
        if ((row.error.action & kArgumentMask) >= state_count)
          Corrupt("entr\xE9"
                  "e d'erreur",
                  row_in.Offset() - kEntrySize);
      }
      if (s + 1 == state_count) last_row_end = at + row_in.Position();
    }
    size_t list_at = last_row_end;
    for (uint16_t i = 0; i < conflict_count; ++i) {
      if (list_at > bytes.size()) Corrupt("liste de conflits", list_at);
      conflict_lists_.push_back(new SSLexExpressionList(bytes.subspan(list_at), list_at));
      list_at += conflict_lists_.back()->BlockSize();
    }
    // Bytes after the rows and lists are not read: rows are reached through
    // their offsets, so nothing says such bytes are unused by another row.
    // Direct tables. Token columns: one per token code that has an entry
    // in some row (column 0 for the others).
    for (const Row& row : rows_) {
      for (const Entry& entry : row.terminals) {
        const int64_t slot = int64_t{entry.symbol} - kFirstIndexedToken;
        if (slot >= 0 && slot < static_cast<int64_t>(kIndexedTokens) && token_column_[slot] == 0) {
          token_column_[slot] = static_cast<uint16_t>(token_columns_++);
        }
      }
    }
    actions_.assign(static_cast<size_t>(state_count) * token_columns_, 0);
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (uint32_t st = 0; st < state_count; ++st) {
      // In reverse, so that the first entry of a token wins, as in the scan.
      const std::vector<Entry>& terminals = rows_[st].terminals;
      for (size_t t = terminals.size(); t-- > 0;) {
        const int64_t slot = int64_t{terminals[t].symbol} - kFirstIndexedToken;
        if (slot >= 0 && slot < static_cast<int64_t>(kIndexedTokens)) {
          actions_[st * token_columns_ + token_column_[slot]] = terminals[t].action;
        }
      }
      for (const Entry& entry : rows_[st].gotos) {
        lowest = std::min<int64_t>(lowest, entry.symbol);
        highest = std::max<int64_t>(highest, entry.symbol);
      }
    }
    // The direct goto table is kept within a fixed multiple of the file
    // size; a wider one (nonterminal codes spread far apart) falls back to
    // the row scan.
    if (lowest <= highest && highest - lowest < kMaxGotoColumns &&
        static_cast<uint64_t>(highest - lowest + 1) * state_count <= kMaxGotoCellsPerByte * bytes.size()) {
      first_goto_symbol_ = lowest;
      goto_columns_ = static_cast<size_t>(highest - lowest + 1);
      gotos_.assign(static_cast<size_t>(state_count) * goto_columns_, -1);
      for (uint32_t st = 0; st < state_count; ++st) {
        const std::vector<Entry>& entries = rows_[st].gotos;
        for (size_t g = entries.size(); g-- > 0;) {
          gotos_[st * goto_columns_ + static_cast<size_t>(entries[g].symbol - lowest)] =
              static_cast<int32_t>(entries[g].action);
        }
      }
    }
  } catch (...) {
    for (SSLexExpressionList* list : conflict_lists_) list->Free();
    conflict_lists_.clear();
    throw;
  }
}

SSYaccTable* SSYaccTable::FromStream(TStream& stream) {
  const std::vector<uint8_t> bytes = ReadRemainingBytes(stream);
  return new SSYaccTable(bytes);
}

const SSYaccTable::Entry* SSYaccTable::FindTerminal(int32_t state, int32_t token) const {
  for (const Entry& entry : rows_[static_cast<size_t>(state)].terminals) {
    if (entry.symbol == token) return &entry;
  }
  return nullptr;
}

int32_t SSYaccTable::ScanGoto(int32_t state, int32_t symbol) const {
  for (const Entry& entry : rows_[static_cast<size_t>(state)].gotos) {
    if (entry.symbol == symbol) return static_cast<int32_t>(entry.action);
  }
  return -1;
}

void SSYaccTable::AddSynchronisationTokens(int32_t state, SSSetOfLongint& set) const {
  const Row& row = RowOf(state);
  if ((row.flags & (kRowSomeSync | kRowAllSync)) != 0) {
    const bool all = (row.flags & kRowAllSync) != 0;
    for (const Entry& entry : row.terminals) {
      if (all || (entry.action & kSync) != 0) set.Insert(entry.symbol);
    }
  }
  if (row.has_error) {
    const Row& error_row = RowOf(static_cast<int32_t>(row.error.action & kArgumentMask));
    const size_t count = std::min(row.terminals.size(), error_row.terminals.size());
    for (size_t t = 0; t < count; ++t) set.Insert(error_row.terminals[t].symbol);
  }
}

void SSYaccTable::DestroyContent() {
  for (SSLexExpressionList* list : conflict_lists_) list->Free();
  conflict_lists_.clear();
  inherited::DestroyContent();
}

}  // namespace xan
